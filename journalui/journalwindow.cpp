/*
 * Shows the purchase journal in a window, and lets the user check it against the service's rebate
 * records, fill in orders, claim, export and clear. The store holds the data and the model shows a
 * copy: reload() reads the store into the model, while an edit or a check is written to the store
 * first and shown once that succeeded. The totals, the chart and the buttons are then worked out
 * again from the model by showTotals(). Dialogs and page requests wait inside their handlers,
 * during which the list may be read again or the window may go, so entries are found again by key
 * and the window's life is tested after the wait. The caller makes the first reload().
 */
#include "journalui/journalwindow.h"

#include "protocol/address.h"
#include "channel/servicechannel.h"
#include "journal/journalcsv.h"
#include "journal/journalmatch.h"
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "journal/shortfall.h"
#include "journalui/journalmodel.h"
#include "journalui/orderdialog.h"
#include "journalui/pricehistoryview.h"
#include "journal/monthlysavings.h"
#include "journalui/savingschart.h"
#include "journal/purchaselistpages.h"
#include "journal/regularcheck.h"
#include "widgets/browser.h"
#include "widgets/clipboard.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/listexport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "session/session.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeZone>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorrin {
namespace {

// The button has no parent yet; layOut() puts it in a layout, and the window owns it from then on.
QPushButton* journalButton(const char* name, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The details for a record that credited less than the saving shown at purchase, with the three
// amounts side by side. The first arg() call fills %1 to %9 and the second the one marker left,
// %10.
QString shortfallClaimText(const JournalEntry& entry, const Shortfall& shortfall)
{
    const QString missing = QStringLiteral("未填写");
    return QStringLiteral(
               "订单号：%1\n下单日期：%2\n打开返款链接时间：%3\n宝贝名称：%4\n宝贝地址：%5\n"
               "购买时显示可省：%6元\n实际记入返款：%7元\n少返：%8元\n返款链接：%9\n客户端编号：%10\n")
        .arg(entry.orderNumber.isEmpty() ? missing : entry.orderNumber,
             entry.orderDate.isValid() ? dayText(entry.orderDate) : missing, localTime(entry.time), entry.name,
             entry.itemAddress, yuanText(shortfall.shownFen), yuanText(shortfall.creditedFen),
             yuanText(shortfall.shortFen()), entry.link)
        .arg(entry.clientCode);
}

// What a claim needs, one detail a line, ready to paste into the feedback
// form; the order comes first, since a claim without it is turned down.
QString claimText(const JournalEntry& entry)
{
    // Stands in for an order number or date not filled in, so that the line stays and shows the
    // user what to add before sending.
    const QString missing = QStringLiteral("未填写");
    return QStringLiteral(
               "订单号：%1\n下单日期：%2\n购买时间：%3\n宝贝名称：%4\n宝贝地址：%5\n宝贝价格：%6\n可返：%7\n"
               "预计返款：%8\n返款链接：%9\n客户端编号：%10\n")
        .arg(entry.orderNumber.isEmpty() ? missing : entry.orderNumber,
             entry.orderDate.isValid() ? dayText(entry.orderDate) : missing, localTime(entry.time), entry.name,
             entry.itemAddress, entry.price, entry.ratio, entry.saving, entry.link)
        .arg(entry.clientCode);
}

// The order of the steps matters: the widgets are made before layOut() places them, and
// connectControls() comes after the kept overdue days are set, so that setting them does not write
// them back to the store. The list stays empty until reload().
JournalWindow::JournalWindow(JournalStore& store, Session& session, ServiceChannel& channel, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), session_(session), channel_(channel)
{
    setObjectName(QStringLiteral("frmjournal"));
    setWindowTitle(QStringLiteral("购买记录"));
    setFont(windowFont(12));

    auto* note = new QLabel(QStringLiteral("通过本软件的返款链接购买的宝贝都记在这里。记录只保存在本机，从不发送。"));
    note->setObjectName(QStringLiteral("JournalNote"));
    note->setTextFormat(Qt::PlainText);
    makeList();
    // Beside the list, the rebates of the last twelve months.
    chart_ = new SavingsChart;
    prices_ = new PriceHistoryView(store_);
    connect(prices_, &PriceHistoryView::lookUpAgain, this, &JournalWindow::lookUpAgain);

    auto* daysCaption = new QLabel(QStringLiteral("逾期天数："));
    daysCaption->setObjectName(QStringLiteral("OverdueCaption"));
    makeCheckControls();
    daysCaption->setBuddy(overdueDays_);
    layOut(note, daysCaption);
    connectControls();
    showCheckIdle();
}

void JournalWindow::makeList()
{
    model_ = new JournalModel(this);
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("JournalList"));
    // Has to come before connectControls(), since the selection model connected there is the one
    // that setModel() makes.
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The name takes what the other columns leave, so it is the widest and
    // grows with the window; the others fit the longest text they show.
    const QString longest[JournalModel::kColumnCount] = {
        QStringLiteral("2026-12-31 23:59:59"), QString(),
        QStringLiteral("1999.00元"),           QStringLiteral("99.95元"),
        QStringLiteral("逾期未记入"),          QStringLiteral("32014588660123456789"),
        QStringLiteral("2026-12-31"),          QStringLiteral("2026-12-31（已逾期99天）"),
        QStringLiteral("99.95元 少返 99.95元")};
    // The name's text is left empty above, so it gets no fixed width here and is stretched below.
    // The 14 pixels are room around the text.
    for (int i = 0; i < JournalModel::kColumnCount; ++i)
        if (!longest[i].isEmpty())
            list_->setColumnWidth(i, list_->fontMetrics().horizontalAdvance(longest[i]) + 14);
    // What the record credited shows beside the saving; hidden until a
    // check has read it, so that the list is as it always was till then.
    list_->header()->moveSection(JournalModel::kCreditedColumn, JournalModel::kSavingColumn + 1);
    // moveSection() goes by place on screen, which still equals the column number here, so place 8
    // moves to place 4, right after the saving. Hiding goes by column number, which the move does
    // not change.
    list_->setColumnHidden(JournalModel::kCreditedColumn, true);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(JournalModel::kNameColumn, QHeaderView::Stretch);
    list_->header()->setMinimumSectionSize(60);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAccessibleName(QStringLiteral("购买记录列表"));
}

void JournalWindow::makeCheckControls()
{
    overdueDays_ = new QSpinBox;
    overdueDays_->setObjectName(QStringLiteral("OverdueDays"));
    overdueDays_->setRange(1, 365);
    bool keptDays = false;
    const int keptValue = store_.option(kOverdueDaysOption).value_or(QString()).toInt(&keptDays);
    // The range is set before the value, so a kept number outside it is brought to the nearer end:
    // 400 becomes 365. An option that is missing or no number gives the default.
    overdueDays_->setValue(keptDays ? keptValue : kDefaultOverdueDays);
    overdueDays_->setSuffix(QStringLiteral(" 天"));
    overdueDays_->setAccessibleName(QStringLiteral("逾期天数"));
    // Off until the user turns it on; sends nothing until an offer is taken.
    clipboardOption_ = new QCheckBox(QStringLiteral("复制宝贝地址时提示返款"));
    clipboardOption_->setObjectName(QStringLiteral("ClipboardOption"));
    clipboardOption_->setToolTip(
        QStringLiteral("复制含有淘宝宝贝地址的文字时，在主窗口中提示查看返款；点击“查看返款”之前不发送任何内容"));
    regularCheckOption_ = new QCheckBox(QStringLiteral("定期核对并提醒"));
    regularCheckOption_->setObjectName(QStringLiteral("RegularCheckOption"));
    regularCheckOption_->setToolTip(
        QStringLiteral("本软件运行时每天核对一次返款和提现记录，有变化时提醒您；"
                       "只读取您的返款和提现记录，并查询您设了降价提醒的宝贝，不发送其他内容"));
    checkStatus_ = new QLabel;
    checkStatus_->setObjectName(QStringLiteral("CheckStatus"));
    checkStatus_->setTextFormat(Qt::PlainText);

    checkButton_ = journalButton("CheckButton", QStringLiteral("核对返款"));
    cancelButton_ = journalButton("CancelButton", QStringLiteral("取消"));
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("CheckProgress"));
    // One step with none done shows an empty bar; a range of 0 to 0 would show the moving busy bar
    // instead.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v/%m 页"));
    progress_->setTextVisible(false);  // until a check counts its pages
    orderButton_ = journalButton("OrderButton", QStringLiteral("填写订单号"));
    orderButton_->setToolTip(QStringLiteral("填写或粘贴这条记录在淘宝的订单号和下单日期"));
    claimButton_ = journalButton("ClaimButton", QStringLiteral("申请补记"));
    claimButton_->setToolTip(QStringLiteral("复制这条逾期或少返记录的详情，并打开问题反馈页"));
    exportButton_ = journalButton("ExportButton", QStringLiteral("导出"));
    clearButton_ = journalButton("ClearButton", QStringLiteral("清除记录"));

    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("JournalTotals"));
    totals_->setTextFormat(Qt::PlainText);
}

