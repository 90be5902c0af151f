/*
 * Shows the prices kept from the user's lookups as a table with a small line chart in each row,
 * and lets the user watch an item for price drops. reload reads the readings and the watches from
 * the store and hands them to the model; the delegate draws each chart from the model's prices by
 * day. A change to a watch, or the clearing, is written to the store first and followed by a
 * reload, so the table shows what was kept. Items and watches are passed around as pointers into
 * the model, which the next reload makes invalid.
 */
#include "journalui/pricehistoryview.h"

#include "journal/journalmatch.h"
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "journal/regularcheck.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/messageboxes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorrin {
namespace {

QString yuan(qint64 fen)
{
    return yuanText(fen) + QStringLiteral("元");
}

// The chart's line, as the savings chart's credited bars.
const QColor kChartLine(200, 60, 40);

}  // namespace

PriceHistoryModel::PriceHistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces everything inside one model reset, so attached views drop their old indexes and
// selection. A caller that wants the selection back has to restore it, as the view's reload does.
void PriceHistoryModel::setItems(QList<PricedItem> items, const QList<WatchedItem>& watched)
{
    beginResetModel();
    items_ = std::move(items);
    watched_.clear();
    for (const WatchedItem& w : watched)
        watched_.insert(w.itemId, w);
    // The cache goes by row number, and row 0 may now be another item; a list left here would draw
    // that item with the old one's prices.
    days_.clear();
    endResetModel();
}

// Null when the item is not watched. The pointer leads into watched_ and must not be kept past the
// next setItems.
const WatchedItem* PriceHistoryModel::watchOf(const QString& itemId) const
{
    const auto found = watched_.constFind(itemId);
    return found == watched_.cend() ? nullptr : &*found;
}

// Works out a row's prices by day when first asked and keeps them, so repainting does not go
// through the readings again. The row is not checked here: it must be one the model has.
const QList<DayPrice>& PriceHistoryModel::daysOf(int row) const
{
    auto found = days_.constFind(row);
    if (found == days_.cend())
        found = days_.insert(row, dayPrices(items_[row].readings, zone_));
    return *found;
}

int PriceHistoryModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no row has children, which a tree view would otherwise ask for.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int PriceHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant PriceHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return QVariant();
    const PricedItem& item = items_[index.row()];
    const WatchedItem* watch = watchOf(item.itemId);
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
            case kNameColumn:
                return item.itemAddress;
            case kLatestColumn:
                return QStringLiteral("到手价 = 宝贝价格 %1 - 可省 %2")
                    .arg(yuan(item.latest().priceFen), yuan(item.latest().savingFen));
            case kLowestColumn:
                // The lowest price is optional. While it is missing the cell shows a dash, and
                // this tip says how many readings over how many days are needed.
                return item.lowestFen ? QStringLiteral("共%1次查询中的最低到手价").arg(item.readings.size())
                                      : QStringLiteral("至少%1次、前后相隔%2天以上的查询后才显示历史最低")
                                            .arg(kLowestMinReadings)
                                            .arg(kLowestMinDays);
            case kChartColumn:
                return QStringLiteral("每天最后一次查询的到手价；没有查询的日子不连线");
            default:
                return QVariant();
        }
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // The chart column has no case here, so its text is empty and the delegate draws on a bare
    // cell.
    switch (index.column()) {
        case kNameColumn:
            return item.name;
        case kLatestColumn:
            return yuan(item.latest().netFen());
        case kLowestColumn:
            return item.lowestFen ? yuan(*item.lowestFen) : QStringLiteral("—");
        case kWatchColumn:
            // Blank means not watched; a watch with a target shows the limit, and one without a
            // target shows only that it is on.
            if (!watch)
                return QString();
            return watch->targetFen ? QStringLiteral("≤%1").arg(yuan(*watch->targetFen)) : QStringLiteral("提醒");
        case kTimeColumn:
            // The zone is the one daysOf passes on to dayPrices, so the time shown and the chart's
            // days agree.
            return item.latest().time.toTimeZone(zone_).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        default:
            return QVariant();
    }
}

QVariant PriceHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The order must follow the column constants, as the section number is the index.
    const QString names[kColumnCount] = {QStringLiteral("宝贝"),     QStringLiteral("到手价"),
                                         QStringLiteral("历史最低"), QStringLiteral("价格走势"),
                                         QStringLiteral("降价提醒"), QStringLiteral("最近查询")};
    return section >= 0 && section < kColumnCount ? names[section] : QVariant();
}

PriceChartDelegate::PriceChartDelegate(const PriceHistoryModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{}

QSize PriceChartDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    // At least two lines of text high, to give the chart room: with a font height of 16 the row
    // gets 32 or more.
    return {text.width(), std::max(text.height(), option.fontMetrics.height() * 2)};
}

void PriceChartDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class paints the cell's background and selection first; the line goes on top.
    QStyledItemDelegate::paint(painter, option, index);
    // The view's row is used as the model's row, which holds while the list shows the model
    // directly; a sorting proxy between them would need its indexes mapped here.
    const QList<DayPrice>& days = model_.daysOf(index.row());
    if (days.isEmpty())
        return;
    // The margin keeps dots and line ends at the highest and lowest price inside the cell.
    const QRectF area = QRectF(option.rect).adjusted(6, 4, -6, -4);
    // Counts on the days being in ascending order, so that first and last are the ends of the time
    // axis.
    const qint64 span = days.constFirst().day.daysTo(days.constLast().day);
    const auto [low, high] = std::minmax_element(
        days.begin(), days.end(), [](const DayPrice& a, const DayPrice& b) { return a.netFen < b.netFen; });
    const qint64 range = high->netFen - low->netFen;
    const auto place = [&](const DayPrice& d) {
        // Places by calendar day, not by position in the list, so days without a lookup take up
        // width. For the 1st, 2nd and 11th the span is 10, and the second point lies a tenth of
        // the way across. A single day has span 0 and goes to the middle, which also avoids
        // dividing by zero.
        const qreal x = span == 0 ? area.center().x()
                                  : area.left() + area.width() * days.constFirst().day.daysTo(d.day) / qreal(span);
        // Painter coordinates grow downwards, so the lowest price is at the bottom. With 4000 and
        // 5000 fen as the extremes, 4500 lies halfway up. Equal prices have range 0 and are drawn
        // at mid-height.
        const qreal y =
            range == 0 ? area.center().y() : area.bottom() - area.height() * (d.netFen - low->netFen) / qreal(range);
        return QPointF(x, y);
    };
    // The view paints its other cells with this same painter, so pen, brush and hint are put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The chart's own colour might not stand out against the selection's background.
    const QColor line = option.state & QStyle::State_Selected ? option.palette.highlightedText().color() : kChartLine;
    painter->setPen(QPen(line, 1.5));
    painter->setBrush(line);
    // Each run is drawn by itself, so no line crosses the gap to the next one. first and last are
    // indexes into days, both included.
    for (const DayRun& run : dayRuns(days)) {
        // One day alone has no second point to draw a line to, so it becomes a dot.
        if (run.first == run.last) {
            painter->drawEllipse(place(days[run.first]), 1.8, 1.8);
            continue;
        }
        QPainterPath path(place(days[run.first]));
        for (qsizetype i = run.first + 1; i <= run.last; ++i)
            path.lineTo(place(days[i]));
        // strokePath draws the outline only; drawPath would also fill the shape with the brush
        // that is set for the dots.
        painter->strokePath(path, painter->pen());
    }
    painter->restore();
}

