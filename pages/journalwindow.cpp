/*
 * Shows the journal's entries with their statuses and totals, and checks them against the
 * service's list of rebate records. reload() copies the store's entries into entries_, and row i
 * of the list shows entries_[i]; selection, status updates and claims all rest on that order. A
 * check reads every page first, then matches, writes the changed statuses to the store and only
 * then to entries_, so a check that is cancelled or fails changes no status here. While it waits
 * for a page the window can be closed or go away, which cancelAsked_ and a local flag in check()
 * handle.
 */
#include "pages/journalwindow.h"

#include "channel/address.h"
#include "channel/servicechannel.h"
#include "journal/journalmatch.h"
#include "journal/journalstore.h"
#include "journal/purchaselistpages.h"
#include "widgets/browser.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/listexport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "session/session.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorrin {
namespace {

// Entries keep UTC; they show in the user's zone as "yyyy-MM-dd HH:mm:ss".
// Every zone's offset, and every change of it, falls on a quarter hour, so
// the offset is looked up once per UTC quarter hour: a window of ten
// thousand entries would otherwise spend most of its time in the zone's
// rules.
QString localTime(const QDateTime& utc)
{
    // Zone and cache both last as long as the process, so the cached offsets belong to this one
    // zone.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    static QHash<qint64, int> offsets;  // seconds east of UTC, by UTC quarter hour
    // 08:07:30 and 08:14:59 UTC both fall in the quarter that starts at 08:00:00 and share one
    // lookup.
    const qint64 quarter = utc.toSecsSinceEpoch() / 900;
    auto offset = offsets.constFind(quarter);
    if (offset == offsets.constEnd())
        offset = offsets.insert(quarter, zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::UTC)));
    // The shifted value still counts as UTC, only its clock reads local: 00:30 with an offset of
    // 28800 seconds reads 08:30. It is good for text, not for further time arithmetic.
    return utc.addSecs(*offset).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QPushButton* journalButton(const char* name, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// What a claim needs, one detail a line, ready to paste into the feedback
// form.
QString claimText(const JournalEntry& entry)
{
    // One arg() call with all eight values fills the markers in a single pass. Chained calls would
    // take the "%2" in a percent-encoded link, such as "%2F", for a marker and damage the link.
    return QStringLiteral(
               "购买时间：%1\n宝贝名称：%2\n宝贝地址：%3\n宝贝价格：%4\n可返：%5\n预计返款：%6\n"
               "返款链接：%7\n客户端编号：%8\n")
        .arg(localTime(entry.time), entry.name, entry.itemAddress, entry.price, entry.ratio, entry.saving, entry.link,
             entry.clientCode);
}

}  // namespace

