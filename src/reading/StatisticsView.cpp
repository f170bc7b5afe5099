/*
 * Builds the statistics page and keeps it in step with AppState's book list and the stored display
 * mode. A booksChanged signal makes rebuildSnapshot compute one snapshot, and the cards, the
 * distribution and the progress block are filled from it, so their figures agree. A new chart mode
 * or display mode only refills the distribution from the snapshot already held. The constructor
 * has to create the widgets before it styles and fills them, because those steps use the members
 * without null checks. Showing the page with an empty list starts a load, and hiding the page
 * cancels it.
 */
#include "reading/StatisticsView.h"

#include "core/Async.h"
#include "reading/DistributionChart.h"
#include "reading/MetricCard.h"
#include "reading/RankingList.h"
#include "reading/StatisticsDisplayMode.h"
#include "reading/StatisticsSection.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/HoverCard.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using BookStatistics::ChartMode;

// The scrolled column: the page's background, and the shadows of its cards behind them.
class StatisticsView::Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The fill has to come first, or it would cover the shadows. They are painted on the
        // canvas because a card cannot draw outside its own rectangle.
        painter.fillRect(rect(), AppTheme::background());
        HoverCard::paintShadows(painter, this);
    }
};

// One segment of "展示维度": checkable, one of a group; the chosen one on a tinted
// capsule in the accent colour.
class StatisticsView::ModeButton : public QAbstractButton {
public:
    ModeButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setAccessibleName(title);
        // A mouse click does not give the button focus, so the focus ring appears for keyboard
        // users and not after a click.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The title is measured in the button's own font but painted DemiBold when chosen, so the
        // 28 extra pixels cover that growth as well as the padding. A title 52 wide gives a button
        // 80 wide.
        return {metrics.horizontalAdvance(text()) + 28, 28};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of one pixel keeps the smooth edge inside the widget. At a height of 28 the
        // shape is 26 high, and the radius of 13 makes its ends half circles.
        const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isChecked()) {
            QPainterPath capsule;
            capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
            painter.fillPath(capsule, AppTheme::withOpacity(AppTheme::button(), 0.14));
        }
        painter.setPen(isChecked() ? AppTheme::button() : AppTheme::secondaryText());
        QFont face = font();
        face.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(face);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus())
            FocusRing::paint(painter, shape, shape.height() / 2);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // click() takes the same path as the mouse, so the group emits idClicked and the page
        // changes its mode. Other keys, Space among them, keep the base class's handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

namespace {

struct CardSpec {
    QString title;
    QString symbol;
    bool emphasis;
};

// The order counts: the constructor makes the cards in this order and the rows pick them by index,
// 0 to 2 for the first and 3 to 4 for the second. The titles are also the keys showFigures looks
// cards up by, so a title changed here must be changed there too.
const QList<CardSpec> &cardSpecs()
{
    static const QList<CardSpec> specs{
        {u"藏书"_s, u"books.vertical"_s, true},  {u"已读"_s, u"checkmark.circle"_s, true},
        {u"累计阅读"_s, u"timer"_s, true},        {u"作家"_s, u"person.2"_s, false},
        {u"总定价"_s, u"yensign.circle"_s, false},
    };
    return specs;
}

QString count(qint64 number, const QString &unit)
{
    return u"%1 %2"_s.arg(number).arg(unit);
}

} // namespace