PriceHistoryView::PriceHistoryView(JournalStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("PriceHistory"));
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("PriceList"));
    list_->setModel(&model_);
    // The view does not take ownership of a delegate, so the list is given as its parent.
    list_->setItemDelegateForColumn(PriceHistoryModel::kChartColumn, new PriceChartDelegate(model_, list_));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAccessibleName(QStringLiteral("价格记录列表"));
    // Sample texts that set the column widths. An empty one marks a column sized in another way:
    // the name stretches and the chart has a fixed width.
    const QString longest[PriceHistoryModel::kColumnCount] = {
        QString(), QStringLiteral("1999.00元"),  QStringLiteral("1999.00元"),
        QString(), QStringLiteral("≤1999.00元"), QStringLiteral("2026-12-31 23:59")};
    for (int i = 0; i < PriceHistoryModel::kColumnCount; ++i)
        if (!longest[i].isEmpty())
            list_->setColumnWidth(i, list_->fontMetrics().horizontalAdvance(longest[i]) + 14);
    list_->setColumnWidth(PriceHistoryModel::kChartColumn, 160);
    // Otherwise the time column would share the spare width with the name.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(PriceHistoryModel::kNameColumn, QHeaderView::Stretch);

    watchCheck_ = new QCheckBox(QStringLiteral("降价提醒"));
    watchCheck_->setObjectName(QStringLiteral("WatchCheck"));
    watchCheck_->setToolTip(
        QStringLiteral("“定期核对并提醒”开启时，每天查询一次这件宝贝（与“看看能省多少钱”发送的相同），"
                       "到手价达到目标价或比历史最低再低1%以上时提醒您；最多%1件")
            .arg(kMaxWatchedItems));
    auto* targetCaption = new QLabel(QStringLiteral("目标到手价："));
    target_ = new QLineEdit;
    target_->setObjectName(QStringLiteral("WatchTarget"));
    target_->setPlaceholderText(QStringLiteral("不设"));
    target_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("99999.99")) + 16);
    targetCaption->setBuddy(target_);
    lookUpButton_ = new QPushButton(QStringLiteral("重新查询"));
    lookUpButton_->setObjectName(QStringLiteral("LookUpAgainButton"));
    lookUpButton_->setAutoDefault(false);
    lookUpButton_->setToolTip(QStringLiteral("把宝贝地址填入第一页；点击“看看能省多少钱”后才查询"));
    keepOption_ = new QCheckBox(QStringLiteral("保存查询价格"));
    keepOption_->setObjectName(QStringLiteral("PriceHistoryOption"));
    keepOption_->setToolTip(QStringLiteral("每次查到返款的宝贝都在本机记下时间、价格和可省金额，从不发送"));
    clearButton_ = new QPushButton(QStringLiteral("清除价格记录"));
    clearButton_->setObjectName(QStringLiteral("ClearPricesButton"));
    clearButton_->setAutoDefault(false);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("PriceStatus"));
    status_->setTextFormat(Qt::PlainText);

    auto* watchRow = new QHBoxLayout;
    watchRow->addWidget(watchCheck_);
    watchRow->addSpacing(12);
    watchRow->addWidget(targetCaption);
    watchRow->addWidget(target_);
    watchRow->addWidget(new QLabel(QStringLiteral("元")));
    watchRow->addStretch();
    watchRow->addWidget(lookUpButton_);
    auto* keepRow = new QHBoxLayout;
    keepRow->addWidget(keepOption_);
    keepRow->addSpacing(12);
    keepRow->addWidget(status_, 1);
    keepRow->addWidget(clearButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 1);
    layout->addLayout(watchRow);
    layout->addLayout(keepRow);

    // Must come after setModel, which gives the list a new selection model; a connection to an
    // earlier one would hear nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelection(); });
    connect(list_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit lookUpAgain(model_.items()[index.row()].itemAddress);
    });
    connect(lookUpButton_, &QPushButton::clicked, this, [this] {
        if (const PricedItem* item = selectedItem())
            emit lookUpAgain(item->itemAddress);
    });
    // clicked comes from the user only, unlike toggled. The setChecked calls in showSelection, and
    // those that undo a failed change, therefore write nothing to the store.
    connectHandler(watchCheck_, &QCheckBox::clicked, this, [this] { setWatched(watchCheck_->isChecked()); });
    // Comes on Return and also when the field loses focus, often with nothing changed; setTarget
    // drops those cases.
    connectHandler(target_, &QLineEdit::editingFinished, this, [this] { setTarget(); });
    connectHandler(keepOption_, &QCheckBox::clicked, this, [this] { setKeeping(keepOption_->isChecked()); });
    connectHandler(clearButton_, &QPushButton::clicked, this, [this] { clearHistory(); });
    // Nothing is read from the store yet: the table stays empty and its controls disabled until
    // reload is called.
    showSelection();
}

void PriceHistoryView::setKeeper(LookupKeeper* keeper)
{
    // Connecting the same keeper twice would reload twice for each lookup kept.
    if (keeper_ == keeper)
        return;
    // The former keeper may live on, and its writes must no longer reach this view.
    if (keeper_)
        disconnect(keeper_.data(), nullptr, this, nullptr);
    keeper_ = keeper;
    if (!keeper_)
        return;
    connect(keeper_, &LookupKeeper::kept, this, [this] { reload(); });
    connect(keeper_, &LookupKeeper::keepFailed, this, [this](const QString& text) { setCaption(status_, text); });
}

void PriceHistoryView::reload()
{
    // The id is copied because setItems below replaces the items that selectedItem points into.
    const QString selected = selectedItem() ? selectedItem()->itemId : QString();
    const std::optional<QList<PriceReading>> readings = store_.readings();
    const std::optional<QList<WatchedItem>> watched = store_.watchedItems();
    // Both reads must succeed before the model is touched; if either fails, the table stays as it
    // was and the caption says why.
    if (!readings || !watched) {
        setCaption(status_, store_.errorText());
        return;
    }
    model_.setItems(pricedItems(*readings), *watched);
    // Only a stored "0" turns keeping off; with another value the box is checked.
    keepOption_->setChecked(store_.option(kPriceHistoryOption) != QLatin1String("0"));
    // The item selected before stays so.
    for (int row = 0; row < model_.rowCount() && !selected.isEmpty(); ++row)
        if (model_.items()[row].itemId == selected) {
            // Found by id, since new readings may have moved the item to another row. If it is
            // gone, nothing is selected.
            list_->setCurrentIndex(model_.index(row, 0));
            break;
        }
    // Called directly because a model reset clears the selection without selectionChanged, and
    // because the watch may have changed while the selection did not.
    showSelection();
}

