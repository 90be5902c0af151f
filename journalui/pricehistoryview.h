#pragma once

#include "journal/pricealerts.h"
#include "journal/pricehistory.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace quorrin {

class JournalStore;
class LookupKeeper;

// The items of the price history, newest reading first: the name, the last
// price after the rebate, the lowest seen, a chart of the readings, the
// watch and the time of the last reading.
class PriceHistoryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kNameColumn, kLatestColumn, kLowestColumn, kChartColumn, kWatchColumn, kTimeColumn, kColumnCount };

    explicit PriceHistoryModel(QObject* parent = nullptr);

    void setItems(QList<PricedItem> items, const QList<WatchedItem>& watched);
    const QList<PricedItem>& items() const { return items_; }
    // The watch of an item; null when it is not watched.
    const WatchedItem* watchOf(const QString& itemId) const;
    // An item's days for its chart (made once, when first drawn).
    const QList<DayPrice>& daysOf(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<PricedItem> items_;
    QHash<QString, WatchedItem> watched_;
    mutable QHash<int, QList<DayPrice>> days_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

// Draws an item's chart in its cell: a line through the prices of days in
// a row, nothing across a day without a reading, a dot for a day alone.
class PriceChartDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit PriceChartDelegate(const PriceHistoryModel& model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Rows tall enough for a chart to show its ups and downs.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const PriceHistoryModel& model_;
};

// The journal window's page of the price history: the list above, and
// below it the watch of the selected item with its target, the switch that
// keeps the lookups' prices, and "清除价格记录". Nothing here sends; a
// watched item is looked up by the regular check.
class PriceHistoryView final : public QWidget {
    Q_OBJECT

public:
    explicit PriceHistoryView(JournalStore& store, QWidget* parent = nullptr);

    // Reads the price history and the watches again and shows them.
    void reload();
    // The keeper whose writes show here, and which is waited for before
    // clearing; may be null.
    void setKeeper(LookupKeeper* keeper);
    const PriceHistoryModel& model() const { return model_; }

signals:
    // The user asked to look an item up again: its address, for the first
    // page's field.
    void lookUpAgain(const QString& itemAddress);

private:
    const PricedItem* selectedItem() const;
    void showSelection();
    void setWatched(bool on);
    void setTarget();
    void setKeeping(bool on);
    void clearHistory();
    void showProblem(const QString& text);

    JournalStore& store_;
    QPointer<LookupKeeper> keeper_;  // it may go before the window
    PriceHistoryModel model_;
    QTreeView* list_ = nullptr;
    QCheckBox* watchCheck_ = nullptr;
    QLineEdit* target_ = nullptr;
    QCheckBox* keepOption_ = nullptr;
    QPushButton* lookUpButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace quorrin
