#include "pages/purchasespage.h"

#include "journal/purchaselistpages.h"
#include "widgets/controls.h"
#include "platform/error.h"
#include "widgets/errorreport.h"
#include "widgets/listexport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

namespace quorrin {

namespace {
const QString kExportName = QStringLiteral("已购买的返款宝贝.csv");
// The label of a list with nothing in it, as at start.
const QString kEmptyLabel = QStringLiteral("共0条记录，第1页，共1页");
}  // namespace

PurchasesPage::PurchasesPage(Session& session, ServiceChannel& channel, QWidget* parent)
    : QWidget(parent), session_(session), channel_(channel)
{
    setObjectName(QStringLiteral("TabSheet2"));

    makeRedLabel(this, "Label11", 5, 8, 570, 13,
                 QStringLiteral("温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件"
                                "购买的可以返款的宝贝"));
    list_ = makeReportList(this, "ListView1", 2, 27, 588, 326,
                           {{QStringLiteral("宝贝名称"), 340},
                            {QStringLiteral("可返比例"), 80},
                            {QStringLiteral("可返现金"), 80},
                            {QStringLiteral("是否已返"), 60}});
    loadingNotice_ =
        makePanel(this, "Panel1", 137, 151, 320, 56, QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    pageLabel_ = makeLabel(this, "lblpageinfo", 7, 366, 138, 13, kEmptyLabel, windowFont());
    previousButton_ = makeButton(this, "btnprev", 294, 364, 75, 25, QStringLiteral("上一页"), windowFont());
    nextButton_ = makeButton(this, "btnnext", 407, 363, 75, 25, QStringLiteral("下一页"), windowFont());
    refreshButton_ = makeButton(this, "btnrefresh", 512, 363, 75, 25, QStringLiteral("刷新列表"), windowFont());
    exportButton_ = makeButton(this, "btnexport", 200, 363, 75, 25, QStringLiteral("导出"), windowFont());
    previousButton_->setEnabled(false);
    nextButton_->setEnabled(false);
    list_->setAccessibleName(QStringLiteral("查看已购买的返款宝贝"));

    connectHandler(previousButton_, &QPushButton::clicked, this, [this] { showPage(currentPage_ - 1); });
    connectHandler(nextButton_, &QPushButton::clicked, this, [this] { showPage(currentPage_ + 1); });
    connectHandler(refreshButton_, &QPushButton::clicked, this, [this] { refresh(); });
    connectHandler(exportButton_, &QPushButton::clicked, this, [this] { exportAllPages(); });
    addExportMenu(list_, kExportName, [this] { runHandler([this] { exportAllPages(); }); });
}

QList<QWidget*> PurchasesPage::keyboardOrder() const
{
    return {list_, previousButton_, nextButton_, refreshButton_, exportButton_};
}

void PurchasesPage::refresh()
{
    showPage(1);
}

void PurchasesPage::showPage(qint32 page)
{
    currentPage_ = page;
    load();
}

void PurchasesPage::load()
{
    loadingNotice_->show();
    list_->clear();

    // The address is built once the connection is open, so a page change
    // made during the connect wait is the page that is asked for.
    const ServiceAnswer answer = askService(this, [this] {
        return channel_.request(
            protocol::purchasePageRequest([this] { return session_.clientCode(); }, [this] { return currentPage_; }),
            ConnectionForm::OwnConnection);
    });
    if (answer.gone)
        return;
    if (!answer.text) {
        // The list is empty now: the label and the paging buttons say so,
        // rather than name a page that is not shown. The refresh button
        // loads page 1 again.
        loadingNotice_->hide();
        recordCount_ = 0;
        pageCount_ = 0;
        setCaption(pageLabel_, kEmptyLabel);
        previousButton_->setEnabled(false);
        nextButton_->setEnabled(false);
        return;
    }

    const protocol::PurchasePage page = protocol::parsePurchasePage(*answer.text, protocol::kMaxListRows);
    {
        // The rows go into the list in one step, far faster than one by one
        // for a long list; a short record still leaves the rows made so far
        // in it, its own included.
        QList<QTreeWidgetItem*> rows;
        rows.reserve(page.records.size() + 1);
        for (const protocol::PurchaseRecord& record : page.records)
            rows.append(new QTreeWidgetItem(
                QStringList{record.name, record.ratio, record.cash, protocol::flagText(record.paidBack)}));
        if (page.shortRecord && page.shortRecord->kept)
            rows.append(new QTreeWidgetItem(page.shortRecord->fields));
        list_->addTopLevelItems(rows);
    }
    // A short record escapes to the general error report, the notice still
    // over the list.
    if (page.shortRecord)
        throw AppError(page.shortRecord->error);
    loadingNotice_->hide();
    loaded_ = true;

    if (!page.recordCount)
        throw AppError(page.countError);
    recordCount_ = *page.recordCount;
    pageCount_ = protocol::pageCount(recordCount_);
    setCaption(pageLabel_,
               QStringLiteral("共%1条记录，第%2页，共%3页").arg(recordCount_).arg(currentPage_).arg(pageCount_));

    bool previous = true;
    bool next = true;
    if (pageCount_ == 1)
        previous = next = false;
    else if (currentPage_ == 1)
        previous = false;
    else if (currentPage_ == pageCount_)
        next = false;
    previousButton_->setEnabled(previous);
    nextButton_->setEnabled(next);
}

void PurchasesPage::exportAllPages()
{
    const QString path = askExportPath(this, kExportName);
    if (path.isEmpty())
        return;

    // Window-modal, so the list is not paged meanwhile; made on the heap,
    // since the window, and the box with it, may go during a page's wait.
    QPointer<QProgressDialog> progress =
        new QProgressDialog(QStringLiteral("正在读取已购买的返款宝贝…"), QStringLiteral("取消"), 0, 1, window());
    progress->setObjectName(QStringLiteral("ExportProgress"));
    progress->setWindowTitle(QStringLiteral("导出"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);

    // One client code for the whole list, as the export began with it.
    const QString code = session_.clientCode();
    bool gone = false;
    const PurchaseListPages pages(purchasePageReader(code, [this, &gone](const protocol::RequestAddress& address) {
        const ServiceAnswer answer = askService(
            this, [&] { return channel_.request(address, ConnectionForm::OwnConnection); }, FailureNotice::None);
        gone = answer.gone;
        return answer.text;
    }));
    QList<QStringList> rows;
    {
        QStringList captions;
        for (int c = 0; c < list_->columnCount(); ++c)
            captions.append(list_->headerItem()->text(c));
        rows.append(captions);
    }
    const PurchaseListPages::Outcome read =
        pages.readAll([&](qint32 page, qint32 pageCount, const protocol::PurchasePage& listPage) {
            for (const protocol::PurchaseRecord& record : listPage.records)
                rows.append({record.name, record.ratio, record.cash, protocol::flagText(record.paidBack)});
            if (!progress)
                return false;
            progress->setMaximum(pageCount);
            progress->setValue(page);
            progress->setLabelText(QStringLiteral("正在读取第%1页，共%2页…").arg(page).arg(pageCount));
            return !progress->wasCanceled();
        });
    if (gone)
        return;
    delete progress;

    const auto unfinished = [this](const QString& why) {
        messageBoxes().show(window(), QStringLiteral("导出未完成：%1，文件没有保存。").arg(why), texts::kPromptCaption,
                            BoxIcon::Warning);
    };
    switch (read.end) {
        case PurchaseListPages::End::RequestFailed:
            return unfinished(QStringLiteral("读取第%1页时网络连接失败").arg(read.page));
        case PurchaseListPages::End::Unreadable:
            return unfinished(QStringLiteral("第%1页无法读取").arg(read.page));
        case PurchaseListPages::End::Stopped:
            return;  // cancelled: nothing is written
        case PurchaseListPages::End::Complete:
            writeExport(path, rows, this);
            return;
    }
}

}  // namespace quorrin