void JournalWindow::layOut(QLabel* note, QLabel* daysCaption)
{
    auto* days = new QHBoxLayout;
    days->addWidget(daysCaption);
    days->addWidget(overdueDays_);
    days->addSpacing(12);
    days->addWidget(clipboardOption_);
    days->addSpacing(12);
    days->addWidget(regularCheckOption_);
    days->addStretch();
    days->addWidget(checkStatus_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(progress_, 1);
    buttons->addSpacing(12);
    buttons->addWidget(orderButton_);
    buttons->addWidget(claimButton_);
    buttons->addWidget(exportButton_);
    buttons->addWidget(clearButton_);
    // Made on the window, this layout gives the window ownership of the widgets and rows added to
    // it, which were made without a parent.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    // The purchases with their chart, and the price history beside them.
    auto* purchases = new QWidget;
    auto* listAndChart = new QHBoxLayout(purchases);
    listAndChart->setContentsMargins(0, 0, 0, 0);
    listAndChart->addWidget(list_, 1);
    listAndChart->addWidget(chart_);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("JournalTabs"));
    tabs_->addTab(purchases, QStringLiteral("购买记录"));
    tabs_->addTab(prices_, QStringLiteral("价格记录"));
    layout->addWidget(tabs_, 1);
    layout->addLayout(days);
    layout->addLayout(buttons);
    layout->addWidget(totals_);
    // Wide enough for the chart and a name column wider than any other
    // (about twenty characters), never wider than the screen.
    int others = 0;
    for (int i = 0; i < JournalModel::kColumnCount; ++i)
        others += i == JournalModel::kNameColumn ? 0 : list_->columnWidth(i);
    // Room for twenty wide characters of the name, the chart, and 60 pixels for margins and the
    // scroll bar.
    const int wanted = others + fontMetrics().horizontalAdvance(u'宝') * 20 + chart_->sizeHint().width() + 60;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // If 1500 pixels are wanted and the screen has 1366 available, the window opens 1326 wide.
    // Without a screen the wanted width stands.
    resize(screen ? std::min(wanted, screen->availableGeometry().width() - 40) : wanted, 500);
    // Windows' platform gives item views, their headers and tab bars fonts
    // of their own, which would not follow the window's (under Wine a thin
    // serif face).
    for (auto* view : findChildren<QAbstractItemView*>())
        view->setFont(font());
    // findChildren() sees what is already under the window, so both loops must come after the
    // layouts and tabs have taken their widgets in.
    for (auto* bar : findChildren<QTabBar*>())
        bar->setFont(font());
    // Each call links two neighbours, the second being the first of the next call. To put a
    // control in between, change both calls around it.
    setTabOrder(list_, overdueDays_);
    setTabOrder(overdueDays_, clipboardOption_);
    setTabOrder(clipboardOption_, regularCheckOption_);
    setTabOrder(regularCheckOption_, checkButton_);
    setTabOrder(checkButton_, cancelButton_);
    setTabOrder(cancelButton_, orderButton_);
    setTabOrder(orderButton_, claimButton_);
    setTabOrder(claimButton_, exportButton_);
    setTabOrder(exportButton_, clearButton_);
}

