#include "app/mainwindow.h"

#include "account/logindialog.h"
#include "journalui/clipboardoffer.h"
#include "account/registrationdialog.h"
#include "journalui/reminderdisplay.h"
#include "journal/journalnews.h"
#include "journal/journalnotifier.h"
#include "journal/journalstore.h"
#include "journalui/journalwindow.h"
#include "pages/lookuppage.h"
#include "pages/purchasespage.h"
#include "pages/searchpage.h"
#include "pages/withdrawalspage.h"
#include "widgets/browser.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/messageboxes.h"
#include "protocol/address.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTimer>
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
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);

    buildStrip();
    buildClipboardOffer();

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
            [this](const JournalEntry& entry) { runHandler([this, entry] { record(entry); }); });
    setAcceptDrops(true);
    // An error that escapes the load is reported, and the window is still made.
    runHandler([this] { session_->load(); });
    // Whether the user wants the journal's regular check is in the journal,
    // looked at once the window is up, so that start-up does no more than
    // before; a new user has no journal, and nothing is looked at.
    QTimer::singleShot(kRemindStartDelayMs, this, [this] { remindIfOn(); });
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
    connectHandler(journalLink_, &ClickLabel::clicked, this, [this] { openJournalWindow(); });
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

JournalStore* MainWindow::journal()
{
    if (!journalMessage_.isEmpty()) {
        messageBoxes().show(this, journalMessage_, QStringLiteral("购买记录"), BoxIcon::Information);
        journalMessage_.clear();
    }
    if (!journal_) {
        auto store = std::make_unique<JournalStore>(JournalStore::defaultPath());
        const JournalStore::Opened opened = store->open();
        if (!opened.message.isEmpty())
            messageBoxes().show(this, opened.message, QStringLiteral("购买记录"),
                                opened.usable ? BoxIcon::Information : BoxIcon::Warning);
        if (!opened.usable)
            return nullptr;  // tried again at the next use
        journal_ = std::move(store);
    }
    return journal_.get();
}

JournalStore* MainWindow::quietJournal()
{
    if (journal_ || quietOpenFailed_)
        return journal_.get();
    // No journal yet: nothing was ever switched on, and none is made now.
    if (!QFileInfo::exists(JournalStore::defaultPath()))
        return nullptr;
    auto store = std::make_unique<JournalStore>(JournalStore::defaultPath());
    const JournalStore::Opened opened = store->open();
    if (!opened.usable) {
        quietOpenFailed_ = true;  // journal() tries again, and says why
        return nullptr;
    }
    journalMessage_ = opened.message;
    journal_ = std::move(store);
    return journal_.get();
}

void MainWindow::buildClipboardOffer()
{
    ClipboardOffer::Hooks hooks;
    hooks.isOn = [this] { return clipboardOfferIsOn(); };
    hooks.accept = [this](const QString& address) {
        if (!lookupPage_->canLookUp())
            return false;
        tabs_->setCurrentIndex(0);
        lookupPage_->lookUp(address);
        return true;
    };
    hooks.turnOff = [this] { turnClipboardOfferOff(); };
    clipboardOffer_ = new ClipboardOffer(this, std::move(hooks));
}

bool MainWindow::clipboardOfferIsOn()
{
    const JournalStore* store = quietJournal();
    return store && store->option(kClipboardOfferOption) == QLatin1String("1");
}

void MainWindow::turnClipboardOfferOff()
{
    JournalStore* store = journal();
    if (!store)
        return;
    if (!store->setOption(kClipboardOfferOption, QStringLiteral("0"))) {
        messageBoxes().show(this, store->errorText(), QStringLiteral("购买记录"), BoxIcon::Warning);
        return;
    }
    if (journalWindow_)
        journalWindow_->showOptions();
}

void MainWindow::record(const JournalEntry& entry)
{
    JournalStore* store = journal();
    if (!store)
        return;
    JournalEntry added = entry;
    if (!store->add(added)) {
        messageBoxes().show(this, store->errorText(), QStringLiteral("购买记录"), BoxIcon::Warning);
        return;
    }
    if (journalWindow_)
        journalWindow_->reload();
}

void MainWindow::openJournalWindow()
{
    JournalStore* store = journal();
    if (!store)
        return;
    if (!journalWindow_) {
        journalWindow_ = new JournalWindow(*store, *session_, *channel_, this);
        connect(journalWindow_, &JournalWindow::remindingChanged, this, [this](bool on) { setReminding(on); });
        journalWindow_->reload();
        // First shown over the middle of the main window.
        QRect frame = journalWindow_->frameGeometry();
        frame.moveCenter(frameGeometry().center());
        journalWindow_->move(frame.topLeft());
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

void MainWindow::remindIfOn()
{
    const QString path = JournalStore::defaultPath();
    if (journal_ || !QFileInfo::exists(path))
        return;
    if (JournalStore::peekOption(path, kRemindOption) == QStringLiteral("1"))
        setReminding(true);
}

void MainWindow::setReminding(bool on)
{
    if (!on) {
        delete reminder_;
        reminder_ = nullptr;
        if (notifier_) {
            notifier_->stop();
            notifier_->deleteLater();  // its check may be waiting for a reply
            notifier_ = nullptr;
        }
        return;
    }
    if (notifier_)
        return;
    JournalStore* store = journal();
    if (!store)
        return;
    notifier_ = new JournalNotifier(*store, {[this] { return session_->clientCode(); }, whenNoHandlerRuns},
                                    JournalNotifier::Timing(), this);
    reminder_ = new ReminderDisplay(journalLink_, this);
    reminder_->showStatus(notifier_->cash(), notifier_->lastCheck());
    connect(reminder_, &ReminderDisplay::opened, this, [this] { runHandler([this] { openJournalWindow(); }); });
    connect(notifier_, &JournalNotifier::checked, this, [this](const QString& news) {
        if (journalWindow_)
            journalWindow_->reload();
        if (!reminder_)
            return;
        reminder_->showStatus(notifier_->cash(), notifier_->lastCheck());
        reminder_->tell(news);
    });
    notifier_->start();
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
    // The regular check ends with the window: nothing stays behind it.
    setReminding(false);
    emit closed();
}

}  // namespace quorrin