StatisticsView::StatisticsView(AppState *appState, QSettings *defaults, ChartMode chartMode, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_defaults(defaults), m_chartMode(chartMode)
{
    setObjectName(u"statisticsView"_s);
    setWindowTitle(u"藏书统计"_s);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *canvas = new Canvas;
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    column->setSpacing(24);

    const QList<CardSpec> &specs = cardSpecs();
    for (const CardSpec &card : specs)
        m_cards.append(new MetricCard(card.title, card.symbol, card.emphasis, canvas));
    // The grids start empty and each row's `columns` starts at 0. The first arrangeCards therefore
    // finds a difference for both rows and places the cards, which until then are in no layout.
    for (CardRow &row : m_cardRows) {
        row.grid = new QGridLayout;
        row.grid->setHorizontalSpacing(kCardSpacing);
        row.grid->setVerticalSpacing(kCardSpacing);
        column->addLayout(row.grid);
    }
    m_cardRows[0].first = 0;
    m_cardRows[0].count = 3;
    m_cardRows[1].first = 3;
    m_cardRows[1].count = 2;

    m_distribution = new StatisticsSection(u"藏书分布"_s, u"chart.bar.xaxis"_s, makeDistributionContent(), canvas);
    column->addWidget(m_distribution);
    m_progress = new StatisticsSection(u"阅读进度"_s, u"checkmark.circle"_s, makeProgressContent(), canvas);
    column->addWidget(m_progress);
    column->addStretch(1);
    // The canvas was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(canvas);
    m_scroll = scroll;
    // The viewport is watched rather than the page, because a vertical scroll bar that comes or
    // goes changes the width left for the cards without resizing the page.
    scroll->viewport()->installEventFilter(this);

    connect(m_appState, &AppState::booksChanged, this, &StatisticsView::rebuildSnapshot);
    connect(StatisticsDisplayMode::notifier(), &StatisticsDisplayMode::changed, this, &StatisticsView::readDisplayMode);

    // Read before the first rebuild, since showDistribution chooses between list and chart by it.
    m_displayMode = StatisticsDisplayMode::stored(m_defaults);
    applyStyle();
    rebuildSnapshot();
}

StatisticsView::~StatisticsView()
{
    m_load.cancel();
}

QList<QWidget *> StatisticsView::toolbarWidgets()
{
    // A fresh row every time: the shell deletes a row it takes away.
    PageToolbarLayout row(u"statisticsToolbarItems"_s, windowTitle());
    // Held in a QPointer, so titleLabel() gives null instead of a dangling pointer once the label
    // is deleted with its row.
    m_title = row.title();
    m_toolbarRow.reset(row.row());
    return m_toolbarRow.widgets();
}

// Puts the chart and the list in the same column; showDistribution decides which of the two is
// visible.
QWidget *StatisticsView::makeDistributionContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *modes = new QHBoxLayout;
    modes->setSpacing(4);
    m_modeLabel = makePlainLabel(u"展示维度"_s, content);
    modes->addWidget(m_modeLabel);
    modes->addSpacing(8);
    m_modes = new QButtonGroup(content);
    m_modes->setExclusive(true);
    for (ChartMode mode : BookStatistics::allChartModes()) {
        auto *button = new ModeButton(BookStatistics::chartModeTitle(mode), content);
        button->setChecked(mode == m_chartMode);
        // The enum value is the button's id. modeButton finds the button by it, and the idClicked
        // handler turns it back into a mode.
        m_modes->addButton(button, int(mode));
        modes->addWidget(button);
    }
    modes->addStretch(1);
    // idClicked comes from clicks only, not from setChecked, so setChartMode can check a button
    // without being called again.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setChartMode(ChartMode(id)); });
    column->addLayout(modes);

    m_chart = new DistributionChart(content);
    column->addWidget(m_chart);
    m_list = new RankingList(content);
    column->addWidget(m_list);
    return content;
}