void JournalWindow::connectControls()
{
    connectHandler(checkButton_, &QPushButton::clicked, this, [this] { check(); });
    // Just leaves word: check() looks at the flag after each page, so the page being waited for
    // still comes in first.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAsked_ = true; });
    connectHandler(orderButton_, &QPushButton::clicked, this, [this] { editSelectedOrder(); });
    connectHandler(claimButton_, &QPushButton::clicked, this, [this] { claimSelected(); });
    connectHandler(exportButton_, &QPushButton::clicked, this, [this] { exportJournal(); });
    connectHandler(clearButton_, &QPushButton::clicked, this, [this] { clearEntries(); });
    connect(overdueDays_, &QSpinBox::valueChanged, this, [this](int value) {
        // Kept for the next run; a failure to keep it changes nothing now.
        store_.setOption(kOverdueDaysOption, QString::number(value));
        showStatuses();
    });
    // On clicked and not on toggled: showOptions() and the undoing of a failed change set the
    // boxes from code, which must not run these handlers and write the option again.
    connectHandler(clipboardOption_, &QCheckBox::clicked, this,
                   [this] { setClipboardOffer(clipboardOption_->isChecked()); });
    connectHandler(regularCheckOption_, &QCheckBox::clicked, this,
                   [this] { setRegularCheck(regularCheckOption_->isChecked()); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelectionButtons(); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showMenu(at); });
}

