/*
 * Shows a list of labelled counts as a horizontal bar chart. The constructor builds the series,
 * its one bar set and the two axes once; setEntries afterwards only replaces their contents and
 * fits the value axis to the largest count. Colours and fonts are applied separately by
 * applyColors, at the end of construction and again on a palette or font change, so new data needs
 * no restyling. Category names and bar values correspond by position alone and must be filled in
 * the same order.
 */
#include "reading/DistributionChart.h"

#include "ui/AppTheme.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QEvent>
#include <QGraphicsLayout>
#include <QHorizontalBarSeries>
#include <QLinearGradient>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// An interval of 1, 2 or 5 times a power of ten that splits [0, top] into at most
// five steps.
qreal tickInterval(qreal top)
{
    // The lower bound of 1 keeps ticks on whole numbers, as counts are, and keeps the logarithm
    // defined when top is 0. For a top of 21.6, raw is 4.32 and the power is 1, so 1 and 2 are too
    // small and 5 is returned.
    const qreal raw = std::max<qreal>(top / 5, 1);
    const qreal power = std::pow(10, std::floor(std::log10(raw)));
    for (qreal factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    // Reached when raw lies above five times the power: 7 gives 10.
    return 10 * power;
}

} // namespace

DistributionChart::DistributionChart(QWidget *parent)
    : QChartView(parent), m_series(new QHorizontalBarSeries), m_bars(new QBarSet(u"数量"_s)),
      m_categories(new QBarCategoryAxis), m_values(new QValueAxis)
{
    setObjectName(u"distributionChart"_s);
    setFixedHeight(kHeight);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(u"background: transparent"_s);
    setFocusPolicy(Qt::NoFocus);

    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    m_series->append(m_bars); // the chart owns series, set and axes from here on
    m_series->setBarWidth(0.62);
    m_series->setLabelsVisible(true);
    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_series->setLabelsFormat(u"@value"_s);
    // Enough digits to write a large count out in full instead of in exponent form.
    m_series->setLabelsPrecision(18);
    chart->addSeries(m_series);
    // The axes have to belong to the chart before the series can be attached to them. Without the
    // attachment the bars would not follow the categories and the range set in setEntries.
    chart->addAxis(m_categories, Qt::AlignLeft);
    chart->addAxis(m_values, Qt::AlignBottom);
    m_series->attachAxis(m_categories);
    m_series->attachAxis(m_values);
    m_values->setLabelFormat(u"%d"_s);
    // Ticks are placed by distance, starting from the anchor at 0, so the interval from
    // tickInterval is used as it is. A fixed number of ticks would divide the range evenly
    // instead.
    m_values->setTickType(QValueAxis::TicksDynamic);
    m_values->setTickAnchor(0);
    m_values->setMinorTickCount(0);
    m_categories->setGridLineVisible(false);
    m_categories->setLineVisible(false);
    // The view starts with a chart of its own and lets it go on setChart().
    QChart *const initial = this->chart();
    setChart(chart);
    delete initial;
    applyColors();
}

QString DistributionChart::valueAxisTitle(BookStatistics::ChartMode mode)
{
    return mode == BookStatistics::ChartMode::Price ? u"图书数量"_s : u"藏书数量"_s;
}

QString DistributionChart::categoryText(const QString &name)
{
    const QString escaped = name.toHtmlEscaped();
    return escaped.isNull() ? u""_s : escaped;
}

void DistributionChart::setEntries(const QList<BookStatistics::RankingEntry> &entries,
                                   BookStatistics::ChartMode mode)
{
    // A horizontal bar chart draws its first category at the bottom: the entries go
    // in from the last so that the first one is on top.
    QStringList categories;
    QList<qreal> counts;
    qint64 largest = 0;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        categories.append(categoryText(it->name));
        counts.append(qreal(it->count));
        largest = std::max(largest, it->count);
    }
    m_series->setName(BookStatistics::chartModeTitle(mode));
    // The old values and names go first, as both appends add to what is there; otherwise a second
    // call would show the earlier entries as well.
    m_bars->remove(0, m_bars->count());
    m_categories->clear();
    m_categories->append(categories);
    m_bars->append(counts);

    // Room beyond the longest bar for its count.
    const qreal interval = tickInterval(qreal(largest) * 1.08);
    // Rounds the end of the axis up to a whole tick. For a largest count of 7, 7.56 gives an
    // interval of 2 and a top of 8. With no entries both are 1, which keeps the range from
    // shrinking to nothing.
    const qreal top = std::max<qreal>(interval, std::ceil(qreal(largest) * 1.08 / interval) * interval);
    m_values->setTickInterval(interval);
    m_values->setRange(0, top);
    m_values->setTitleText(valueAxisTitle(mode));
}

void DistributionChart::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    // The label fonts are derived from the widget's font and the colours from the theme, and the
    // chart's parts hold copies of them, so both have to be set again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyColors();
}

void DistributionChart::applyColors()
{
    const QColor accent = AppTheme::button();
    QLinearGradient gradient(0, 0, 0, 1);
    // The gradient's coordinates from 0 to 1 then span each bar's own box, so the full blend shows
    // at any bar thickness.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, accent.lighter(118));
    gradient.setColorAt(1, accent);
    m_bars->setBrush(gradient);
    m_bars->setPen(Qt::NoPen);
    m_bars->setLabelColor(AppTheme::text());
    m_bars->setLabelFont(AppTheme::font(font(), AppTheme::kCaption));

    const QFont labels = AppTheme::font(font(), AppTheme::kCaption);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_categories), static_cast<QAbstractAxis *>(m_values)}) {
        axis->setLabelsColor(AppTheme::secondaryText());
        axis->setLabelsFont(labels);
        axis->setLinePenColor(AppTheme::border());
        axis->setGridLineColor(AppTheme::border());
    }
    // Must follow the loop, which gives both axes the smaller, paler labels; the category names
    // then get the main text colour and body size.
    m_categories->setLabelsColor(AppTheme::text());
    m_categories->setLabelsFont(AppTheme::font(font(), AppTheme::kBody));
    m_values->setTitleBrush(AppTheme::secondaryText());
    m_values->setTitleFont(AppTheme::font(font(), AppTheme::kCaption, QFont::DemiBold));
}
