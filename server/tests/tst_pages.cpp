// The service's web pages as a person sees them: the service runs as its own
// process on 127.0.0.1, headless Chromium loads each page and submits the
// feedback form, driven over its DevTools pipe; and HTML Tidy checks the
// markup of every page.

#include "rawhttp.h"
#include "store.h"
#include "storetext.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace quorrin;

namespace {

// A string as a script literal.
QString scriptString(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Headless Chromium with the DevTools protocol on its pipe (fds 3 and 4 of
// the child), one page target attached. Every wait has a bound.
class Browser final {
public:
    Browser()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty() || !profile_.isValid())
            return;
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        write_ = toChild[1];
        read_ = fromChild[0];
        QStringList args = {QStringLiteral("--headless"),
                            QStringLiteral("--disable-gpu"),
                            QStringLiteral("--disable-quic"),
                            QStringLiteral("--no-first-run"),
                            QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"),
                            QStringLiteral("--disable-sync"),
                            QStringLiteral("--user-data-dir=") + profile_.path(),
                            QStringLiteral("--remote-debugging-pipe")};
        // Chromium's sandbox cannot start as root.
        if (::geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
        args << QStringLiteral("about:blank");
        const int childIn = toChild[0], childOut = fromChild[1];
        process_.setChildProcessModifier([childIn, childOut] {
            // Out of the way of 3 and 4 first, then onto them (dup2 clears close-on-exec).
            const int in = ::fcntl(childIn, F_DUPFD, 10);
            const int out = ::fcntl(childOut, F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
        });
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(profile_.filePath(QStringLiteral("chromium.log")));
        process_.start(chromium, args);
        const bool started = process_.waitForStarted(30'000);
        ::close(childIn);
        ::close(childOut);
        if (!started)
            return;
        const QJsonObject target =
            call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, {});
        const QJsonObject attached = call(
            QStringLiteral("Target.attachToTarget"),
            {{QStringLiteral("targetId"), target.value(QStringLiteral("targetId"))}, {QStringLiteral("flatten"), true}},
            {});
        session_ = attached.value(QStringLiteral("sessionId")).toString();
        if (!session_.isEmpty())
            call(QStringLiteral("Page.enable"), {}, session_);
    }
    ~Browser()
    {
        if (write_ >= 0)
            ::close(write_);  // Chromium ends when its pipe closes
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(10'000)) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
        if (read_ >= 0)
            ::close(read_);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool ready() const { return !session_.isEmpty(); }
    // What Chromium wrote to its standard error, for a failure's message.
    QByteArray log() const
    {
        QFile file(profile_.filePath(QStringLiteral("chromium.log")));
        return file.open(QIODevice::ReadOnly)
                   ? file.readAll().right(4000)
                   : QByteArray("headless Chromium is missing (scripts/install-deps installs it)");
    }

    // Loads an address and waits for its load event.
    bool open(const QString& url)
    {
        call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, session_);
        return waitFor(QStringLiteral("Page.loadEventFired"));
    }
    // The value of a script run in the page.
    QJsonValue evaluate(const QString& script)
    {
        const QJsonObject r =
            call(QStringLiteral("Runtime.evaluate"),
                 {{QStringLiteral("expression"), script}, {QStringLiteral("returnByValue"), true}}, session_);
        return r.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }
    bool waitFor(const QString& event)
    {
        while (const std::optional<QJsonObject> m = next())
            if (m->value(QStringLiteral("method")).toString() == event)
                return true;
        return false;
    }

private:
    QJsonObject call(const QString& method, const QJsonObject& params, const QString& session)
    {
        const int id = ++lastId_;
        QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
        if (!params.isEmpty())
            message.insert(QStringLiteral("params"), params);
        if (!session.isEmpty())
            message.insert(QStringLiteral("sessionId"), session);
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(write_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
            if (n <= 0)
                return {};
            sent += n;
        }
        // Events that arrive before the answer are kept for waitFor().
        QList<QJsonObject> events;
        std::optional<QJsonObject> answer;
        while (!answer) {
            const std::optional<QJsonObject> m = next();
            if (!m)
                break;
            if (m->value(QStringLiteral("id")).toInt() == id)
                answer = m;
            else
                events << *m;
        }
        pending_ = events + pending_;
        if (!answer || answer->contains(QStringLiteral("error")))
            qWarning("%s: %s", qPrintable(method),
                     answer ? QJsonDocument(*answer).toJson(QJsonDocument::Compact).constData() : "no answer");
        return answer ? answer->value(QStringLiteral("result")).toObject() : QJsonObject();
    }

    // The next message: a kept event, or one read from the pipe within 30 s.
    std::optional<QJsonObject> next()
    {
        if (!pending_.isEmpty())
            return pending_.takeFirst();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const qsizetype end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QJsonObject m = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                return m;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{read_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(read_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, n);
        }
    }

    QTemporaryDir profile_;  // a new, empty profile
    QProcess process_;
    int write_ = -1;
    int read_ = -1;
    int lastId_ = 0;
    QString session_;
    QByteArray buffer_;
    QList<QJsonObject> pending_;
};

}  // namespace

class PagesTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString db_;
    QProcess service_;
    quint16 port_ = 0;

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

private slots:
    void initTestCase()
    {
        db_ = dir_.filePath(QStringLiteral("pages.sqlite"));
        service_.start(QStringLiteral(QUORRIN_SERVICE_BIN),
                       {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--db"), db_});
        static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)"));
        QByteArray out;
        while (!listening.match(QString::fromUtf8(out)).hasMatch() && service_.waitForReadyRead(30'000))
            out += service_.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        QVERIFY2(m.hasMatch(), service_.readAllStandardError().constData());
        port_ = static_cast<quint16>(m.captured(1).toUInt());
    }

    void cleanupTestCase()
    {
        service_.terminate();
        service_.waitForFinished(30'000);
    }

    void pagesInTheBrowser_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("home") << "/"
                              << "Quorrin 返款服务";
        QTest::newRow("gifts") << "/jfgift.aspx"
                               << "积分换礼";
        QTest::newRow("feedback") << "/ly.aspx"
                                  << "问题反馈";
    }
    void pagesInTheBrowser()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        Browser browser;
        QVERIFY2(browser.ready(), browser.log().constData());
        QVERIFY(browser.open(url(path)));
        QCOMPARE(browser.evaluate(QStringLiteral("document.title")).toString(), title);
        QCOMPARE(browser.evaluate(QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("zh-CN"));
        QCOMPARE(browser.evaluate(QStringLiteral("document.characterSet")).toString(), QStringLiteral("UTF-8"));
        // The doctype keeps the page out of quirks mode.
        QCOMPARE(browser.evaluate(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
        QCOMPARE(browser.evaluate(QStringLiteral("document.querySelector('h1').textContent")).toString(), title);
        // Every link of the menu leads to a page of the service.
        QCOMPARE(browser.evaluate(QStringLiteral("[...document.querySelectorAll('nav a')].map(a => a.pathname).join()"))
                     .toString(),
                 QStringLiteral("/,/ly.aspx,/jfgift.aspx"));
    }

    // Typed in Chinese and sent with the form's own button: the browser
    // encodes it, the service stores it as typed and thanks for it.
    void feedbackFormInTheBrowser()
    {
        const QString contact = QStringLiteral("QQ 123456 张先生");
        const QString message = QStringLiteral("返款什么时候到账？谢谢！&=+%");
        Browser browser;
        QVERIFY2(browser.ready(), browser.log().constData());
        QVERIFY(browser.open(url(QStringLiteral("/ly.aspx"))));
        const QString fill = QStringLiteral(
                                 "document.querySelector('input[name=contact]').value = %1;"
                                 "document.querySelector('textarea[name=message]').value = %2;"
                                 "document.querySelector('form button[type=submit]').click(); true")
                                 .arg(scriptString(contact), scriptString(message));
        QCOMPARE(browser.evaluate(fill), QJsonValue(true));
        QVERIFY(browser.waitFor(QStringLiteral("Page.loadEventFired")));
        QVERIFY(browser.evaluate(QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("感谢您的反馈")));
        Store store(u8(db_));
        const std::vector<Feedback> stored = store.feedback(1);
        QCOMPARE(stored.size(), size_t{1});
        QCOMPARE(qs(stored[0].contact), contact);
        QCOMPARE(qs(stored[0].message), message);
    }

    // HTML Tidy finds nothing to warn about in any page the service sends.
    void pagesPassTidy_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("form");  // posted when not empty
        QTest::newRow("home") << QByteArray("/") << QByteArray();
        QTest::newRow("gifts") << QByteArray("/jfgift.aspx") << QByteArray();
        QTest::newRow("feedback") << QByteArray("/ly.aspx") << QByteArray();
        QTest::newRow("not found") << QByteArray("/nothing") << QByteArray();
        QTest::newRow("thanks") << QByteArray("/ly.aspx") << QByteArray("contact=a&message=b");
        QTest::newRow("refused") << QByteArray("/ly.aspx") << QByteArray("contact=a&message=");
    }
    void pagesPassTidy()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, form);
        const RawReply page =
            form.isEmpty() ? rawGet(port_, path) : rawPost(port_, path, "application/x-www-form-urlencoded", form);
        QVERIFY(page.headers.value("content-type").contains("charset=utf-8"));
        QVERIFY(page.body.startsWith("<!DOCTYPE html>"));
        QProcess tidy;
        tidy.setProcessChannelMode(QProcess::MergedChannels);
        tidy.start(QStringLiteral("tidy"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-utf8")});
        QVERIFY2(tidy.waitForStarted(30'000), "HTML Tidy is missing (scripts/install-deps installs it)");
        tidy.write(page.body);
        tidy.closeWriteChannel();
        QVERIFY(tidy.waitForFinished(30'000));
        const QByteArray said = tidy.readAll();
        QVERIFY2(tidy.exitCode() == 0 && said.isEmpty(), said.constData());
    }
};

QTEST_GUILESS_MAIN(PagesTest)
#include "tst_pages.moc"