const QList<JournalEntry>& JournalWindow::entries() const
{
    // A reference to the model's own list, which changes with the next reload or edit; copy it to
    // keep a state.
    return model_->entries();
}

// Reads everything anew: entries, options and the price history. Besides the window itself,
// JournalFeature calls it after a purchase is recorded and after a regular check.
void JournalWindow::reload()
{
    const std::optional<QList<JournalEntry>> read = store_.entries();
    // A failed read is not an empty journal: the box tells why, and the list on show stays as it
    // was.
    if (!read) {
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    seenVersion_ = store_.dataVersion();
    showEntries(*read);
    showOptions();
    prices_->reload();
}

void JournalWindow::setLookupKeeper(LookupKeeper* keeper)
{
    prices_->setKeeper(keeper);
}

// Sets both boxes from the store, where an option never written counts as off. JournalFeature
// calls it too, when the user turns the clipboard offer off from its bar while this window exists.
void JournalWindow::showOptions()
{
    clipboardOption_->setChecked(store_.option(kClipboardOfferOption) == QLatin1String("1"));
    regularCheckOption_->setChecked(RegularCheck::option(store_, RegularCheck::kOnOption) == QLatin1String("1"));
}

void JournalWindow::setClipboardOffer(bool on)
{
    if (!store_.setOption(kClipboardOfferOption, on ? QStringLiteral("1") : QStringLiteral("0"))) {
        // The click has already changed the box, so it is put back to agree with what the store
        // still holds.
        clipboardOption_->setChecked(!on);
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
    }
}

bool JournalWindow::event(QEvent* event)
{
    // Another running client may have added to the journal meanwhile; the
    // store tells cheaply whether anything was written since. Not during a
    // check (its button is off then), which matches the entries it began with.
    if (event->type() == QEvent::WindowActivate && checkButton_->isEnabled() && store_.isOpen()) {
        const std::optional<qint64> version = store_.dataVersion();
        // A version that cannot be read is no sign of a change, so the list stays.
        if (version && version != seenVersion_)
            reload();
    }
    return QWidget::event(event);
}

void JournalWindow::showEntries(QList<JournalEntry> entries)
{
    // One moment serves the rows and the totals, so that an entry falling overdue just now cannot
    // be counted differently from what its row shows.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    model_->setEntries(std::move(entries), now, overdueDays_->value());
    showTotals(now);
}

// For changes that need no reading of the store: new overdue days, an order filled in, a finished
// check. It also moves the moment the statuses are seen at up to the present.
void JournalWindow::showStatuses()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    model_->showStatusesAt(now, overdueDays_->value());
    showTotals(now);
}

