#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;

namespace quorrin {

class ClickLabel;

// Where the regular check tells what changed: a desktop notification from
// an icon in the system tray, or, on a desktop without a tray, a notice in
// the main window's bottom strip in the journal link's place (the link comes
// back once the notice is clicked). The tray icon's tooltip, else the
// journal link's, shows the withdrawable cash and the last check's time.
// Made only while the check is on.
class RegularCheckNotice final : public QObject {
    Q_OBJECT

public:
    // `journalLink`: the strip's journal link, in the main window.
    explicit RegularCheckNotice(ClickLabel* journalLink, QObject* parent = nullptr);
    ~RegularCheckNotice() override;

    void tell(const QString& news);
    void showStatus(const QString& cash, const QDateTime& lastCheck);

    // "可提款：12.5元\n上次核对：2026-12-21 08:00"; before any check,
    // "尚未核对".
    static QString statusText(const QString& cash, const QDateTime& lastCheck);

signals:
    // The user clicked the notification or the notice.
    void opened();

private:
    // Both in the main window, which may be going away before this.
    QPointer<ClickLabel> journalLink_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<ClickLabel> notice_;
};

}  // namespace quorrin
