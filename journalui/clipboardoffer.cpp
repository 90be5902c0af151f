#include "journalui/clipboardoffer.h"

#include "protocol/itemaddress.h"
#include "widgets/clipboard.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWindow>

namespace quorrin {
namespace {

const QString kCaption = QStringLiteral("剪贴板中有宝贝地址：");

// A copied text longer than this is no item address nor a shared text, and
// is not looked into.
constexpr qsizetype kLongestText = 64 * 1024;

QPushButton* barButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setFont(windowFont());
    return button;
}

}  // namespace

ClipboardOffer::ClipboardOffer(QWidget* window, Hooks hooks) : QFrame(window), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("ClipboardBar"));
    // Over the lower edge of the banner, which holds no control.
    setGeometry(19, 68, 580, 32);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xff, 0xf8, 0xd0));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("ClipboardText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(windowFont());
    lookupButton_ = barButton(this, "ClipboardLookup", QStringLiteral("查看返款"));
    dismissButton_ = barButton(this, "ClipboardDismiss", QStringLiteral("忽略"));
    turnOffButton_ = barButton(this, "ClipboardTurnOff", QStringLiteral("不再提示"));
    turnOffButton_->setToolTip(QStringLiteral("关闭“复制宝贝地址时提示返款”；可在“购买记录”窗口中重新打开"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->addWidget(text_, 1);
    layout->addWidget(lookupButton_);
    layout->addWidget(dismissButton_);
    layout->addWidget(turnOffButton_);
    hide();

    connectHandler(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { clipboardChanged(); });
    connectHandler(lookupButton_, &QPushButton::clicked, this, [this] { acceptOffer(); });
    connect(dismissButton_, &QPushButton::clicked, this, [this] { hide(); });
    connectHandler(turnOffButton_, &QPushButton::clicked, this, [this] {
        hide();
        hooks_.turnOff();
    });
    // Back in the window, the bar is the offer: the tray icon goes.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (tray_ && this->window()->isActiveWindow())
            tray_->hide();
    });
}

void ClipboardOffer::clipboardChanged()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The program's own copies (a claim's details, a link to paste), also
    // another running Quorrin's, hold addresses the user has already seen.
    if (clipboard->ownsClipboard() || copiedByQuorrin(clipboard->mimeData()) || !hooks_.isOn())
        return;
    const QString text = clipboard->text();
    if (text.size() > kLongestText)
        return;
    if (const std::optional<QString> address = protocol::itemAddressIn(text))
        offer(*address);
}

void ClipboardOffer::offer(const QString& address)
{
    if (offered_.contains(address) || (hooks_.isKnown && hooks_.isKnown(address)))
        return;
    offered_.insert(address);
    address_ = address;
    const int room = 580 - 250;  // what the caption and the buttons leave
    text_->setText(kCaption + text_->fontMetrics().elidedText(address, Qt::ElideMiddle, room));
    text_->setToolTip(address);
    setAccessibleName(kCaption + address);
    show();
    raise();
    if (!window()->isActiveWindow())
        showTrayMessage();
}

void ClipboardOffer::withdraw(const QString& address)
{
    offered_.insert(address);
    if (address == address_ && !isHidden()) {
        hide();
        if (tray_)
            tray_->hide();
    }
}

void ClipboardOffer::acceptOffer()
{
    // Hidden first: the lookup waits for its reply, and the offer is taken.
    hide();
    if (!hooks_.accept(address_))
        show();
}

void ClipboardOffer::showTrayMessage()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;  // the bar waits in the window
    if (!tray_) {
        QIcon icon = window()->windowIcon();
        if (icon.isNull())
            icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setToolTip(QStringLiteral("Quorrin"));
        const auto bringBack = [this] {
            QWidget* w = window();
            w->showNormal();
            w->raise();
            w->activateWindow();
        };
        connect(tray_, &QSystemTrayIcon::messageClicked, this, bringBack);
        connect(tray_, &QSystemTrayIcon::activated, this, bringBack);
    }
    tray_->show();
    tray_->showMessage(QStringLiteral("Quorrin"), kCaption + address_ + QStringLiteral("\n点击后在窗口中查看返款。"));
}

}  // namespace quorrin
