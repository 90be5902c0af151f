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
#include <QRegularExpression>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>

namespace quorrin {
namespace {

const QString kCaption = QStringLiteral("剪贴板中有宝贝地址：");

// A copied text longer than this is no item address nor a shared text, and
// is not looked into.
constexpr qsizetype kLongestText = 64 * 1024;

// The address in `width`: whole when it fits, else elided in the middle
// with the item's id and what follows it kept, since the id tells one item
// from another ("http://item.taobao.com/item.htm?spm…&id=10004&ns=1").
QString elidedAddress(const QString& address, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(address) <= width)
        return address;
    static const QRegularExpression idParameter(QStringLiteral("[?&]id=[0-9]+"));
    const QRegularExpressionMatch id = idParameter.match(address);
    if (!id.hasMatch())
        return metrics.elidedText(address, Qt::ElideMiddle, width);
    // What follows the id gives way before the id does, so that the head
    // keeps at least half.
    QString tail = address.mid(id.capturedStart());
    if (metrics.horizontalAdvance(tail) > width / 2)
        tail = id.captured(0) + metrics.elidedText(address.mid(id.capturedEnd()), Qt::ElideRight,
                                                   std::max(0, width / 2 - metrics.horizontalAdvance(id.captured(0))));
    return metrics.elidedText(address.left(id.capturedStart()), Qt::ElideRight,
                              std::max(0, width - metrics.horizontalAdvance(tail))) +
           tail;
}

// The bar's text: the caption whole, the address elided to the room the
// buttons leave, again whenever that room changes.
class OfferText final : public QLabel {
public:
    explicit OfferText(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // Its room is what the buttons leave, not what its text would take.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setAddress(const QString& address)
    {
        address_ = address;
        showAddress();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        showAddress();
    }

private:
    void showAddress()
    {
        const QFontMetrics metrics = fontMetrics();
        const int room = contentsRect().width() - metrics.horizontalAdvance(kCaption) - 2 * margin();
        setText(kCaption + elidedAddress(address_, metrics, std::max(0, room)));
    }

    QString address_;
};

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

    text_ = new OfferText(this);
    text_->setObjectName(QStringLiteral("ClipboardText"));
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
    if (offered_.contains(address))
        return;
    offered_.insert(address);
    address_ = address;
    static_cast<OfferText*>(text_)->setAddress(address);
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
