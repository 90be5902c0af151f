#include "app/mainwindow.h"

#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "journal/journalentry.h"
#include "journalui/journalfeature.h"
#include "pages/lookuppage.h"
#include "pages/purchasespage.h"
#include "pages/searchpage.h"
#include "pages/withdrawalspage.h"
#include "widgets/browser.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/address.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QPixmap>

// The banner lives in the library's resources, which a static library must
// register itself, outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace quorrin {

namespace {

// On a high-density screen the picture drawn at twice the size, shown at
// the same 580 x 100, so the banner is as sharp as the text beside it.
QPixmap bannerPicture(qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1)
        return QPixmap(QStringLiteral(":/banner.gif"));
    QPixmap sharp(QStringLiteral(":/banner@2x.gif"));
    sharp.setDevicePixelRatio(2);
    return sharp;
}

}  // namespace

MainWindow::MainWindow(SettingsStoreFactory settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    initResources();
    // Made first, so they outlive the pages and dialogs that are given them.
    channel_ = new ServiceChannel(this);
    session_ = new Session(std::move(settings), this);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorrin V1.2"));
    setFixedSize(619, 556);
    setFont(windowFont());
    setAutoFillBackground(true);
    setPalette(QPalette(palette().color(QPalette::Button)));

    QLabel* banner = place<QLabel>(this, "Image1", 19, 1, 580, 100);
    banner->setPixmap(bannerPicture(devicePixelRatioF()));
    banner->adjustSize();

    tabs_ = place<FixedTabWidget>(this, "PageControl1", 8, 104, 605, 424);
    tabs_->setTabSize(QSize(150, 20));
    tabs_->setFont(windowFont());
    // Set on the tab bar too: the platform's own font for tab bars would
    // not follow the tab control's.
    tabs_->tabBar()->setFont(windowFont());
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);

    buildStrip();
    journal_ =
        new JournalFeature(this, *session_, *channel_, [this](const QString& address) { return lookUp(address); });
    journal_->setJournalLink(journalLink_);

    lookupPage_ = new LookupPage(*session_, *channel_);
    purchasesPage_ = new PurchasesPage(*session_, *channel_);
    withdrawalsPage_ = new WithdrawalsPage(*session_, *channel_);
    searchPage_ = new SearchPage;
    tabs_->addTab(lookupPage_, QStringLiteral("选择要购买的淘宝宝贝"));
    tabs_->addTab(purchasesPage_, QStringLiteral("查看已购买的返款宝贝"));
    tabs_->addTab(withdrawalsPage_, QStringLiteral("提取返款现金到支付宝"));
    tabs_->addTab(searchPage_, QStringLiteral("直接搜可返款的"));
    tabs_->setCurrentIndex(0);
    setKeyboardOrder();

    connectHandler(tabs_, &QTabWidget::currentChanged, this, [this] { loadSelectedPageOnce(); });
    connect(session_, &Session::signedInChanged, this, [this] { showAccount(); });
    // Shown in the application's box: at creation the window is not shown yet.
    connect(session_, &Session::settingsNotice, this,
            [](const QString& text) { messageBoxes().show(nullptr, text, texts::kPromptCaption, BoxIcon::Warning); });
    connect(lookupPage_, &LookupPage::purchaseLinkOpened, this,
            [this](const JournalEntry& entry) { runHandler([this, entry] { journal_->record(entry); }); });
    connect(lookupPage_, &LookupPage::priceRead, this,
            [this](const PriceReading& reading) { runHandler([this, reading] { journal_->keepReading(reading); }); });
    // The clipboard offer offers news only: not what the address field holds
    // or a lookup sent.
    connect(lookupPage_, &LookupPage::itemAddressTaken, journal_, &JournalFeature::itemAddressTaken);
    journal_->setShowAddress([this](const QString& address) {
        lookupPage_->setItemAddress(address);
        tabs_->setCurrentIndex(0);
        raise();
        activateWindow();
    });
    setAcceptDrops(true);
    // An error that escapes the load is reported, and the window is still made.
    runHandler([this] { session_->load(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildStrip()
{
    ClickLabel* homePage = makeLinkLabel(this, "lblweb", 10, 536, 74, 13, QStringLiteral("访问网站"));
    ClickLabel* feedback = makeLinkLabel(this, "lblly", 91, 536, 74, 13, QStringLiteral("问题反馈"));
    userLabel_ = makeLabel(this, "lbluserinfo", 240, 536, 123, 13, QStringLiteral("用户名："), windowFont(), true);
    pointsLabel_ = makeLabel(this, "lbljf", 372, 537, 72, 13, QStringLiteral("积分："), windowFont(), true);
    giftsLink_ = makeLinkLabel(this, "lbljfhl", 457, 536, 65, 13, QStringLiteral("积分换礼"));
    loginLink_ = makeLinkLabel(this, "lbllogin", 466, 538, 48, 13, QStringLiteral("登录"));
    logoutLink_ = makeLinkLabel(this, "lblexit", 529, 536, 70, 13, QStringLiteral("退出登录"));
    registrationLink_ = makeLinkLabel(this, "lblreg", 531, 537, 52, 13, QStringLiteral("注册"));
    // The purchase journal's link, in the free room after the feedback link.
    journalLink_ = makeLinkLabel(this, "lbljournal", 172, 536, 60, 13, QStringLiteral("购买记录"));
    showAccount();

    const auto openPage = [this](protocol::ServicePage page) {
        openInBrowser(protocol::servicePageAddress(page), this);
    };
    connectHandler(homePage, &ClickLabel::clicked, this, [openPage] { openPage(protocol::ServicePage::Home); });
    connectHandler(feedback, &ClickLabel::clicked, this, [openPage] { openPage(protocol::ServicePage::Feedback); });
    connectHandler(giftsLink_, &ClickLabel::clicked, this, [openPage] { openPage(protocol::ServicePage::Gifts); });
    connectHandler(loginLink_, &ClickLabel::clicked, this, [this] { openLogin(); });
    connectHandler(registrationLink_, &ClickLabel::clicked, this, [this] { openRegistration(); });
    connectHandler(logoutLink_, &ClickLabel::clicked, this, [this] { session_->signOut(); });
}

void MainWindow::setKeyboardOrder()
{
    // The tab control, then each page's controls in the order of their
    // parents and their own places.
    QList<QWidget*> order = {tabs_};
    order += lookupPage_->keyboardOrder();
    order += purchasesPage_->keyboardOrder();
    order += withdrawalsPage_->keyboardOrder();
    order += searchPage_->keyboardOrder();
    // After them the bottom strip's links, left to right; hidden ones are
    // passed over.
    for (const char* name : {"lblweb", "lblly", "lbljournal", "lbljfhl", "lbllogin", "lblexit", "lblreg"})
        order += findChild<ClickLabel*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// The two display states of the account labels: signed in shows the user,
// the points, the gifts and the logout; signed out the login and the
// registration.
void MainWindow::showAccount()
{
    const bool in = session_->isSignedIn();
    if (in) {
        setCaption(userLabel_, QStringLiteral("用户名：") + session_->userName());
        setCaption(pointsLabel_, QStringLiteral("积分：") + session_->points());
    }
    userLabel_->setVisible(in);
    pointsLabel_->setVisible(in);
    giftsLink_->setVisible(in);
    logoutLink_->setVisible(in);
    registrationLink_->setVisible(!in);
    loginLink_->setVisible(!in);
}

void MainWindow::loadSelectedPageOnce()
{
    QWidget* page = tabs_->currentWidget();
    if (page == purchasesPage_ && !purchasesPage_->isLoaded())
        purchasesPage_->refresh();
    else if (page == withdrawalsPage_ && !withdrawalsPage_->isLoaded())
        withdrawalsPage_->loadHistory();
}

void MainWindow::openLogin()
{
    // Made anew for every opening and owned by the window: a closed dialog
    // stays with it until the window goes, which may be during the dialog's
    // wait, taking the dialog with it. Nothing is touched after the wait.
    (new LoginDialog(*session_, *channel_, this))->exec();
}

void MainWindow::openRegistration()
{
    (new RegistrationDialog(*session_, *channel_, this))->exec();
}

bool MainWindow::lookUp(const QString& itemAddress)
{
    if (!lookupPage_->canLookUp())
        return false;
    tabs_->setCurrentIndex(0);
    lookupPage_->lookUp(itemAddress);
    return true;
}

namespace {

// The item address a drop brings, trimmed: a link, or text such as a
// browser's address bar gives; empty when it brings no web address.
QString droppedAddress(const QMimeData* data)
{
    QString text;
    if (data->hasUrls() && !data->urls().isEmpty())
        text = data->urls().constFirst().toString(QUrl::FullyEncoded);
    else if (data->hasText())
        text = data->text();
    text = text.trimmed();
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? text : QString();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedAddress(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!droppedAddress(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString address = droppedAddress(event->mimeData());
    if (address.isEmpty())
        return;
    event->acceptProposedAction();
    lookupPage_->setItemAddress(address);
    tabs_->setCurrentIndex(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A typed account is taken as leaving the edit would take it, so closing
    // with the focus still in the edit does not drop it.
    withdrawalsPage_->takeAccountBeingTyped();
    bool saved = false;
    runHandler([this, &saved] {
        session_->save();
        saved = true;
    });
    // The first close whose save fails keeps the window open, so that the
    // user can free the file and close again; a second one in a row closes
    // all the same, after its report, rather than trapping the window.
    if (!saved && !saveFailedAtLastClose_) {
        saveFailedAtLastClose_ = true;
        event->ignore();
        return;
    }
    event->accept();
    // A handler still waiting shows no failure box for a window gone from
    // the screen.
    markClosed(this);
    journal_->windowClosed();
    emit closed();
}

}  // namespace quorrin