void JournalWindow::showTotals(const QDateTime& now)
{
    const int days = overdueDays_->value();
    const JournalTotals totals = totalsOf(model_->entries(), now, days);
    QString text = QStringLiteral("已记入：%1元　　等待记入：%2元　　逾期未记入：%3元")
                       .arg(yuanText(totals.creditedFen), yuanText(totals.waitingFen), yuanText(totals.overdueFen));
    // The shortfall and the unreadable amounts are mentioned just when there are some, so the
    // usual line stays at three sums.
    if (const qint64 shortFen = totalShortFen(model_->entries()); shortFen > 0)
        text += QStringLiteral("　　少返合计：%1元").arg(yuanText(shortFen));
    if (totals.unreadable > 0)
        text += QStringLiteral("　　（%1条的返款金额无法读取）").arg(totals.unreadable);
    // Decided at each showing, so the column comes up with the first credited cash a check brings
    // and goes again once the journal is cleared.
    list_->setColumnHidden(JournalModel::kCreditedColumn, !model_->hasCreditedCash());
    totals_->setText(text);
    chart_->setSavings(savingsOfLastYear(model_->entries(), now, QTimeZone::systemTimeZone()));
    // Last, because new entries, statuses or overdue days can change whether the selected row may
    // be claimed.
    showSelectionButtons();
}

void JournalWindow::showSelectionButtons()
{
    orderButton_->setEnabled(selectedEntry() != nullptr);
    claimButton_->setEnabled(selectedClaimable() != nullptr);
}

const JournalEntry* JournalWindow::selectedEntry() const
{
    const QModelIndex current = list_->currentIndex();
    // The current row can outlast its selection, so both are tested; otherwise the buttons would
    // act on a row that is not marked. The pointer returned is into the model and goes stale when
    // the entries are replaced.
    if (!current.isValid() || !list_->selectionModel()->isSelected(current.siblingAtColumn(0)))
        return nullptr;
    return model_->entryAt(current.row());
}

const JournalEntry* JournalWindow::selectedClaimable() const
{
    const JournalEntry* entry = selectedEntry();
    // A shortfall is asked for first, so a credited entry can be claimed too; failing that, the
    // entry has to be overdue.
    if (entry && shortfallOf(*entry))
        return entry;
    return selectedOverdue();
}

const JournalEntry* JournalWindow::selectedOverdue() const
{
    const JournalEntry* entry = selectedEntry();
    if (!entry)
        return nullptr;
    // Judged at the present moment, which may be later than the one the rows were last shown for.
    return statusOf(*entry, QDateTime::currentDateTimeUtc(), overdueDays_->value()) == JournalStatus::Overdue ? entry
                                                                                                              : nullptr;
}