// Makes two pages, the bar with its counts and the placeholder for an empty list. The stack takes
// ownership of both when they are added, and showProgress picks the one to show.
QWidget *StatisticsView::makeProgressContent()
{
    m_progressPages = new QStackedWidget;

    m_progressColumn = new QWidget;
    auto *column = new QVBoxLayout(m_progressColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_progressBar = new QProgressBar(m_progressColumn);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(8);
    m_progressBar->setAccessibleName(u"阅读进度"_s);
    column->addWidget(m_progressBar);
    auto *counts = new QHBoxLayout;
    m_readLabel = makePlainLabel(QString(), m_progressColumn);
    m_unreadLabel = makePlainLabel(QString(), m_progressColumn);
    counts->addWidget(m_readLabel);
    counts->addStretch(1);
    counts->addWidget(m_unreadLabel);
    column->addLayout(counts);
    m_progressPages->addWidget(m_progressColumn);

    m_emptyProgress = new QWidget;
    m_emptyProgress->setObjectName(u"emptyProgress"_s);
    auto *empty = new QVBoxLayout(m_emptyProgress);
    empty->setContentsMargins(0, 16, 0, 16);
    empty->setSpacing(10);
    m_emptyIcon = new QLabel(m_emptyProgress);
    m_emptyIcon->setAlignment(Qt::AlignHCenter);
    m_emptyTitle = makePlainLabel(u"暂无藏书统计数据"_s, m_emptyProgress);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(m_emptyIcon);
    empty->addWidget(m_emptyTitle);
    m_progressPages->addWidget(m_emptyProgress);
    return m_progressPages;
}

void StatisticsView::setChartMode(ChartMode mode)
{
    // Needed when code calls this: checking the button makes the exclusive group uncheck the old
    // one. After a click the button is already checked, so only the mode below is still to change.
    if (QAbstractButton *button = modeButton(mode); button && !button->isChecked())
        button->setChecked(true);
    if (mode == m_chartMode)
        return;
    m_chartMode = mode;
    showDistribution();
}

bool StatisticsView::showsText() const
{
    return StatisticsDisplayMode::showsText(m_displayMode);
}

// Gives null for a title that no card has; showFigures relies on its five titles being in
// cardSpecs.
MetricCard *StatisticsView::card(const QString &title) const
{
    for (MetricCard *card : m_cards) {
        if (card->title() == title)
            return card;
    }
    return nullptr;
}

QAbstractButton *StatisticsView::modeButton(ChartMode mode) const
{
    return m_modes->button(int(mode));
}

void StatisticsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock is no new appearance of the page.
    if (!event->spontaneous())
        loadIfEmpty();
}

void StatisticsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window sends a spontaneous hide, which leaves the load running; leaving the
    // page cancels it.
    if (!event->spontaneous())
        m_load.cancel();
}

void StatisticsView::loadIfEmpty()
{
    if (!m_appState->books().isEmpty())
        return;
    // An earlier load is cancelled before a new one starts. The fresh token matters because
    // hideEvent may have cancelled the old one, and the new load must not begin with that.
    m_load.cancel();
    m_load = CancellationToken();
    // AppState runs the load and publishes the list (or its banner); the page only
    // follows booksChanged.
    settle(m_appState->loadBooks(std::nullopt, m_load));
}

void StatisticsView::rebuildSnapshot()
{
    m_snapshot = BookStatistics::snapshot(m_appState->books());
    // The constructor's own rebuild counts too, so the count is 1 before any booksChanged arrives.
    ++m_snapshotCount;
    showFigures();
    showDistribution();
    showProgress();
}

// Takes the mode from the settings again and does nothing if it is the same text as before. The
// snapshot does not depend on the mode, so it is not made again.
void StatisticsView::readDisplayMode()
{
    const QString mode = StatisticsDisplayMode::stored(m_defaults);
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    showDistribution();
}

// The row is used as an index without a check, so it must be 0 or 1.
int StatisticsView::cardColumns(int row) const
{
    return m_cardRows[size_t(row)].columns;
}

void StatisticsView::arrangeCards()
{
    // A row of cards wraps to fewer columns when the pane cannot give each card the
    // width of its whole figure; one column at the least.
    const int available = m_scroll->viewport()->width() - 2 * kPageMargin;
    for (CardRow &row : m_cardRows) {
        int needed = 0;
        for (int i = 0; i < row.count; ++i)
            needed = std::max(needed, m_cards[row.first + i]->minimumSizeHint().width());
        int columns = row.count;
        // Columns need their widths plus the gaps between them. With three cards of 200, three
        // columns need 3 * 200 + 2 * 16 = 632. A viewport of 660 leaves 660 - 56 = 604, so the row
        // drops to two columns, which need 416.
        while (columns > 1 && columns * needed + (columns - 1) * kCardSpacing > available)
            --columns;
        // Most steps of a resize change no column count, and the grid is then left alone.
        if (columns == row.columns)
            continue;
        row.columns = columns;
        // All cards leave their cells before any is put back, so no new cell is still taken by a
        // card of the old arrangement.
        for (int i = 0; i < row.count; ++i)
            row.grid->removeWidget(m_cards[row.first + i]);
        // With two columns, the third card (i = 2) goes to row 1, column 0.
        for (int i = 0; i < row.count; ++i)
            row.grid->addWidget(m_cards[row.first + i], i / columns, i % columns);
        // Runs over the row's card count, not just the columns in use, because a grid layout
        // remembers the settings of columns it no longer fills. Going from three to two, column 2
        // must lose its stretch and minimum width or it would still take space.
        for (int c = 0; c < row.count; ++c) {
            row.grid->setColumnStretch(c, c < columns ? 1 : 0);
            row.grid->setColumnMinimumWidth(c, c < columns ? 10 : 0);
        }
    }
}

