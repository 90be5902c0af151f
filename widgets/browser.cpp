#include "widgets/browser.h"

#include "widgets/messageboxes.h"

#ifdef _WIN32
#include "platform/win32/shell.h"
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
    bool open(const QUrl& address, std::function<void()> failedLater) override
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
                             [process, failedLater](int code, QProcess::ExitStatus status) {
                                 process->deleteLater();
                                 if (status != QProcess::NormalExit || code != 0)
                                     failedLater();
                             });
            QObject::connect(process, &QProcess::errorOccurred, process,
                             [process, failedLater](QProcess::ProcessError error) {
                                 if (error != QProcess::FailedToStart)
                                     return;
                                 process->deleteLater();
                                 failedLater();
                             });
            process->start();
            return true;
        }
#elif defined(_WIN32)
        // The shell starts the user's browser, as Qt's Windows platform
        // would; called here, it does so on every platform plugin.
        Q_UNUSED(failedLater);
        return win32::openWithShell(address.toString(QUrl::FullyEncoded).toStdWString());
#else
        Q_UNUSED(failedLater);
#endif
        return QDesktopServices::openUrl(address);
    }
};

DesktopBrowser desktopBrowser;
Browser* installed = nullptr;

void showNoBrowser(QWidget* owner, const QString& address)
{
    messageBoxes().showWithCopy(
        owner, QStringLiteral("无法打开浏览器。请复制下面的地址，粘贴到浏览器的地址栏中打开：\n\n") + address,
        texts::kPromptCaption, address);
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

bool openInBrowser(const QString& address, QWidget* owner)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    const QPointer<QWidget> alive(owner);
    const bool handedOver = browser().open(url, [alive, address] {
        if (alive)
            showNoBrowser(alive, address);
    });
    if (!handedOver)
        showNoBrowser(owner, address);
    return handedOver;
}

}  // namespace quorrin
