#pragma once

#include "core/Cancellation.h"
#include "reading/BookStatistics.h"
#include "ui/PageToolbar.h"

#include <QList>
#include <QPointer>
#include <array>
#include <QString>
#include <QWidget>

class AppState;
class DistributionChart;
class MetricCard;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSettings;
class QStackedWidget;
class RankingList;
class StatisticsSection;

// The statistics destination: five figure cards, the distribution of the books by
// author, publisher, price band or year (a bar chart, or a ranked list when the
// settings say "text"), and the share of books read. Every figure comes from one
// snapshot of AppState's book list, made again only when the list changes. The page
// asks for the list when it is shown while the list is empty; a failed load is
// AppState's banner.
class StatisticsView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    using ChartMode = BookStatistics::ChartMode;

    StatisticsView(AppState *appState, QSettings *defaults, ChartMode chartMode = ChartMode::Author,
                   QWidget *parent = nullptr);
    ~StatisticsView() override;

    ChartMode chartMode() const { return m_chartMode; }
    void setChartMode(ChartMode mode);
    // The stored "statisticsDisplayMode" as the page last read it.
    QString displayMode() const { return m_displayMode; }
    bool showsText() const;

    const BookStatistics::Snapshot &snapshot() const { return m_snapshot; }
    // How many snapshots the page has made (one per book list it has seen).
    int snapshotCount() const { return m_snapshotCount; }

    // The page's parts, for tests.
    MetricCard *card(const QString &title) const;
    StatisticsSection *distributionSection() const { return m_distribution; }
    StatisticsSection *progressSection() const { return m_progress; }
    QButtonGroup *modeGroup() const { return m_modes; }
    QAbstractButton *modeButton(ChartMode mode) const;
    DistributionChart *chart() const { return m_chart; }
    RankingList *rankingList() const { return m_list; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QLabel *readLabel() const { return m_readLabel; }
    QLabel *unreadLabel() const { return m_unreadLabel; }
    // The "暂无藏书统计数据" placeholder, shown while the list is empty.
    QWidget *emptyProgress() const { return m_emptyProgress; }
    // The page's title in the window toolbar.
    QLabel *titleLabel() const { return m_title; }
    QList<QWidget *> toolbarWidgets() override;
    // Columns of the first (0) or second (1) row of figure cards now.
    int cardColumns(int row) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Canvas;
    class ModeButton;

    QWidget *makeDistributionContent();
    QWidget *makeProgressContent();
    void loadIfEmpty();
    void rebuildSnapshot();
    void readDisplayMode();
    void showFigures();
    void arrangeCards();
    void showDistribution();
    void showProgress();
    void applyStyle();

    AppState *m_appState;
    QSettings *m_defaults;
    ChartMode m_chartMode;
    QString m_displayMode;
    BookStatistics::Snapshot m_snapshot;
    int m_snapshotCount = 0;
    CancellationToken m_load;

    static constexpr int kPageMargin = 28;
    static constexpr int kCardSpacing = 16;
    // The cards of one row of the page: m_cards[first, first + count) in a grid of
    // `columns` columns.
    struct CardRow {
        QGridLayout *grid = nullptr;
        int first = 0;
        int count = 0;
        int columns = 0;
    };

    QScrollArea *m_scroll = nullptr;
    QPointer<QLabel> m_title;
    PageToolbarRow m_toolbarRow;
    QList<MetricCard *> m_cards;
    std::array<CardRow, 2> m_cardRows;
    StatisticsSection *m_distribution = nullptr;
    StatisticsSection *m_progress = nullptr;
    QLabel *m_modeLabel = nullptr;
    QButtonGroup *m_modes = nullptr;
    DistributionChart *m_chart = nullptr;
    RankingList *m_list = nullptr;
    QStackedWidget *m_progressPages = nullptr;
    QWidget *m_progressColumn = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_readLabel = nullptr;
    QLabel *m_unreadLabel = nullptr;
    QWidget *m_emptyProgress = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
};
