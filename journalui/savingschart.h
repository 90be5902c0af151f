#pragma once

#include "journal/monthlysavings.h"

#include <QWidget>

namespace quorrin {

// A bar chart of the journal's last twelve months: for each month its
// expected rebates and, beside them, the credited ones, with the year's
// totals above. It only draws what savingsOfLastYear() worked out; drawn
// with QPainter, so it needs nothing beyond Qt's widgets.
class SavingsChart final : public QWidget {
    Q_OBJECT

public:
    explicit SavingsChart(QWidget* parent = nullptr);

    void setSavings(const YearSavings& savings);
    const YearSavings& savings() const { return savings_; }
    // The year's totals as the chart's heading says them.
    QString heading() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    YearSavings savings_;
};

}  // namespace quorrin
