/*
 * Draws twelve months of rebates as pairs of bars, expected beside credited, under a heading and a
 * legend. setSavings() stores the figures and asks for a repaint; paintEvent() works out the whole
 * layout afresh from the widget's size and font, so no geometry is kept between paints. Amounts
 * are whole fen up to the point where they become pixel heights.
 */
#include "journalui/savingschart.h"

#include "journal/journalmatch.h"

#include <QPainter>

#include <algorithm>

namespace quorrin {
namespace {

const QColor kExpected(0x9c, 0xc3, 0xe6);
const QColor kCredited(0x3a, 0x9a, 0x4a);

// A round top for the scale: 1, 2 or 5 times a power of ten, in fen.
qint64 scaleTop(qint64 largest)
{
    // Tries 100, 200, 500, then 1000, 2000, 5000 and so on until one covers the largest amount:
    // 1250 fen gives 2000, and 0 gives 100. The result is never below 100, so dividing by the
    // scale never meets zero.
    qint64 step = 100;  // 1 yuan at least
    while (true) {
        for (const qint64 m : {1, 2, 5})
            if (step * m >= largest)
                return step * m;
        step *= 10;
    }
}

}  // namespace

SavingsChart::SavingsChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SavingsChart"));
    setAccessibleName(QStringLiteral("近12个月的返款"));
    // The figures of an empty journal, so that heading and tooltip have text before the first
    // setSavings() call.
    setSavings(savingsOfLastYear({}, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone()));
}

void SavingsChart::setSavings(const YearSavings& savings)
{
    savings_ = savings;
    // The painted heading is cut short in a narrow widget; the description and the tooltip carry
    // it whole.
    setAccessibleDescription(heading());
    setToolTip(heading());
    update();
}

QString SavingsChart::heading() const
{
    return QStringLiteral("近12个月：预计返款%1元，已记入%2元")
        .arg(yuanText(savings_.expectedFen), yuanText(savings_.creditedFen));
}

QSize SavingsChart::sizeHint() const
{
    return {280, 260};
}

QSize SavingsChart::minimumSizeHint() const
{
    return {220, 180};
}

void SavingsChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();

    // Heading, then the legend.
    p.setPen(palette().color(QPalette::Text));
    QRect top = rect().adjusted(6, 4, -6, 0);
    p.drawText(QRect(top.left(), top.top(), top.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(heading(), Qt::ElideRight, top.width()));
    int x = top.left();
    const int legendY = top.top() + line + 2;
    for (const auto& [colour, text] :
         {std::pair{kExpected, QStringLiteral("预计返款")}, std::pair{kCredited, QStringLiteral("已记入")}}) {
        p.fillRect(QRect(x, legendY + line / 4, line / 2, line / 2), colour);
        x += line / 2 + 4;
        p.drawText(QRect(x, legendY, fm.horizontalAdvance(text) + 2, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + 12;
    }

    // The bars: twelve slots under a scale with a round top.
    qint64 largest = 0;
    for (const MonthSavings& m : savings_.months)
        largest = std::max({largest, m.expectedFen, m.creditedFen});
    const qint64 scale = scaleTop(largest);
    const QString scaleText = yuanText(scale);
    // The plot starts to the right of the widest scale label, so a longer amount narrows the bars
    // instead of running into them.
    const int axisLeft = 6 + fm.horizontalAdvance(scaleText) + 4;
    const QRect plot(axisLeft, legendY + line + 8, width() - axisLeft - 6, height() - (legendY + line + 8) - line - 6);
    // In too small a widget the heading and legend stay and the bars are left out. The check for
    // no months also keeps the slot width below from dividing by zero.
    if (plot.width() < 24 || plot.height() < 16 || savings_.months.isEmpty())
        return;
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(0, plot.top() - line / 2, axisLeft - 4, line), Qt::AlignRight | Qt::AlignVCenter, scaleText);
    p.drawText(QRect(0, plot.bottom() - line / 2, axisLeft - 4, line), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("0"));

    const int count = static_cast<int>(savings_.months.size());
    const double slot = double(plot.width()) / count;
    // Margins of 0.14 on both sides and two bars of 0.36 fill a slot. With a slot of 20 pixels a
    // bar is 7 wide and the first starts 2 pixels in.
    const int bar = std::max(1, static_cast<int>(slot * 0.36));
    // With a scale of 2000 fen and a plot 150 pixels high, 1250 fen gives 93 pixels. An amount
    // worth less than one pixel gives 0 and is not drawn.
    const auto heightOf = [&](qint64 fen) { return static_cast<int>(double(fen) / double(scale) * plot.height()); };
    for (int i = 0; i < count; ++i) {
        const MonthSavings& m = savings_.months[i];
        const int left = plot.left() + static_cast<int>(i * slot + slot * 0.14);
        const int expected = heightOf(m.expectedFen);
        const int credited = heightOf(m.creditedFen);
        // The bar's lowest row is one above plot.bottom(), so it stands on the axis line without
        // covering it.
        if (expected > 0)
            p.fillRect(QRect(left, plot.bottom() - expected, bar, expected), kExpected);
        if (credited > 0)
            p.fillRect(QRect(left + bar, plot.bottom() - credited, bar, credited), kCredited);
        QString month = QStringLiteral("%1月").arg(m.month.month());
        // Drops the trailing 月 where the slot is narrow, leaving just the number.
        if (fm.horizontalAdvance(month) + 4 > slot)
            month.chop(1);
        p.drawText(QRect(plot.left() + static_cast<int>(i * slot), plot.bottom() + 2, static_cast<int>(slot), line),
                   Qt::AlignHCenter | Qt::AlignTop, month);
    }
}

}  // namespace quorrin