// Null without a selection. The pointer is good until the next setItems, so use it before calling
// reload.
const PricedItem* PriceHistoryView::selectedItem() const
{
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= model_.rowCount())
        return nullptr;
    return &model_.items()[rows.first().row()];
}

void PriceHistoryView::showSelection()
{
    const PricedItem* item = selectedItem();
    const WatchedItem* watch = item ? model_.watchOf(item->itemId) : nullptr;
    watchCheck_->setEnabled(item != nullptr);
    watchCheck_->setChecked(watch != nullptr);
    target_->setEnabled(item != nullptr);
    // Replaces what is in the field, so a target typed for an unwatched item is gone once another
    // item is selected.
    target_->setText(watch && watch->targetFen ? yuanText(*watch->targetFen) : QString());
    lookUpButton_->setEnabled(item != nullptr);
    // Clearing concerns the whole history, so it depends on there being rows and not on a
    // selection.
    clearButton_->setEnabled(model_.rowCount() > 0);
}

void PriceHistoryView::showProblem(const QString& text)
{
    messageBoxes().show(window(), text, texts::kPromptCaption, BoxIcon::Warning);
}

void PriceHistoryView::setWatched(bool on)
{
    const PricedItem* item = selectedItem();
    if (!item)
        return;
    bool done = false;
    if (on) {
        const std::optional<qint64> target = moneyFen(target_->text());
        // moneyFen gives no value for a text it can't read, and a blank field is allowed, so the
        // text itself tells the two apart.
        if (!target_->text().trimmed().isEmpty() && !target) {
            // The click has already checked the box; with no watch stored it has to go back.
            watchCheck_->setChecked(false);
            showProblem(QStringLiteral("目标到手价不正确，请填写金额，例如 9.90，或不填。"));
            return;
        }
        // Its alerts start from the readings kept now: only what comes
        // later is stepped, with those as what came before.
        WatchedItem watch{item->itemId, item->itemAddress, item->name, target, false, {}, item->latest().id};
        done = store_.watch(watch);
    } else {
        done = store_.unwatch(item->itemId);
    }
    if (!done) {
        // Back to the state before the click, whichever way it went.
        watchCheck_->setChecked(!on);
        showProblem(store_.errorText());
        return;
    }
    // item is invalid from here on.
    reload();
    // Watching looks the item up only with the regular check.
    if (on && RegularCheck::option(store_, RegularCheck::kOnOption) != QLatin1String("1"))
        setCaption(status_, QStringLiteral("降价提醒在开启“定期核对并提醒”后，每天查询一次。"));
}

void PriceHistoryView::setTarget()
{
    const PricedItem* item = selectedItem();
    const WatchedItem* watch = item ? model_.watchOf(item->itemId) : nullptr;
    if (!watch)
        return;  // taken when the watch is turned on
    const QString typed = target_->text().trimmed();
    const std::optional<qint64> target = moneyFen(typed);
    if (!typed.isEmpty() && !target) {
        showProblem(QStringLiteral("目标到手价不正确，请填写金额，例如 9.90，或不填。"));
        // Puts the kept target back, so the field does not show a value that is not in force.
        target_->setText(watch->targetFen ? yuanText(*watch->targetFen) : QString());
        return;
    }
    // A blank field removes the target but keeps the watch.
    const std::optional<qint64> wanted = typed.isEmpty() ? std::optional<qint64>() : target;
    // Leaving the field without a change must not clear targetTold below.
    if (wanted == watch->targetFen)
        return;
    // A copy, since watch points to the model's own record. The other fields go back to the store
    // as they were.
    WatchedItem changed = *watch;
    changed.targetFen = wanted;
    changed.targetTold = false;  // a new target is a new level
    // On failure the typed text stays in the field, so the user can try again.
    if (!store_.watch(changed)) {
        showProblem(store_.errorText());
        return;
    }
    reload();
}

void PriceHistoryView::setKeeping(bool on)
{
    // Stores the option and nothing else: the readings already kept stay on show.
    if (!store_.setOption(kPriceHistoryOption, on ? QStringLiteral("1") : QStringLiteral("0"))) {
        keepOption_->setChecked(!on);
        showProblem(store_.errorText());
    }
}

void PriceHistoryView::clearHistory()
{
    if (!messageBoxes().ask(window(),
                            QStringLiteral("确定要清除全部价格记录吗？所有降价提醒也将取消，清除后无法恢复。"),
                            QStringLiteral("清除价格记录")))
        return;
    // A lookup being written now would come back after the clearing.
    if (keeper_)
        keeper_->flush();
    // If this fails, the table is left as it was and still shows the history.
    if (!store_.clearPriceHistory()) {
        showProblem(store_.errorText());
        return;
    }
    reload();
    setCaption(status_, QStringLiteral("价格记录已清除。"));
}

}  // namespace quorrin