// Builds the widgets and their connections but reads nothing; the list stays empty until reload()
// is called.
JournalWindow::JournalWindow(JournalStore& store, Session& session, ServiceChannel& channel, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), session_(session), channel_(channel)
{
    setObjectName(QStringLiteral("frmjournal"));
    setWindowTitle(QStringLiteral("购买记录"));
    setFont(windowFont(12));
    resize(660, 440);

    auto* note = new QLabel(QStringLiteral("通过本软件的返款链接购买的宝贝都记在这里。记录只保存在本机，从不发送。"));
    note->setObjectName(QStringLiteral("JournalNote"));
    note->setTextFormat(Qt::PlainText);

    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("JournalList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("宝贝"), QStringLiteral("价格"),
                            QStringLiteral("预计返款"), QStringLiteral("状态")});
    const int widths[] = {140, 250, 75, 75, 80};
    for (int i = 0; i < 5; ++i)
        list_->setColumnWidth(i, widths[i]);
    list_->header()->setStretchLastSection(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAccessibleName(QStringLiteral("购买记录列表"));

    auto* daysCaption = new QLabel(QStringLiteral("逾期天数："));
    daysCaption->setObjectName(QStringLiteral("OverdueCaption"));
    overdueDays_ = new QSpinBox;
    overdueDays_->setObjectName(QStringLiteral("OverdueDays"));
    overdueDays_->setRange(1, 365);
    overdueDays_->setValue(kDefaultOverdueDays);
    overdueDays_->setSuffix(QStringLiteral(" 天"));
    daysCaption->setBuddy(overdueDays_);
    overdueDays_->setAccessibleName(QStringLiteral("逾期天数"));
    checkStatus_ = new QLabel;
    checkStatus_->setObjectName(QStringLiteral("CheckStatus"));
    checkStatus_->setTextFormat(Qt::PlainText);

    checkButton_ = journalButton("CheckButton", QStringLiteral("核对返款"));
    cancelButton_ = journalButton("CancelButton", QStringLiteral("取消"));
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("CheckProgress"));
    // A range of 0 to 0 would make the bar show a busy animation, so an idle bar uses 0 to 1.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v/%m 页"));
    progress_->setTextVisible(false);  // until a check counts its pages
    claimButton_ = journalButton("ClaimButton", QStringLiteral("申请补记"));
    claimButton_->setToolTip(QStringLiteral("复制这条逾期记录的详情，并打开问题反馈页"));
    exportButton_ = journalButton("ExportButton", QStringLiteral("导出"));
    clearButton_ = journalButton("ClearButton", QStringLiteral("清除记录"));

    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("JournalTotals"));
    totals_->setTextFormat(Qt::PlainText);

    auto* days = new QHBoxLayout;
    days->addWidget(daysCaption);
    days->addWidget(overdueDays_);
    days->addStretch();
    days->addWidget(checkStatus_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(progress_, 1);
    buttons->addSpacing(12);
    buttons->addWidget(claimButton_);
    buttons->addWidget(exportButton_);
    buttons->addWidget(clearButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(list_, 1);
    layout->addLayout(days);
    layout->addLayout(buttons);
    layout->addWidget(totals_);
    // The tab order is set after the layouts have put the widgets into this window, since
    // setTabOrder() needs both widgets in the same window.
    setTabOrder(list_, overdueDays_);
    setTabOrder(overdueDays_, checkButton_);
    setTabOrder(checkButton_, cancelButton_);
    setTabOrder(cancelButton_, claimButton_);
    setTabOrder(claimButton_, exportButton_);
    setTabOrder(exportButton_, clearButton_);

    connectHandler(checkButton_, &QPushButton::clicked, this, [this] { check(); });
    // Cancelling only raises a flag. check() looks at it after each page it has read, so the page
    // being waited for is still finished.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAsked_ = true; });
    connectHandler(claimButton_, &QPushButton::clicked, this, [this] { claimSelected(); });
    connectHandler(exportButton_, &QPushButton::clicked, this,
                   [this] { exportListAsCsv(list_, this, QStringLiteral("购买记录.csv")); });
    connectHandler(clearButton_, &QPushButton::clicked, this, [this] { clearEntries(); });
    // Connected after the default value was set, so building the window does not trigger it.
    // Another number of days changes statuses and totals without reading the store.
    connect(overdueDays_, &QSpinBox::valueChanged, this, [this] { showStatuses(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { claimButton_->setEnabled(selectedOverdue() != nullptr); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showMenu(at); });
    showCheckIdle();
}

void JournalWindow::reload()
{
    // If the store can't be read, the entries and rows shown before stay as they are.
    const std::optional<QList<JournalEntry>> read = store_.entries();
    if (!read) {
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    entries_ = *read;
    showEntries();
}

void JournalWindow::showEntries()
{
    list_->clear();
    // One moment serves all rows and the totals, so an entry can't count as waiting in its row and
    // overdue in the sum.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int days = overdueDays_->value();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(entries_.size());
    for (const JournalEntry& entry : entries_)
        rows.append(new QTreeWidgetItem(QStringList{localTime(entry.time), entry.name, entry.price, entry.saving,
                                                    statusText(statusOf(entry, now, days))}));
    // The rows go in in one step, their statuses with them.
    list_->addTopLevelItems(rows);
    showTotals(now);
}

// Rewrites only the status column, which keeps the selection and scroll position that rebuilding
// the rows would lose.
void JournalWindow::showStatuses()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int days = overdueDays_->value();
    for (int i = 0; i < list_->topLevelItemCount() && i < entries_.size(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        const QString status = statusText(statusOf(entries_[i], now, days));
        // Column 4 is the status; rows whose text is unchanged are skipped to spare the list
        // needless updates.
        if (row->text(4) != status)
            row->setText(4, status);
    }
    showTotals(now);
}

void JournalWindow::showTotals(const QDateTime& now)
{
    const int days = overdueDays_->value();
    const JournalTotals totals = totalsOf(entries_, now, days);
    QString text = QStringLiteral("已记入：%1元　　等待记入：%2元　　逾期未记入：%3元")
                       .arg(yuanText(totals.creditedFen), yuanText(totals.waitingFen), yuanText(totals.overdueFen));
    // Entries whose amount can't be read are counted apart, so the user knows of them beside the
    // three sums.
    if (totals.unreadable > 0)
        text += QStringLiteral("　　（%1条的返款金额无法读取）").arg(totals.unreadable);
    totals_->setText(text);
    // A new number of days, a finished check or simply the passing of time can change whether the
    // selected entry is overdue, so the button is set again along with the totals.
    claimButton_->setEnabled(selectedOverdue() != nullptr);
}

// The pointer leads into entries_ and holds only until that list is next changed; use it at once
// and don't store it. Null means that nothing is selected or that the selected entry is not
// overdue.
const JournalEntry* JournalWindow::selectedOverdue() const
{
    // An item can be current without being selected, so both are tested.
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    const int row = list_->indexOfTopLevelItem(item);
    if (row < 0 || row >= entries_.size())
        return nullptr;
    const JournalEntry& entry = entries_[row];
    return statusOf(entry, QDateTime::currentDateTimeUtc(), overdueDays_->value()) == JournalStatus::Overdue ? &entry
                                                                                                             : nullptr;
}

// Leaves the status caption and the progress bar alone, so each way a check can end sets its own
// caption.
void JournalWindow::showCheckIdle()
{
    checkButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    clearButton_->setEnabled(true);
}

void JournalWindow::showCheckRunning()
{
    // Clears a cancel left from an earlier check or from closing the window, which would otherwise
    // stop this check after its first page.
    cancelAsked_ = false;
    checkButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    clearButton_->setEnabled(false);  // the entries being checked stay
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    setCaption(checkStatus_, QStringLiteral("正在核对返款…"));
}

void JournalWindow::check()
{
    showCheckRunning();
    // One client code for the whole list, as the check began with it.
    const QString code = session_.clientCode();
    bool gone = false;  // the window went away during a page's wait
    const PurchaseListPages pages([&](qint32 page) -> std::optional<protocol::PurchasePage> {
        const ServiceAnswer answer = askService(
            this,
            [&] {
                return channel_.request(protocol::purchasePageRequest(code, [page] { return page; }),
                                        ConnectionForm::OwnConnection);
            },
            FailureNotice::None);
        // The flag lives on check()'s stack, not in the window, so it can still be written when
        // the window went away during the wait.
        gone = answer.gone;
        if (!answer.text)
            return std::nullopt;
        // A failed request gives no page, while an answer that arrived is handed on as parsed;
        // readAll() reports the two problems as different ends.
        return protocol::parsePurchasePage(*answer.text, kMaxListRows);
    });
    QList<ListRecord> records;
    const PurchaseListPages::Outcome read =
        pages.readAll([&](qint32 page, qint32 pageCount, const protocol::PurchasePage& listPage) {
            // Records are gathered with their page number, and nothing is matched until the list
            // is complete.
            appendListRecords(listPage, page, records);
            progress_->setRange(0, pageCount);
            progress_->setValue(page);
            return !cancelAsked_;
        });
    // Must come before the switch, because everything after it uses the window's members.
    if (gone)
        return;
    switch (read.end) {
        case PurchaseListPages::End::RequestFailed:
            // The records read so far are dropped: matching against part of the list could miss a
            // record that stands on a later page.
            return showCheckUnfinished(QStringLiteral("读取返款记录第%1页时网络连接失败").arg(read.page));
        case PurchaseListPages::End::Unreadable:
            return showCheckUnfinished(QStringLiteral("返款记录第%1页无法读取").arg(read.page));
        case PurchaseListPages::End::Stopped:
            showCheckIdle();
            setCaption(checkStatus_, QStringLiteral("核对已取消，各条记录的状态保持不变。"));
            return;
        case PurchaseListPages::End::Complete:
            break;
    }

    // entries_ is used only now, after the last wait, so a reload() during the check is taken into
    // account. Only the statuses that differ go on to the store.
    const QList<JournalStatusUpdate> changed = changedStatuses(entries_, matchEntries(entries_, records, code));
    showCheckIdle();
    // The store is written before entries_. If that fails, the list goes on showing the old
    // statuses, as the caption says.
    if (!store_.setStatuses(changed)) {
        setCaption(checkStatus_, QStringLiteral("核对未完成，各条记录的状态保持不变。"));
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // Updates find their entry by id, not by row, and bring the page and row of the matching
    // record with them.
    for (const JournalStatusUpdate& update : changed)
        for (JournalEntry& entry : entries_)
            if (entry.id == update.entryId) {
                entry.credited = update.credited;
                entry.recordPage = update.recordPage;
                entry.recordRow = update.recordRow;
            }
    showStatuses();
    setCaption(checkStatus_,
               QStringLiteral("核对完成：共读取%1页、%2条返款记录。").arg(read.pageCount).arg(records.size()));
}

void JournalWindow::showCheckUnfinished(const QString& why)
{
    showCheckIdle();
    setCaption(checkStatus_, QStringLiteral("核对未完成，各条记录的状态保持不变。"));
    messageBoxes().show(this, QStringLiteral("核对未完成：%1，各条记录的状态保持不变。").arg(why),
                        texts::kPromptCaption, BoxIcon::Warning);
}

void JournalWindow::clearEntries()
{
    if (!messageBoxes().ask(this, QStringLiteral("确定要清除全部购买记录吗？清除后无法恢复。"),
                            QStringLiteral("清除记录")))
        return;
    // The store is cleared first; if that fails, the entries stay on show.
    if (!store_.clear()) {
        messageBoxes().show(this, store_.errorText(), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    entries_.clear();
    showEntries();
    setCaption(checkStatus_, QString());
}

void JournalWindow::claimSelected()
{
    // Looked up afresh, because the button's state may date from before the entry's status last
    // changed.
    const JournalEntry* entry = selectedOverdue();
    if (!entry)
        return;
    // The details are on the clipboard before the browser opens, ready to be pasted into the form
    // by the user.
    QGuiApplication::clipboard()->setText(claimText(*entry));
    setCaption(checkStatus_, QStringLiteral("这条记录的详情已复制，可粘贴到问题反馈中。"));
    openInBrowser(serviceRoot() + QStringLiteral("/ly.aspx"), this);
}

void JournalWindow::showMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("JournalMenu"));
    QAction* exportAction = menu.addAction(QStringLiteral("导出为CSV文件…"));
    QAction* claimAction = nullptr;
    if (selectedOverdue())
        claimAction = menu.addAction(QStringLiteral("复制详情并打开问题反馈页"));
    // exec() waits until the menu closes and gives null when the user dismisses it.
    QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
    // claimAction is null when no overdue entry is selected. Without the test of chosen,
    // dismissing the menu would then compare null with null and start a claim.
    if (chosen == exportAction)
        runHandler([this] { exportListAsCsv(list_, this, QStringLiteral("购买记录.csv")); });
    else if (chosen && chosen == claimAction)
        runHandler([this] { claimSelected(); });
}

void JournalWindow::closeEvent(QCloseEvent* event)
{
    // A check under way stops after the page it waits for.
    cancelAsked_ = true;
    event->accept();
}

}  // namespace quorrin
