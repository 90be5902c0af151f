// The service over real HTTP on 127.0.0.1, on SQLite or, when
// QUORRIN_TEST_DB names a postgresql:// address, on PostgreSQL.

#include "httpservice.h"
#include "rawhttp.h"
#include "runningservice.h"
#include "store.h"
#include "storetext.h"
#include "testdatabase.h"
#include "text.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

using namespace quorrin;

namespace {

// A value as the client puts it into the query raw: the code page's bytes,
// "\" turned to "/", and "#", blanks and control bytes escaped.
QByteArray raw(const QString& value)
{
    const QByteArray bytes = QByteArray::fromStdString(text::encodeGbk(u8(value)));
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {  // a double-byte character stays whole
            out += bytes.mid(i, 2);
            ++i;
        } else if (b < 0x21 || b == '#' || b == 0x7F) {
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            out += b == '\\' ? '/' : static_cast<char>(b);
        }
    }
    return out;
}

// The client's user-name encoding.
QByteArray userName(const QString& name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        if (QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*-.@_").contains(c))
            out += c;
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

QString body(const RawReply& r)
{
    return QString::fromUtf8(r.body);
}

}  // namespace

class ServiceTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int round_ = 0;
    QString where_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<RunningService> service_;
    quint16 port_ = 0;

    RawReply get(const QByteArray& target) { return rawGet(port_, target); }
    RawReply act(const QByteArray& query) { return get("/softconn.aspx?action=" + query); }
    RawReply reg(const QString& code, const QString& user, const QString& pass)
    {
        return act("reg&code=" + raw(code) + "&username=" + userName(user) + "&password=" + raw(pass));
    }
    RawReply login(const QString& code, const QString& user, const QString& pass)
    {
        return act("login&code=" + raw(code) + "&username=" + userName(user) + "&password=" + raw(pass));
    }
    RawReply shop(const QString& address, const QString& code)
    {
        return act("getshopinfo&urlstr=" + raw(address) + "&code=" + raw(code));
    }
    RawReply list(const QString& code, const QByteArray& page)
    {
        return act("getlist&code=" + raw(code) + "&page=" + page);
    }
    RawReply txlist(const QString& code) { return act("gettxlist&code=" + raw(code)); }
    RawReply tixian(const QString& mail, const QString& code)
    {
        return act("tixian&mail=" + raw(mail) + "&code=" + raw(code));
    }
    RawReply editmail(const QString& mail, const QString& code)
    {
        return act("editmail&mail=" + raw(mail) + "&code=" + raw(code));
    }
    QString link(const QString& item, const QString& code) const
    {
        return QStringLiteral("http://127.0.0.1:%1/go?item=%2&code=%3").arg(port_).arg(item, code);
    }
    void addItem(const QString& id, const QString& name, std::int64_t priceFen, int ratio)
    {
        store_->putItem(
            Item{u8(id), u8(QStringLiteral("http://item.taobao.com/item.htm?id=") + id), u8(name), priceFen, ratio});
    }
    // Runs the service's command line on the test database; refusals run
    // without --db, with the default data folder inside the test's folder.
    int runCli(QStringList args, QString* output = nullptr, bool onTestDb = true)
    {
        if (onTestDb)
            args << QStringLiteral("--db") << where_;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORRIN_SERVICE_BIN), args);
        if (!p.waitForFinished(60'000))
            return -1;
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void init()
    {
        const QString pg = qEnvironmentVariable("QUORRIN_TEST_DB");
        if (pg.isEmpty()) {
            where_ = dir_.filePath(QStringLiteral("service-%1.sqlite").arg(++round_));
        } else {
            where_ = pg;
            // Each test starts from an empty database.
            {
                QSqlDatabase d = addTestDatabase(pg, QStringLiteral("reset"));
                QVERIFY2(d.open(), "cannot reach the test PostgreSQL server");
                QSqlQuery q(d);
                QVERIFY(q.exec(QStringLiteral("SET client_min_messages TO WARNING")));
                QVERIFY(q.exec(QStringLiteral("DROP SCHEMA public CASCADE")));
                QVERIFY(q.exec(QStringLiteral("CREATE SCHEMA public")));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("reset"));
        }
        try {
            store_ = std::make_unique<Store>(u8(where_));
        } catch (const StoreError& e) {
            QFAIL(e.what());
        }
        service_ = std::make_unique<RunningService>(*store_);
        port_ = service_->port();
        QVERIFY(port_ > 0);
    }

    void cleanup()
    {
        service_.reset();
        store_.reset();
    }

    void registerAndLogIn()
    {
        const QString name = QStringLiteral("张三 a");
        const QString pass = QStringLiteral("密码 %&+=?/ok");
        QCOMPARE(body(reg(QStringLiteral("100000000001"), name, pass)), QStringLiteral("0"));
        QCOMPARE(body(login(QStringLiteral("100000000001"), name, pass)), QStringLiteral("10|^100000000001"));
        // From another computer, with that computer's own code.
        QCOMPARE(body(login(QStringLiteral("999"), name, pass)), QStringLiteral("10|^100000000001"));

        QCOMPARE(body(reg(QStringLiteral("100000000002"), name, QStringLiteral("other"))), QStringLiteral("1"));
        QCOMPARE(body(login(QStringLiteral("1"), name, QStringLiteral("密码 %&+=?/o"))), QStringLiteral("0"));
        QCOMPARE(body(login(QStringLiteral("1"), name, pass + QLatin1Char(' '))), QStringLiteral("0"));
        QCOMPARE(body(login(QStringLiteral("1"), QStringLiteral("张三"), pass)), QStringLiteral("0"));
        QCOMPARE(body(reg(QStringLiteral("1"), QStringLiteral("   "), pass)), QStringLiteral("2"));
        QCOMPARE(body(reg(QStringLiteral("1"), QStringLiteral("bob"), QString())), QStringLiteral("2"));
        QVERIFY(!store_->account("bob"));
        // Only a hash is kept.
        QVERIFY(store_->account(u8(name))->passwordHash.starts_with("$argon2id$"));
    }

    void accountCodes()
    {
        QCOMPARE(body(reg(QStringLiteral("200000000001"), QStringLiteral("first"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        // A second account registered on the same computer cannot share its code.
        QCOMPARE(body(reg(QStringLiteral("200000000001"), QStringLiteral("second"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        // A code that could not travel back unchanged is not taken either.
        QCOMPARE(body(reg(QStringLiteral("a,b|c^d"), QStringLiteral("third"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        // Nor one that ends in a line break (sent raw as %0A).
        QCOMPARE(body(reg(QStringLiteral("200000000002\n"), QStringLiteral("fourth"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        const QRegularExpression fresh(QStringLiteral("^10\\|\\^[0-9]{12}$"));
        for (const char* user : {"second", "third", "fourth"}) {
            const QString reply = body(login(QStringLiteral("x"), QLatin1String(user), QStringLiteral("p")));
            QVERIFY2(fresh.match(reply).hasMatch() && !reply.contains(QLatin1Char('\n')), qPrintable(reply));
            QVERIFY(!reply.endsWith(QLatin1String("200000000001")));
        }
    }

    void loginMovesEarlierPurchases()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const Item item = *store_->item("42");
        store_->addPurchase("300000000009", item, 63);
        store_->addPurchase("300000000009", item, 100);
        store_->addClick("42", "300000000009");
        QCOMPARE(body(reg(QStringLiteral("300000000001"), QStringLiteral("mover"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        QCOMPARE(body(reg(QStringLiteral("300000000002"), QStringLiteral("other"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        store_->addPurchase("300000000002", item, 500);

        QCOMPARE(body(login(QStringLiteral("300000000009"), QStringLiteral("mover"), QStringLiteral("p"))),
                 QStringLiteral("10|^300000000001"));
        QCOMPARE(body(list(QStringLiteral("300000000009"), "1")), QStringLiteral("0"));
        QCOMPARE(body(list(QStringLiteral("300000000001"), "1")), QStringLiteral("n,5%,1.00,0|n,5%,0.63,0|2"));
        QCOMPARE(body(txlist(QStringLiteral("300000000001"))), QStringLiteral("1.63"));
        QCOMPARE(store_->clickCount("42", "300000000001"), 1);

        // A computer last used by another account keeps that account's records.
        QCOMPARE(body(login(QStringLiteral("300000000002"), QStringLiteral("mover"), QStringLiteral("p"))),
                 QStringLiteral("10|^300000000001"));
        QCOMPARE(body(list(QStringLiteral("300000000002"), "1")), QStringLiteral("n,5%,5.00,0|1"));
        QCOMPARE(body(txlist(QStringLiteral("300000000001"))), QStringLiteral("1.63"));
    }

    void itemLookup_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reply");  // %L stands for the purchase link
        const QString found = QStringLiteral("n,%L,12.50,5,0.63");
        QTest::newRow("plain") << "http://item.taobao.com/item.htm?id=42"
                               << "123456789012" << found;
        QTest::newRow("id after other parameters") << "http://item.taobao.com/item.htm?spm=a1.b&id=42&ns=1"
                                                   << "123456789012" << found;
        QTest::newRow("id last, as the marketplace's own pages link")
            << "http://item.taobao.com/item.htm?spm=a230r.1.14.1.55a0&id=42"
            << "123456789012" << found;
        QTest::newRow("blanks and a line break around, as pasted")
            << " \t http://item.taobao.com/item.htm?spm=a1&id=42 \r\n"
            << "123456789012" << found;
        QTest::newRow("address holding &code=") << "http://item.taobao.com/item.htm?id=42&code=7"
                                                << "123456789012" << found;
        QTest::newRow("blank and percent") << "http://x/item.htm?a=1 2%41&id=42"
                                           << "123456789012" << found;
        QTest::newRow("unknown item") << "http://item.taobao.com/item.htm?id=43"
                                      << "1"
                                      << "";
        QTest::newRow("no id") << "http://item.taobao.com/item.htm?spm=42"
                               << "1"
                               << "";
        QTest::newRow("id in the path only") << "http://item.taobao.com/id=42"
                                             << "1"
                                             << "";
        QTest::newRow("ratio with decimals") << "http://a/?id=7"
                                             << "9"
                                             << "m,%L,199.00,12.5,24.88";
    }
    void itemLookup()
    {
        QFETCH(QString, address);
        QFETCH(QString, code);
        QFETCH(QString, reply);
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        addItem(QStringLiteral("7"), QStringLiteral("m"), 19900, 1250);
        const RawReply r = shop(address, code);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
        const QString id = reply.startsWith(QLatin1Char('m')) ? QStringLiteral("7") : QStringLiteral("42");
        QCOMPARE(body(r), QString(reply).replace(QStringLiteral("%L"), link(id, code)));
    }

    void purchaseLinkRedirects()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const QStringList fields =
            body(shop(QStringLiteral("http://item.taobao.com/item.htm?id=42"), QStringLiteral("400000000001")))
                .split(QLatin1Char(','));
        QCOMPARE(fields.size(), 5);
        const QUrl url(fields[1]);
        QCOMPARE(url.port(), int(port_));
        const RawReply r = get(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        QCOMPARE(r.status, 302);
        QCOMPARE(r.headers.value("location"), QByteArray("http://item.taobao.com/item.htm?id=42"));
        QCOMPARE(store_->clickCount("42", "400000000001"), 1);
        QCOMPARE(get("/go?item=43&code=1").status, 404);
        QCOMPARE(get("/go?item=%27%3B&code=1").status, 404);
    }

    void repliesAreNeverCut()
    {
        addItem(QStringLiteral("42"), QStringLiteral("a,b|c^d 中文"), 1250, 500);
        QCOMPARE(body(shop(QStringLiteral("http://a/?id=42"), QStringLiteral("5"))),
                 QStringLiteral("a，b｜c^d 中文,%1,12.50,5,0.63").arg(link(QStringLiteral("42"), QStringLiteral("5"))));
        store_->addPurchase("5", *store_->item("42"), 63);
        QCOMPARE(body(list(QStringLiteral("5"), "1")), QStringLiteral("a，b｜c^d 中文,5%,0.63,0|1"));

        QCOMPARE(body(reg(QStringLiteral("500000000001"), QStringLiteral("u"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        QCOMPARE(body(editmail(QStringLiteral("x,y|z^w 支付宝"), QStringLiteral("500000000001"))), QStringLiteral("1"));
        QCOMPARE(body(login(QStringLiteral("500000000001"), QStringLiteral("u"), QStringLiteral("p"))),
                 QStringLiteral("10|x，y｜z＾w 支付宝^500000000001"));
    }

    void purchaseListPages()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const Item item = *store_->item("42");
        for (int i = 1; i <= 25; ++i)
            store_->addPurchase("6", item, i * 100);
        const auto page = [&](int first, int last) {
            QString out;
            for (int i = first; i >= last; --i)
                out += QStringLiteral("n,5%,%1.00,0|").arg(i);
            return out + QStringLiteral("25");
        };
        QCOMPARE(body(list(QStringLiteral("6"), "1")), page(25, 6));
        QCOMPARE(body(list(QStringLiteral("6"), "2")), page(5, 1));
        QCOMPARE(body(list(QStringLiteral("6"), "3")), QStringLiteral("25"));
        QCOMPARE(body(list(QStringLiteral("6"), "2147483647")), QStringLiteral("25"));
        QCOMPARE(body(list(QStringLiteral("other"), "1")), QStringLiteral("0"));
        for (const char* bad : {"0", "-1", "01", "x", "", "1 ", "99999999999"})
            QCOMPARE(list(QStringLiteral("6"), bad).status, 400);
    }

    void withdrawals()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const Item item = *store_->item("42");
        const QString code = QStringLiteral("700000000001");
        QCOMPARE(body(txlist(code)), QStringLiteral("0"));
        QCOMPARE(body(tixian(QStringLiteral("a@b.c"), code)), QStringLiteral("0"));
        store_->addPurchase(u8(code), item, 1250);
        store_->addPurchase(u8(code), item, 63);
        QCOMPARE(body(txlist(code)), QStringLiteral("13.13"));
        QCOMPARE(body(tixian(QStringLiteral("a@b.c"), code)), QStringLiteral("1"));
        QCOMPARE(body(tixian(QStringLiteral("a@b.c"), code)), QStringLiteral("0"));
        const QRegularExpression pending(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,13.13,0\\|0$"));
        QVERIFY2(pending.match(body(txlist(code))).hasMatch(), qPrintable(body(txlist(code))));
        QCOMPARE(body(list(code, "1")), QStringLiteral("n,5%,0.63,0|n,5%,12.50,0|2"));

        const std::vector<Withdrawal> filed = store_->withdrawals(u8(code), 10);
        QCOMPARE(filed.size(), size_t{1});
        QCOMPARE(qs(filed[0].mail), QStringLiteral("a@b.c"));
        QCOMPARE(store_->pay(filed[0].id), Store::PayResult::Paid);
        QCOMPARE(store_->pay(filed[0].id), Store::PayResult::AlreadyPaid);
        QCOMPARE(store_->pay(filed[0].id + 1), Store::PayResult::NotFound);
        QVERIFY(body(txlist(code)).endsWith(QLatin1String(",13.13,1|0")));
        QCOMPARE(body(list(code, "1")), QStringLiteral("n,5%,0.63,1|n,5%,12.50,1|2"));

        // A later purchase is withdrawable again, and only it.
        store_->addPurchase(u8(code), item, 5);
        QVERIFY(body(txlist(code)).endsWith(QLatin1String("|0.05")));
        QCOMPARE(body(tixian(QStringLiteral("new@b.c"), code)), QStringLiteral("1"));
        QCOMPARE(store_->withdrawals(u8(code), 10).front().amountFen, 5);

        QCOMPARE(tixian(QString(), code).status, 400);
        QCOMPARE(editmail(QString(), code).status, 400);
        QCOMPARE(body(editmail(QStringLiteral("pay@me"), code)), QStringLiteral("1"));
        QCOMPARE(qs(store_->alipay(u8(code))), QStringLiteral("pay@me"));
    }

    void simultaneousWithdrawalsPayOnce()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const Item item = *store_->item("42");
        const QString code = QStringLiteral("800000000001");
        for (int i = 0; i < 3; ++i)
            store_->addPurchase(u8(code), item, 1000 + i);
        const QByteArray target = "/softconn.aspx?action=tixian&mail=a@b.c&code=" + raw(code);
        constexpr int count = 32;
        std::latch start(count);
        std::atomic<int> filed{0}, empty{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                const RawReply r = rawGet(port_, target);
                if (r.body == "1")
                    ++filed;
                else if (r.body == "0")
                    ++empty;
            });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(filed.load(), 1);
        QCOMPARE(empty.load(), count - 1);
        const std::vector<Withdrawal> all = store_->allWithdrawals();
        QCOMPARE(all.size(), size_t{1});
        QCOMPARE(all[0].amountFen, 3003);
        QCOMPARE(store_->withdrawable(u8(code)), 0);
    }

    // A withdrawal that waits for its code's lock (held here by another
    // connection, as a slow change of the same code would hold it) while
    // its client gives up, by closing or by shutting its sending side as a
    // proxy may: once the lock is free, it goes no further.
    void withdrawalWhoseClientLeftIsNotFiled_data()
    {
        QTest::addColumn<bool>("shutsSendingOnly");
        QTest::newRow("client closes") << false;
        QTest::newRow("client shuts its sending side") << true;
    }
    void withdrawalWhoseClientLeftIsNotFiled()
    {
        QFETCH(bool, shutsSendingOnly);
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const QString code = QStringLiteral("810000000001");
        store_->addPurchase(u8(code), *store_->item("42"), 100);
        const bool postgres = isPostgresAddress(where_);
        QSqlDatabase holder = addTestDatabase(where_, QStringLiteral("holder"));
        const auto removeHolder = qScopeGuard([&] {
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        if (postgres) {
            QVERIFY(holder.transaction());
            QVERIFY(lock.exec(QStringLiteral("UPDATE codes SET alipay = alipay WHERE code = '%1'").arg(code)));
        } else {
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        }

        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const QByteArray request =
            "GET /softconn.aspx?action=tixian&mail=a@b.c&code=" + code.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n";
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
        // On PostgreSQL the withdrawal is seen waiting in its transaction.
        if (postgres)
            QVERIFY(QTest::qWaitFor(
                [&] {
                    QSqlQuery q(holder);
                    return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                                                 "'Lock'")) &&
                           q.next() && q.value(0).toInt() > 0;
                },
                10'000));
        if (shutsSendingOnly)
            ::shutdown(fd, SHUT_WR);
        else
            ::close(fd);
        if (postgres)
            QVERIFY(holder.rollback());
        else
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));

        const auto tixianLine = [&] {
            for (const QString& line : service_->logged())
                if (line.contains(QLatin1String("action=tixian")))
                    return line;
            return QString();
        };
        QVERIFY(QTest::qWaitFor([&] { return !tixianLine().isEmpty(); }, 30'000));
        QVERIFY2(tixianLine().contains(QLatin1String("status=503")), qPrintable(tixianLine()));
        if (shutsSendingOnly) {
            // It still reads: the refusal reaches it.
            timeval timeout{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            char reply[12] = {};
            QCOMPARE(::recv(fd, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
            QCOMPARE(QByteArray(reply, sizeof reply), QByteArray("HTTP/1.1 503"));
            ::close(fd);
        }
        QCOMPARE(store_->withdrawable(u8(code)), 100);
        QVERIFY(store_->allWithdrawals().empty());
    }

    // Withdrawals raced by readers of the withdrawal list: every list
    // shows the code's cash once, withdrawn or withdrawable, never nowhere
    // or twice (it reads the withdrawals and the withdrawable cash at one
    // moment).
    void withdrawalListIsOneMoment()
    {
        // Far more requests than a person makes.
        ServiceOptions unlimited;
        unlimited.limits = false;
        service_.reset();
        service_ = std::make_unique<RunningService>(*store_, unlimited);
        port_ = service_->port();
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const Item item = *store_->item("42");
        constexpr int rounds = 300;
        const auto codeOf = [](int round) { return QStringLiteral("82%1").arg(round, 10, 10, QLatin1Char('0')); };
        for (int r = 0; r < rounds; ++r)
            for (const int fen : {100, 200, 300})
                store_->addPurchase(u8(codeOf(r)), item, fen);
        std::atomic<int> current{0};
        std::atomic<bool> done{false};
        std::atomic<int> replies{0};
        std::mutex lock;
        QStringList unbalanced;
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                while (!done) {
                    const QString reply = body(txlist(codeOf(current)));
                    ++replies;
                    // "time,amount,flag|" per withdrawal, then the withdrawable amount.
                    double yuan = 0;
                    for (const QString& part : reply.split(QLatin1Char('|')))
                        yuan += part.contains(QLatin1Char(',')) ? part.section(QLatin1Char(','), 1, 1).toDouble()
                                                                : part.toDouble();
                    if (qRound(yuan * 100) != 600) {
                        const std::lock_guard<std::mutex> guard(lock);
                        unbalanced << reply;
                    }
                }
            });
        const auto joinReaders = qScopeGuard([&] {
            done = true;
            for (std::thread& t : readers)
                t.join();
        });
        for (int r = 0; r < rounds; ++r) {
            current = r;
            QCOMPARE(body(tixian(QStringLiteral("a@b.c"), codeOf(r))), QStringLiteral("1"));
        }
        done = true;
        for (std::thread& t : readers)
            t.join();
        readers.clear();
        QVERIFY2(unbalanced.isEmpty(), qPrintable(QStringLiteral("%1 of %2 lists: %3")
                                                      .arg(unbalanced.size())
                                                      .arg(replies.load())
                                                      .arg(unbalanced.mid(0, 5).join(QLatin1String("; ")))));
    }

    void rawGbkValues()
    {
        // 你好 in GBK, exactly as the client writes it, with an escaped "#".
        QCOMPARE(body(act("editmail&mail=\xC4\xE3\xBA\xC3%23&+=?&code=900000000001")), QStringLiteral("1"));
        QCOMPARE(qs(store_->alipay("900000000001")), QStringLiteral("你好#&+=?"));
        // "%41" is not an escape the client makes, so it stays as typed.
        QCOMPARE(body(act("editmail&mail=%41%20b&code=900000000001")), QStringLiteral("1"));
        QCOMPARE(qs(store_->alipay("900000000001")), QStringLiteral("%41 b"));
        // A code in GBK.
        QCOMPARE(body(act("editmail&mail=m&code=\xC4\xE3")), QStringLiteral("1"));
        QCOMPARE(qs(store_->alipay("你")), QStringLiteral("m"));
    }

    void undecodableValuesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("mail: cut double-byte") << QByteArray("editmail&mail=ab\xC4&code=1");
        QTest::newRow("mail: trail byte out of range") << QByteArray("editmail&mail=\x81%7F&code=1");
        QTest::newRow("code: bad trail byte") << QByteArray("editmail&mail=m&code=\xC4%20");
        QTest::newRow("code: escaped NUL") << QByteArray("editmail&mail=m&code=1%00");
        QTest::newRow("tixian mail") << QByteArray("tixian&mail=\x81&code=1");
        QTest::newRow("urlstr") << QByteArray("getshopinfo&urlstr=http://a/?id=42\xFE&code=1");
        QTest::newRow("getlist code") << QByteArray("getlist&code=\xC4&page=1");
        QTest::newRow("gettxlist code") << QByteArray("gettxlist&code=\xC4");
        QTest::newRow("reg password") << QByteArray("reg&code=1&username=u&password=\xC4");
        QTest::newRow("reg user name: not UTF-8") << QByteArray("reg&code=1&username=%C4%E3&password=p");
        QTest::newRow("reg user name: raw byte") << QByteArray("reg&code=1&username=\xE5\xBC&password=p");
        QTest::newRow("login password") << QByteArray("login&code=1&username=u&password=p\xC4");
    }
    void undecodableValuesAreRefused()
    {
        QFETCH(QByteArray, query);
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        const RawReply r = act(query);
        QCOMPARE(r.status, 400);
        QVERIFY(body(r).contains(QLatin1String("GBK")) || body(r).contains(QLatin1String("UTF-8")));
        QVERIFY(!store_->account("u"));
        QCOMPARE(qs(store_->alipay("1")), QString());
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("no action") << QByteArray("/softconn.aspx") << 400;
        QTest::newRow("unknown action") << QByteArray("/softconn.aspx?action=drop&code=1") << 400;
        QTest::newRow("missing parameter") << QByteArray("/softconn.aspx?action=getlist&code=1") << 400;
        QTest::newRow("parameters out of order") << QByteArray("/softconn.aspx?action=getlist&page=1&code=1") << 400;
        QTest::newRow("item address cut before &code=")
            << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=x?id=1") << 400;
        QTest::newRow("unknown page") << QByteArray("/default.aspx") << 404;
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QCOMPARE(get(target).status, status);
    }

    void injectionIsStoredLiterally_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("quote and drop") << "x'; DROP TABLE accounts; --";
        QTest::newRow("always true") << "' OR '1'='1";
        QTest::newRow("double quote") << "\"); DELETE FROM purchases; --";
        QTest::newRow("like wildcard") << "%' OR 1=1 --";
        QTest::newRow("union") << "1 UNION SELECT * FROM accounts";
        QTest::newRow("chinese and separators") << "中'文,|^;--";
    }
    void injectionIsStoredLiterally()
    {
        QFETCH(QString, payload);
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        QCOMPARE(body(reg(QStringLiteral("110000000001"), QStringLiteral("bystander"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        store_->addPurchase("110000000001", *store_->item("42"), 63);

        QCOMPARE(body(reg(payload, payload, payload)), QStringLiteral("0"));
        QCOMPARE(body(reg(payload, payload, payload)), QStringLiteral("1"));
        const QString reply = body(login(payload, payload, payload));
        QVERIFY2(QRegularExpression(QStringLiteral("^10\\|\\^[0-9]{12}$")).match(reply).hasMatch(), qPrintable(reply));
        QCOMPARE(body(login(payload, payload, payload + QLatin1Char('x'))), QStringLiteral("0"));
        QCOMPARE(body(editmail(payload, payload)), QStringLiteral("1"));
        QCOMPARE(qs(store_->alipay(u8(payload))), payload);
        QCOMPARE(body(shop(payload, payload)), QString());
        QCOMPARE(body(shop(QStringLiteral("http://a/?id=42&x=") + payload, payload)).section(QLatin1Char(','), 2),
                 QStringLiteral("12.50,5,0.63"));
        QCOMPARE(body(list(payload, "1")), QStringLiteral("0"));
        QCOMPARE(list(payload, raw(payload)).status, 400);
        QCOMPARE(body(txlist(payload)), QStringLiteral("0"));
        QCOMPARE(body(tixian(payload, payload)), QStringLiteral("0"));

        // Nothing else changed.
        QCOMPARE(body(login(QStringLiteral("110000000001"), QStringLiteral("bystander"), QStringLiteral("p"))),
                 QStringLiteral("10|^110000000001"));
        QCOMPARE(body(list(QStringLiteral("110000000001"), "1")), QStringLiteral("n,5%,0.63,0|1"));
    }

    void webPages_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("home") << QByteArray("/") << QStringLiteral("返款服务");
        QTest::newRow("feedback") << QByteArray("/ly.aspx") << QStringLiteral("问题反馈");
        QTest::newRow("gifts") << QByteArray("/jfgift.aspx") << QStringLiteral("积分换礼");
    }
    void webPages()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, title);
        const RawReply r = get(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(body(r).contains(QStringLiteral("<h1>")));
        QVERIFY(body(r).contains(title));
    }

    void feedbackIsStored()
    {
        const QByteArray form = "application/x-www-form-urlencoded";
        QCOMPARE(
            rawPost(port_, "/ly.aspx", form, "contact=qq+123&message=" + QByteArray("<b>好</b>").toPercentEncoding())
                .status,
            200);
        QCOMPARE(store_->feedbackCount(), 1);
        QCOMPARE(rawPost(port_, "/ly.aspx", form, "contact=a&message=+++").status, 400);
        QCOMPARE(rawPost(port_, "/ly.aspx", form, "contact=a&message=%C4%E3").status, 400);
        QCOMPARE(store_->feedbackCount(), 1);
    }

    void logLinesKeepSecrets()
    {
        QCOMPARE(body(reg(QStringLiteral("120000000001"), QStringLiteral("u"), QStringLiteral("s3cretPW"))),
                 QStringLiteral("0"));
        QCOMPARE(body(login(QStringLiteral("120000000001"), QStringLiteral("u"), QStringLiteral("s3cretPW"))),
                 QStringLiteral("10|^120000000001"));
        QCOMPARE(list(QStringLiteral("120000000002"), "1").status, 200);
        // Byte 0x9B is the terminal's one-byte escape (CSI) read as Latin-1.
        QCOMPARE(get("/x\x9B"
                     "31m")
                     .status,
                 404);
        const QStringList lines = service_->logged();
        QCOMPARE(lines.size(), 4);
        const QRegularExpression line(
            QStringLiteral("^GET /softconn.aspx action=(\\w+) code=([0-9a-f]{10}) status=200 ms=\\d+$"));
        QString tags[3];
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch m = line.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            tags[i] = m.captured(2);
        }
        // One code, one tag; another code, another tag; never the code itself.
        QCOMPARE(tags[0], tags[1]);
        QVERIFY(tags[1] != tags[2]);
        QVERIFY2(lines[3].startsWith(QLatin1String("GET /x\\x9b31m status=404")), qPrintable(lines[3]));
        for (const QString& l : lines) {
            QVERIFY(!l.contains(QLatin1String("s3cret")));
            QVERIFY(!l.contains(QLatin1String("12000000000")));
            QVERIFY(!text::hasControl(u8(l)));
        }
    }

    void commandLine()
    {
        QString out;
        QCOMPARE(
            runCli({QStringLiteral("catalogue"), QStringLiteral("add"), QStringLiteral("--item"), QStringLiteral("42"),
                    QStringLiteral("--url"), QStringLiteral("http://item.taobao.com/item.htm?id=42"),
                    QStringLiteral("--name"), QStringLiteral("宝贝"), QStringLiteral("--price"),
                    QStringLiteral("12.50"), QStringLiteral("--ratio"), QStringLiteral("5")}),
            0);
        QCOMPARE(body(shop(QStringLiteral("http://a/?id=42"), QStringLiteral("1"))),
                 QStringLiteral("宝贝,%1,12.50,5,0.63").arg(link(QStringLiteral("42"), QStringLiteral("1"))));
        QCOMPARE(get("/go?item=42&code=1").status, 302);
        QCOMPARE(runCli({QStringLiteral("credit"), QStringLiteral("--code"), QStringLiteral("1"),
                         QStringLiteral("--item"), QStringLiteral("42")}),
                 0);
        QCOMPARE(
            runCli({QStringLiteral("credit"), QStringLiteral("--code"), QStringLiteral("1"), QStringLiteral("--item"),
                    QStringLiteral("42"), QStringLiteral("--cash"), QStringLiteral("2")}),
            0);
        QCOMPARE(body(list(QStringLiteral("1"), "1")), QStringLiteral("宝贝,5%,2.00,0|宝贝,5%,0.63,0|2"));
        QCOMPARE(body(tixian(QStringLiteral("m"), QStringLiteral("1"))), QStringLiteral("1"));
        QCOMPARE(runCli({QStringLiteral("withdrawals")}, &out), 0);
        const QString id = out.section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(out.contains(QLatin1String("\t1\tm\t2.63\tpending")), qPrintable(out));
        QCOMPARE(runCli({QStringLiteral("pay"), QStringLiteral("--withdrawal"), id}), 0);
        QVERIFY(body(txlist(QStringLiteral("1"))).endsWith(QLatin1String(",2.63,1|0")));
        QCOMPARE(runCli({QStringLiteral("demo")}), 0);
        QVERIFY(store_->item("10001"));
    }

    // A purchase is credited only to a code a client has used, so that a
    // mistyped or wrongly copied code is caught instead of paid to nobody.
    void creditTakesKnownCodesOnly()
    {
        addItem(QStringLiteral("42"), QStringLiteral("n"), 1250, 500);
        QCOMPARE(get("/go?item=42&code=130000000001").status, 302);
        QCOMPARE(body(reg(QStringLiteral("130000000002"), QStringLiteral("known"), QStringLiteral("p"))),
                 QStringLiteral("0"));
        store_->addPurchase("130000000003", *store_->item("42"), 1);
        struct Case {
            QString code;
            bool newCode;
            int exit;
            QString message;
        };
        const Case cases[] = {
            {QStringLiteral("130000000001"), false, 0, QStringLiteral("credited to 130000000001")},
            {QStringLiteral("130000000002"), false, 0, QStringLiteral("credited to 130000000002")},
            {QStringLiteral("130000000003"), false, 0, QStringLiteral("credited to 130000000003")},
            {QStringLiteral("sz:130000000001"), false, 2, QStringLiteral("--code 130000000001")},
            {QStringLiteral("abc"), false, 1, QStringLiteral("never seen")},
            {QStringLiteral("130000000009"), false, 1, QStringLiteral("never seen")},
            {QStringLiteral("130000000009"), true, 0, QStringLiteral("credited to 130000000009")},
            {QStringLiteral("a b"), true, 2, QStringLiteral("--code")},
            {QString(33, QLatin1Char('1')), true, 2, QStringLiteral("--code")},
        };
        for (const Case& c : cases) {
            QStringList args = {QStringLiteral("credit"), QStringLiteral("--code"), c.code, QStringLiteral("--item"),
                                QStringLiteral("42")};
            if (c.newCode)
                args << QStringLiteral("--new-code");
            const int before = store_->purchaseCount(u8(c.code));
            QString out;
            QCOMPARE(runCli(args, &out), c.exit);
            QVERIFY2(out.contains(c.message), qPrintable(out));
            QCOMPARE(store_->purchaseCount(u8(c.code)), before + (c.exit == 0 ? 1 : 0));
        }
    }

    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << 2 << "usage:";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "catalogue add";
        for (const char* c : {"serve", "credit", "pay", "demo", "withdrawals"})
            QTest::newRow(qPrintable(QStringLiteral("%1 --help").arg(QLatin1String(c))))
                << QStringList{c, "--help"} << 0 << "usage:";
        QTest::newRow("catalogue add --help") << QStringList{"catalogue", "add", "--help"} << 0 << "--ratio PERCENT";
        const QStringList add = {"catalogue", "add", "--item", "1", "--url", "http://a/?id=1", "--name", "n"};
        QTest::newRow("missing option") << add << 2 << "--price is required";
        QTest::newRow("price with three decimals")
            << (add + QStringList{"--price", "1.005", "--ratio", "5"}) << 2 << "--price";
        QTest::newRow("negative price") << (add + QStringList{"--price", "-1", "--ratio", "5"}) << 2 << "--price";
        QTest::newRow("ratio over 100") << (add + QStringList{"--price", "1", "--ratio", "100.01"}) << 2 << "--ratio";
        QTest::newRow("not a web address") << QStringList{"catalogue", "add", "--item",  "1", "--url",   "javascript:x",
                                                          "--name",    "n",   "--price", "1", "--ratio", "5"}
                                           << 2 << "--url";
        QTest::newRow("bad item id") << QStringList{"catalogue", "add", "--item",  "1'", "--url",   "http://a/",
                                                    "--name",    "n",   "--price", "1",  "--ratio", "5"}
                                     << 2 << "--item";
        // A line break at the end is no part of a token.
        QTest::newRow("item id ending in a line break")
            << QStringList{"catalogue", "add", "--item",  "1\n", "--url",   "http://a/",
                           "--name",    "n",   "--price", "1",   "--ratio", "5"}
            << 2 << "--item";
        QTest::newRow("url with a blank") << QStringList{"catalogue", "add", "--item",  "1", "--url",   "http://a/x y",
                                                         "--name",    "n",   "--price", "1", "--ratio", "5"}
                                          << 2 << "--url";
        QTest::newRow("url port out of range")
            << QStringList{"catalogue", "add", "--item",  "1", "--url",   "http://a:99999/",
                           "--name",    "n",   "--price", "1", "--ratio", "5"}
            << 2 << "--url";
        QTest::newRow("unknown option") << QStringList{"demo", "--force", "x"} << 2 << "unexpected";
        QTest::newRow("option without value") << QStringList{"pay", "--withdrawal"} << 2 << "needs a value";
        QTest::newRow("credit unknown item") << QStringList{"credit", "--code", "1", "--item", "9"} << 1 << "no item 9";
        QTest::newRow("credit bad cash") << QStringList{"credit", "--code", "1", "--item", "9", "--cash", "abc"} << 2
                                         << "--cash";
        QTest::newRow("pay unknown") << QStringList{"pay", "--withdrawal", "77"} << 1 << "no withdrawal 77";
        QTest::newRow("pay not a number") << QStringList{"pay", "--withdrawal", "x"} << 2 << "--withdrawal";
        QTest::newRow("serve bad listen") << QStringList{"serve", "--listen", "nowhere"} << 2 << "--listen";
        QTest::newRow("serve bad pool") << QStringList{"serve", "--db-pool", "0"} << 2 << "--db-pool";
        // A name would be looked up once and never match what the socket says.
        QTest::newRow("serve proxy by name")
            << QStringList{"serve", "--trust-proxy", "localhost"} << 2 << "\"localhost\" is not a numeric address";
        QTest::newRow("serve proxy range too wide")
            << QStringList{"serve", "--trust-proxy", "127.0.0.1,10.0.0.0/40"} << 2 << "\"10.0.0.0/40\"";
        QTest::newRow("serve no proxy") << QStringList{"serve", "--trust-proxy", ""} << 2 << "--trust-proxy";
        QTest::newRow("serve bad drain time") << QStringList{"serve", "--drain-time", "soon"} << 2 << "--drain-time";
        QTest::newRow("serve log folder missing")
            << QStringList{"serve", "--log", "/nonexistent/quorrin/service.log"} << 1 << "cannot open the log";
    }
    void commandLineRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, message);
        QString out;
        QCOMPARE(runCli(args, &out, false), exit);
        QVERIFY2(out.contains(message), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(ServiceTest)
#include "tst_service.moc"
