/*
 * The constructor settles once which of two outlets carries news and status: a tray icon where the
 * desktop has a tray, otherwise a red label laid over the journal link's place. The other methods
 * then branch on whether tray_ is set. Without a tray, link and label trade places: tell() hides
 * the link, and a click on the label or the end of this object brings it back.
 */
#include "journalui/regularchecknotice.h"

#include "widgets/controls.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

namespace quorrin {

RegularCheckNotice::RegularCheckNotice(ClickLabel* journalLink, QObject* parent)
    : QObject(parent), journalLink_(journalLink)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setObjectName(QStringLiteral("RegularCheckTray"));
        connect(tray_, &QSystemTrayIcon::messageClicked, this, &RegularCheckNotice::opened);
        // Only a single or double click opens the journal; other activations, such as a middle
        // click, are ignored.
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit opened();
        });
        tray_->show();
    } else {
        // In the journal link's place: the strip has no other free room
        // that every state of the account labels leaves free.
        const QRect at = journalLink_->geometry();
        // The label shares the link's parent, so the link's geometry fits it without any
        // conversion.
        notice_ = makeLinkLabel(journalLink_->parentWidget(), "lblnotice", at.x(), at.y(), at.width() + 6, at.height(),
                                QStringLiteral("返款有变化"));
        notice_->setStyleSheet(QStringLiteral("color: #c00000;"));
        notice_->hide();
        connect(notice_, &ClickLabel::clicked, this, [this] {
            notice_->hide();
            if (journalLink_)
                journalLink_->show();
            emit opened();
        });
    }
    showStatus(QString(), QDateTime());
}

RegularCheckNotice::~RegularCheckNotice()
{
    // The main window owns the label, so it would outlive this object if not deleted here; if the
    // window went first, the pointer is already null and the delete does nothing.
    delete notice_;
    if (journalLink_ && !tray_) {
        journalLink_->show();
        journalLink_->setToolTip(QString());
    }
}

QString RegularCheckNotice::statusText(const QString& cash, const QDateTime& lastCheck)
{
    if (!lastCheck.isValid())
        return QStringLiteral("Quorrin：尚未核对");
    // Both values go in through one arg() call, so a percent sign in the cash text is not taken
    // for a place marker.
    return QStringLiteral("Quorrin\n可提款：%1元\n上次核对：%2")
        .arg(cash.isEmpty() ? QStringLiteral("0") : cash,
             lastCheck.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void RegularCheckNotice::showStatus(const QString& cash, const QDateTime& lastCheck)
{
    const QString text = statusText(cash, lastCheck);
    if (tray_)
        tray_->setToolTip(text);
    else if (journalLink_)
        journalLink_->setToolTip(text);
}

void RegularCheckNotice::tell(const QString& news)
{
    if (news.isEmpty())
        return;
    if (tray_) {
        tray_->showMessage(QStringLiteral("购买记录有变化"), news, QSystemTrayIcon::Information);
        return;
    }
    if (!notice_ || !journalLink_)
        return;
    notice_->setToolTip(news);
    notice_->setAccessibleName(QStringLiteral("购买记录有变化：") + news);
    journalLink_->hide();
    notice_->show();
    notice_->raise();
}

}  // namespace quorrin
