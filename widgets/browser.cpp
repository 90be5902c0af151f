#include "widgets/browser.h"

#include "widgets/messageboxes.h"

#ifdef _WIN32
#include "platform/systemshell.h"
#endif

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace quorrin {

namespace {

class DesktopBrowser final : public Browser {
public:
    void open(const QUrl& address, [[maybe_unused]] QWidget* owner, std::function<void(bool)> done) override
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Qt starts the desktop's opener detached and counts its start as
        // success, so an opener that finds no browser would fail unseen. Run
        // it ourselves and watch how it ends.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!opener.isEmpty()) {
            auto* process = new QProcess(QCoreApplication::instance());
            process->setProgram(opener);
            process->setArguments({address.toString(QUrl::FullyEncoded)});
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            QObject::connect(process, &QProcess::finished, process,
                             [process, done](int code, QProcess::ExitStatus status) {
                                 process->deleteLater();
                                 done(status == QProcess::NormalExit && code == 0);
                             });
            QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                done(false);
            });
            process->start();
            return;
        }
#elif defined(_WIN32)
        // The shell starts the user's browser, as Qt's Windows platform
        // would; called here, it does so on every platform plugin. The
        // asking window owns what the shell may say.
        done(openWithWindowsShell(address.toString(QUrl::FullyEncoded), owner ? owner->window()->winId() : 0));
        return;
#endif
        done(QDesktopServices::openUrl(address));
    }
};

DesktopBrowser desktopBrowser;
Browser* installed = nullptr;

// Shows the address, offering to copy it as `box` says; `taken` runs if it
// is copied.
void showNoBrowser(QWidget* owner, const QString& address, const std::function<void()>& taken, const NoBrowserBox& box)
{
    const QString text = box.offerCopy
                             ? QStringLiteral("无法打开浏览器。请复制下面的地址，粘贴到浏览器的地址栏中打开：")
                             : QStringLiteral("无法打开浏览器。请在浏览器的地址栏中输入下面的地址打开：");
    const bool copied =
        messageBoxes().showAddress(owner, box.note.isEmpty() ? text : box.note + QStringLiteral("\n\n") + text,
                                   texts::kPromptCaption, address, box.offerCopy);
    if (copied && taken)
        taken();
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What an address may hold as it stands after its host: the unreserved
// characters, the sub-delimiters and ":@/?" (RFC 3986).
bool allowedAfterHost(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-._~!$&'()*+,;=:@/?").contains(c);
}

}  // namespace

Browser& browser()
{
    return installed ? *installed : desktopBrowser;
}

void setBrowser(Browser* b)
{
    installed = b;
}

std::optional<QUrl> browserAddress(const QString& address)
{
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0)
        return std::nullopt;
    const QString scheme = address.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // The host (and port) stays as it is, for the strict parse below to
    // judge; only what follows it is encoded.
    qsizetype hostEnd = schemeEnd + 3;
    while (hostEnd < address.size() && !QStringView(u"/?#").contains(address[hostEnd]))
        ++hostEnd;
    QByteArray encoded = address.left(hostEnd).toUtf8();
    const QByteArray rest = address.mid(hostEnd).toUtf8();
    bool inFragment = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool keptPercent = c == '%' && i + 2 < rest.size() && isHexDigit(rest[i + 1]) && isHexDigit(rest[i + 2]);
        const bool fragmentStart = c == '#' && !inFragment;
        if (allowedAfterHost(c) || keptPercent || fragmentStart) {
            encoded += c;
            inFragment = inFragment || fragmentStart;
        } else {
            encoded += '%';
            encoded += QByteArray::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, '0');
        }
    }
    const QUrl url(QString::fromUtf8(encoded), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void openInBrowser(const QString& address, QWidget* owner, std::function<void()> taken, NoBrowserBox box)
{
    const std::optional<QUrl> url = browserAddress(address);
    if (!url) {
        showNoBrowser(owner, address, taken, box);
        return;
    }
    const QPointer<QWidget> alive(owner);
    const QString shown = url->toString(QUrl::FullyEncoded);
    browser().open(
        *url, owner,
        [alive, hadOwner = owner != nullptr, shown, taken = std::move(taken), box = std::move(box)](bool handedOver) {
            if (handedOver) {
                if (taken)
                    taken();
            } else if (alive || !hadOwner) {
                showNoBrowser(alive, shown, taken, box);
            }
        });
}

}  // namespace quorrin