void JournalWindow::setRegularCheck(bool on)
{
    // Stored before it is announced: if the store refuses, the box goes back and the signal is not
    // sent, so no regular check starts or ends on an option that was not kept.
    if (!store_.setOption(RegularCheck::kOnOption.name, on ? QStringLiteral("1") : QStringLiteral("0"))) {
        const QSignalBlocker quiet(regularCheckOption_);
        regularCheckOption_->setChecked(!on);
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // JournalFeature listens to this and starts or ends the regular check with its notice.
    emit regularCheckChanged(on);
}

void JournalWindow::editSelectedOrder()
{
    const JournalEntry* selected = selectedEntry();
    if (!selected)
        return;
    // Copied before the dialog opens: activating the window can reload the list during the wait,
    // after which `selected` would point at an entry that is gone.
    const qint64 id = selected->id;
    // Owned by the window, as the account dialogs are by theirs: the window
    // may go during the dialog's wait, and takes the dialog with it.
    const QPointer<JournalWindow> alive(this);
    QPointer<OrderDialog> dialog = new OrderDialog(*selected, localClock(selected->time).date(), this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Tested before any member is used, since after the wait the window itself may have been
    // deleted, and the dialog with it.
    if (!alive || !dialog)
        return;
    const QString number = dialog->number();
    // Without an order number there is no order, so clearing the number clears the date as well.
    const QDate date = number.isEmpty() ? QDate() : dialog->date();
    delete dialog;
    if (!accepted)
        return;
    if (!store_.setOrder(id, number, date)) {
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // Found by its key: the entries may have been read again meanwhile.
    model_->setOrder(id, number, date);
    // The new order date can change the status, and with it the totals and what may be claimed.
    showStatuses();
}

// The state between checks. The enabled check button is also what event() goes by to allow a
// reload, so each way out of a check on a living window has to come through here.
void JournalWindow::showCheckIdle()
{
    checkButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    clearButton_->setEnabled(true);
}

void JournalWindow::showCheckRunning()
{
    // Closing the window or cancelling an earlier check leaves the flag set, which would stop this
    // check after its first page.
    cancelAsked_ = false;
    checkButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    clearButton_->setEnabled(false);  // the entries being checked stay
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    setCaption(checkStatus_, QStringLiteral("正在核对返款…"));
}

// Reads the rebate list page by page, gathers its records, matches them with the entries and saves
// the statuses that changed. Until all pages are in, nothing is written, so a check that fails or
// is cancelled leaves the journal as it was.
void JournalWindow::check()
{
    showCheckRunning();
    // One client code for the whole list, as the check began with it.
    const QString code = session_.clientCode();
    bool gone = false;  // the window went away during a page's wait
    const PurchaseListPages pages(purchasePageReader(code, [this, &gone](const protocol::RequestAddress& address) {
        // No failure notice from here: the switch below tells the user, and can name the page. The
        // wait lets other events in, so the window may be closed or deleted meanwhile.
        const ServiceAnswer answer = askService(
            this, [&] { return channel_.request(address, ConnectionForm::OwnConnection); }, FailureNotice::None);
        gone = answer.gone;
        return answer.text;
    }));
    QList<ListRecord> records;
    const PurchaseListPages::Outcome read =
        pages.readAll([&](qint32 page, qint32 pageCount, const protocol::PurchasePage& listPage) {
            appendListRecords(listPage, page, records);
            progress_->setRange(0, pageCount);
            progress_->setValue(page);
            // Returning false ends the reading after the page just counted, with the outcome
            // Stopped.
            return !cancelAsked_;
        });
    // Must stay ahead of the switch: its cases use the window's members, which no longer exist
    // once the window has gone.
    if (gone)
        return;
    switch (read.end) {
        case PurchaseListPages::End::RequestFailed:
            return showCheckUnfinished(QStringLiteral("读取返款记录第%1页时网络连接失败").arg(read.page));
        case PurchaseListPages::End::Unreadable:
            return showCheckUnfinished(QStringLiteral("返款记录第%1页无法读取").arg(read.page));
        case PurchaseListPages::End::Stopped:
            // The records read so far are dropped; an entry missing from half a list would say
            // nothing about its status.
            showCheckIdle();
            setCaption(checkStatus_, QStringLiteral("核对已取消，各条记录的状态保持不变。"));
            return;
        case PurchaseListPages::End::Complete:
            break;
    }

    // The entries held by the code now, those of codes a login replaced included.
    const QList<JournalEntry>& entries = model_->entries();
    const std::optional<QList<CodeChange>> codeChanges = store_.codeChanges();
    const QList<JournalStatusUpdate> changed =
        codeChanges ? changedStatuses(entries, matchEntries(entries, records, code, *codeChanges))
                    : QList<JournalStatusUpdate>();
    // Before the store is written, so that the controls are usable again whether or not the saving
    // works.
    showCheckIdle();
    // Without the code changes the matching was skipped, and the test stops before writing its
    // empty result. Either failure ends in the same message, with the store's reason.
    if (!codeChanges || !store_.setStatuses(changed)) {
        setCaption(checkStatus_, QStringLiteral("核对未完成，各条记录的状态保持不变。"));
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // The store has the statuses by now, so the model shows nothing that was not kept.
    // showStatuses() then has the other rows drawn again too, since the median days to credit may
    // have moved.
    model_->setStatuses(changed, QDateTime::currentDateTimeUtc());
    showStatuses();
    setCaption(checkStatus_,
               QStringLiteral("核对完成：共读取%1页、%2条返款记录。").arg(read.pageCount).arg(records.size()));
}

// The common end of a check whose pages could not be read: the controls come back first, then the
// line and the box say that the statuses are unchanged, the box with the reason.
void JournalWindow::showCheckUnfinished(const QString& why)
{
    showCheckIdle();
    setCaption(checkStatus_, QStringLiteral("核对未完成，各条记录的状态保持不变。"));
    messageBoxes().show(this, QStringLiteral("核对未完成：%1，各条记录的状态保持不变。").arg(why),
                        texts::kPromptCaption, BoxIcon::Warning);
}

void JournalWindow::exportJournal()
{
    const QString path = askExportPath(this, QStringLiteral("购买记录.csv"));
    // No path means no file was chosen, and nothing is written.
    if (path.isEmpty())
        return;
    writeExport(path,
                journalCsvRows(model_->entries(), QDateTime::currentDateTimeUtc(), overdueDays_->value(),
                               QTimeZone::systemTimeZone()),
                this);
}

// Asks first, as the entries cannot be brought back. The button is off during a check, which still
// needs them.
void JournalWindow::clearEntries()
{
    if (!messageBoxes().ask(this, QStringLiteral("确定要清除全部购买记录吗？清除后无法恢复。"),
                            QStringLiteral("清除记录")))
        return;
    // The list is emptied just after the store has been; on failure it goes on showing the
    // entries.
    if (!store_.clear()) {
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // An empty list takes the same way as a full one, so totals, chart, the credited column and
    // the buttons are brought up to date with it.
    showEntries({});
    setCaption(checkStatus_, QString());
}

void JournalWindow::claimSelected()
{
    const JournalEntry* entry = selectedClaimable();
    // Asked again here, since the status may have changed between the enabling of the button and
    // the click.
    if (!entry)
        return;
    const std::optional<Shortfall> shortfall = shortfallOf(*entry);
    // A shortfall has its own text with the amounts; an overdue entry without one gets the general
    // claim. The copying comes before the browser opens, so the details are ready to paste there.
    copyToClipboard(shortfall ? shortfallClaimText(*entry, *shortfall) : claimText(*entry));
    setCaption(checkStatus_, QStringLiteral("这条记录的详情已复制，可粘贴到问题反馈中。"));
    // The box of no browser shows the page's address to open, and offers no
    // copy of it, which would take the details' place.
    openInBrowser(protocol::servicePageAddress(protocol::ServicePage::Feedback), this, {},
                  {QStringLiteral("这条记录的详情已复制到剪贴板，打开问题反馈页后粘贴即可。"), false});
}

void JournalWindow::showMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("JournalMenu"));
    QAction* exportAction = menu.addAction(QStringLiteral("导出为CSV文件…"));
    QAction* orderAction = nullptr;
    // The entry's actions are offered under the same conditions that enable their buttons; export
    // is there even without a selection.
    if (selectedEntry())
        orderAction = menu.addAction(QStringLiteral("填写订单号…"));
    QAction* claimAction = nullptr;
    if (selectedClaimable())
        claimAction = menu.addAction(QStringLiteral("复制详情并打开问题反馈页"));
    QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
    // A dismissed menu gives null, and an action not offered is null as well. The tests of
    // `chosen` below keep those two from being taken for a match; exportAction always exists and
    // needs none.
    if (chosen == exportAction)
        runHandler([this] { exportJournal(); });
    else if (chosen && chosen == orderAction)
        runHandler([this] { editSelectedOrder(); });
    else if (chosen && chosen == claimAction)
        runHandler([this] { claimSelected(); });
}

// The flag is cleared when the next check starts, so a window closed and shown again can check as
// before.
void JournalWindow::closeEvent(QCloseEvent* event)
{
    // A check under way stops after the page it waits for.
    cancelAsked_ = true;
    event->accept();
}

}  // namespace quorrin