bool StatisticsView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        arrangeCards();
    // The event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void StatisticsView::showFigures()
{
    card(u"藏书"_s)->setValue(count(m_snapshot.bookCount, u"本"_s));
    card(u"已读"_s)->setValue(count(m_snapshot.readCount, u"本"_s));
    card(u"累计阅读"_s)->setValue(m_snapshot.readingDuration);
    card(u"作家"_s)->setValue(count(m_snapshot.authorCount, u"位"_s));
    card(u"总定价"_s)->setValue(m_snapshot.totalPriceText);
    // A card's minimum width depends on its figure, so new values can make a row wrap or unwrap
    // without any resize.
    arrangeCards();
}

void StatisticsView::showDistribution()
{
    const QList<BookStatistics::RankingEntry> &entries = m_snapshot.chartData(m_chartMode);
    const bool text = showsText();
    // Only the shown form is filled; the other one is filled when it is shown.
    if (text)
        m_list->setEntries(entries);
    else
        m_chart->setEntries(entries, m_chartMode);
    m_list->setVisible(text);
    m_chart->setVisible(!text);
}

void StatisticsView::showProgress()
{
    const bool empty = m_snapshot.bookCount == 0;
    m_progressPages->setCurrentWidget(empty ? m_emptyProgress : m_progressColumn);
    // The range is set before the value, because QProgressBar ignores a value outside its current
    // range. The floor of 1 matters for an empty list: a range of 0 to 0 would turn the bar into a
    // busy indicator. With 40 books and 10 read the bar is a quarter full.
    m_progressBar->setRange(0, int(std::max<qsizetype>(m_snapshot.bookCount, 1)));
    m_progressBar->setValue(int(m_snapshot.readCount));
    m_readLabel->setText(u"已读 %1 本"_s.arg(m_snapshot.readCount));
    m_unreadLabel->setText(u"未读 %1 本"_s.arg(m_snapshot.unreadCount));
}

void StatisticsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyStyle changes the children's fonts and palettes, not the page's own, so it does not
    // bring itself back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

// Colours and fonts are copied into the widgets from the theme's present values, so this has to
// run again whenever the palette or the font changes.
void StatisticsView::applyStyle()
{
    m_modeLabel->setFont(AppTheme::font(font(), AppTheme::kBody));
    setLabelColor(m_modeLabel, AppTheme::secondaryText());
    for (QAbstractButton *button : m_modes->buttons())
        button->setFont(AppTheme::font(font(), AppTheme::kBody));

    const QFont callout = AppTheme::font(font(), AppTheme::kCallout);
    for (QLabel *label : {m_readLabel, m_unreadLabel}) {
        label->setFont(callout);
        setLabelColor(label, AppTheme::secondaryText());
    }
    QPalette bar = m_progressBar->palette();
    bar.setColor(QPalette::Highlight, AppTheme::button());
    // Base and Window get the same tint, so the track looks alike whichever of the two roles the
    // style paints it with.
    bar.setColor(QPalette::Base, AppTheme::withOpacity(AppTheme::secondaryText(), 0.18));
    bar.setColor(QPalette::Window, AppTheme::withOpacity(AppTheme::secondaryText(), 0.18));
    m_progressBar->setPalette(bar);

    // The colour and the pixel ratio are fixed in the pixmap when it is drawn, so a palette change
    // needs a new one.
    m_emptyIcon->setPixmap(Symbols::pixmap(u"chart.bar"_s, 40, AppTheme::secondaryText(), devicePixelRatioF()));
    m_emptyTitle->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::DemiBold));
    setLabelColor(m_emptyTitle, AppTheme::secondaryText());
}
