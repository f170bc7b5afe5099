#pragma once

#include "reading/BookStatistics.h"

#include <QChartView>

class QBarCategoryAxis;
class QBarSet;
class QHorizontalBarSeries;
class QValueAxis;

// The distribution as horizontal bars: one bar per entry, the first entry on top,
// each with its count just beyond its end, the bars filled with a gradient of the
// accent colour.
class DistributionChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kHeight = 360;

    explicit DistributionChart(QWidget *parent = nullptr);

    void setEntries(const QList<BookStatistics::RankingEntry> &entries, BookStatistics::ChartMode mode);

    // "图书数量" in the price mode, "藏书数量" in the others.
    static QString valueAxisTitle(BookStatistics::ChartMode mode);
    // A label as the chart's axis shows it: Qt Charts reads axis labels as HTML, so
    // markup in a name is escaped to show as typed; an empty name stays an empty,
    // non-null category (the axis drops null ones).
    static QString categoryText(const QString &name);

    QHorizontalBarSeries *series() const { return m_series; }
    QBarSet *bars() const { return m_bars; }
    QBarCategoryAxis *categoryAxis() const { return m_categories; }
    QValueAxis *valueAxis() const { return m_values; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QHorizontalBarSeries *m_series;
    QBarSet *m_bars;
    QBarCategoryAxis *m_categories;
    QValueAxis *m_values;
};
