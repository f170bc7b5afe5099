/*
 * Shows the category groups as a grid of cards, with type tabs in the toolbar, and opens a sheet
 * with a group's books on a click. CategoryGroups holds the state: tabs, buttons and the page's
 * appearing or leaving call into it, and its changed() signal brings the result back through
 * update(). That method fills the grid model, picks the visible page and sets the veil, refresh
 * button and tabs. The delegate paints from the model's groups and asks for the symbol at paint
 * time.
 */
#include "authors/CategoryView.h"

#include "authors/AuthorGrids.h"
#include "authors/CardPainting.h"
#include "authors/CategoryBooksView.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/PagePresence.h"
#include "ui/PageStates.h"
#include "ui/PillTabBar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- grid -------------------------------------------------------------------------------

void CategoryGridModel::setGroups(QList<CategoryGroup> groups)
{
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
}

int CategoryGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant CategoryGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_groups.size())
        return {};
    const CategoryGroup &group = m_groups.at(index.row());
    switch (role) {
    // Identifies a card by its group id; the grid's key role and the hover fade both use this
    // role.
    case KeyRole: return group.id;
    case Qt::AccessibleTextRole: return group.name;
    case Qt::AccessibleDescriptionRole: return CategoryGroupCard::countText(group.bookCount);
    case Qt::ToolTipRole: return QVariant();
    case Qt::WhatsThisRole: return u"查看该分类中的藏书"_s;
    default: return {};
    }
}

QString CategoryGroupCard::countText(qint64 bookCount)
{
    return u"%1 本"_s.arg(bookCount);
}

void CategoryGroupCard::paint(QPainter &painter, const QRectF &card, const CategoryGroup &group,
                              const QString &symbol, qreal progress, const QFont &base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Half a pixel of inset puts the outline's path on pixel centres: a left edge at 10 moves to
    // 10.5.
    HoverCard::paintOutline(painter, card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, progress);

    const QRectF tile(card.left() + kPadding, card.center().y() - kTileSide / 2.0, kTileSide, kTileSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::button(), 0.12));
    painter.drawRoundedRect(tile, 12, 12);
    constexpr int kSymbol = 22;
    CardPainting::drawSymbol(painter, symbol, tile.center() - QPointF(kSymbol / 2.0, kSymbol / 2.0), kSymbol,
                             AppTheme::button());

    constexpr int kChevron = 14;
    const qreal left = tile.right() + 14;
    // Keeps the chevron and a gap free on the right, 14 + 14 = 28 besides the padding, so long
    // names are cut before it.
    const qreal right = card.right() - kPadding - kChevron - 14;
    const qreal width = std::max<qreal>(0, right - left);
    const QFont nameFont = AppTheme::font(base, AppTheme::kHeadline, QFont::DemiBold);
    const QFont countFont = AppTheme::font(base, AppTheme::kSubheadline);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF countMetrics(countFont);
    const qreal block = nameMetrics.height() + 3 + countMetrics.height();
    // Name, a gap of 3 and count are centred as one block; drawText takes baselines, so each line
    // adds its ascent. With heights 20 and 17 the block is 40 and starts 20 above the centre.
    const qreal top = card.center().y() - block / 2;
    painter.setFont(nameFont);
    painter.setPen(AppTheme::text());
    painter.drawText(QPointF(left, top + nameMetrics.ascent()),
                     nameMetrics.elidedText(group.name, Qt::ElideRight, width));
    painter.setFont(countFont);
    painter.setPen(AppTheme::secondaryText());
    painter.drawText(QPointF(left, top + nameMetrics.height() + 3 + countMetrics.ascent()),
                     countMetrics.elidedText(countText(group.bookCount), Qt::ElideRight, width));

    CardPainting::drawSymbol(painter, u"chevron.right"_s,
                             QPointF(card.right() - kPadding - kChevron, card.center().y() - kChevron / 2.0), kChevron,
                             AppTheme::secondaryText());
    painter.restore();
}

CategoryGridDelegate::CategoryGridDelegate(LazyCardGrid *grid, const CategoryGridModel *model,
                                           std::function<QString()> symbol)
    : CardGridDelegate(grid),
      m_model(model),
      m_symbol(std::move(symbol)),
      m_fade(new CardHoverFade(grid, CategoryGridModel::KeyRole))
{
}

void CategoryGridDelegate::paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    // The shadow moves up by the same progress as the card in paintCard(); at 0.5 both are half a
    // pixel higher. Shifting one alone would part them.
    const qreal progress = m_fade->progress(index);
    paintFadingShadow(painter, QRectF(card.rect).translated(0, -progress), CategoryGroupCard::kRadius, progress);
}

void CategoryGridDelegate::paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    if (index.row() >= m_model->groups().size())
        return;
    const qreal progress = m_fade->progress(index);
    CategoryGroupCard::paint(painter, QRectF(card.rect).translated(0, -progress), m_model->groups().at(index.row()),
                             m_symbol(), progress, grid()->font());
}

CardGridMetrics categoryGridMetrics()
{
    CardGridMetrics metrics;
    metrics.columns = CardGridColumns::adaptive(220);
    metrics.cardHeight = CategoryGroupCard::kHeight;
    metrics.gap = 16;
    metrics.margin = 28;
    return metrics;
}

// ---- page -------------------------------------------------------------------------------

CategoryView::CategoryView(AppState *appState, OpenBook openBook, QWidget *parent)
    : QWidget(parent),
      m_appState(appState),
      m_openBook(std::move(openBook)),
      m_groups(new CategoryGroups(appState, this)),
      m_presence(new PagePresence(this))
{
    setObjectName(u"categoryView"_s);
    setWindowTitle(u"藏书分类"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_main = new QStackedWidget(this);
    m_loading = new LoadingPanel(u"正在加载藏书分类…"_s, m_main);
    m_failure = new ContentUnavailable(u"wifi.exclamationmark"_s, u"藏书分类加载失败"_s, QString(), m_main);
    m_reload = m_failure->addAction(u"重新加载"_s, u"arrow.clockwise"_s);
    m_empty = new ContentUnavailable(u"square.grid.2x2"_s, u"暂无藏书分类"_s, QString(), m_main);
    m_grid = new LazyCardGrid(categoryGridMetrics(), m_main);
    m_grid->setObjectName(u"categoryGrid"_s);
    m_model = new CategoryGridModel(this);
    m_grid->setModel(m_model);
    m_grid->setKeyRole(CategoryGridModel::KeyRole);
    // The symbol is passed as a function, not a value, because it changes when groups of another
    // type land.
    m_grid->setItemDelegate(
        new CategoryGridDelegate(m_grid, m_model, [groups = m_groups] { return groups->symbol(); }));
    // The casts give the braced list one element type; a range-for cannot deduce it from mixed
    // pointer types.
    for (QWidget *panel : {static_cast<QWidget *>(m_loading), static_cast<QWidget *>(m_failure),
                           static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_grid)})
        m_main->addWidget(panel);
    column->addWidget(m_main);
    m_veil = new RefreshVeil(m_grid, this, u"正在加载藏书分类…"_s);

    // Buttons start loads that nothing cancels.
    connect(m_reload, &QAbstractButton::clicked, this, [this] { settle(m_groups->load()); });
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_model->groups().size())
            openGroup(m_model->groups().at(index.row()));
    });
    connect(m_groups, &CategoryGroups::changed, this, &CategoryView::update);
    connect(m_presence, &PagePresence::appeared, m_groups, &CategoryGroups::appear);
    connect(m_presence, &PagePresence::disappeared, m_groups, &CategoryGroups::disappear);
    // Nothing has loaded yet, so content() is Empty and the empty panel is in front until a load
    // starts.
    update();
}

CategoryView::~CategoryView()
{
    // m_groups is a child and outlives this body, since QObject deletes children later; its type
    // load is cancelled while the page's members still exist.
    m_groups->disappear();
}

QList<QWidget *> CategoryView::toolbarWidgets()
{
    // A fresh row every time: the shell deletes a row it takes away.
    PageToolbarLayout row(u"categoryToolbarItems"_s, windowTitle());
    QWidget *items = row.row();
    QStringList titles;
    for (CategoryType type : CategoryTypes::all())
        titles.append(CategoryTypes::title(type));
    m_tabs = new PillTabBar(titles, u"藏书分类方式"_s, false, items);
    m_tabs->setObjectName(u"categoryTypes"_s);
    m_tabs->setSelectedIndex(int(CategoryTypes::all().indexOf(m_groups->type())));
    m_refresh = new RefreshButton(u"刷新"_s, u"正在加载"_s, items);
    m_refresh->setObjectName(u"refreshCategories"_s);
    // The button is new and has missed earlier changed() signals, so it takes the current state
    // here.
    m_refresh->setLoading(m_groups->isLoading());
    row.addCentred(m_tabs);
    row.addControl(m_refresh);
    // The lambdas capture m_groups, not the view, and use it as context, so the connections end
    // with it.
    connect(m_tabs, &PillTabBar::activated, m_groups, [groups = m_groups](int index) {
        if (index >= 0 && index < CategoryTypes::all().size())
            groups->setType(CategoryTypes::all().at(index));
    });
    connect(m_refresh, &QAbstractButton::clicked, m_groups, [groups = m_groups] { settle(groups->load()); });
    m_toolbar.reset(items);
    return {items};
}

// The new sheet copies the group, so a model reset while it is open does not affect it. open()
// returns at once, and the sheet deletes itself on closing, so the returned pointer must not be
// used beyond that.
QWidget *CategoryView::openGroup(const CategoryGroup &group)
{
    auto *sheet = new CategoryBooksView(m_appState, group, m_groups->sheetType(), m_openBook, window());
    sheet->open();
    return sheet;
}

QWidget *CategoryView::currentContent() const
{
    return m_main->currentWidget();
}

// Runs on each changed() and hides QWidget::update(), so a plain update() in this class does not
// ask for a repaint. The model is reset only when an id, name, count or the number of groups
// differs; a refresh that brings the same groups leaves it alone.
void CategoryView::update()
{
    using Content = CategoryGroups::Content;
    const QList<CategoryGroup> &groups = m_groups->groups();
    bool same = groups.size() == m_model->groups().size();
    // The flag is tested before the index, so lists of different sizes are not compared element by
    // element and at(i) stays in range.
    for (qsizetype i = 0; same && i < groups.size(); ++i)
        same = groups.at(i).id == m_model->groups().at(i).id && groups.at(i).name == m_model->groups().at(i).name
               && groups.at(i).bookCount == m_model->groups().at(i).bookCount;
    if (!same)
        m_model->setGroups(groups);
    else
        m_grid->viewport()->update(); // the symbol may follow another grouping

    switch (m_groups->content()) {
    case Content::Loading: m_main->setCurrentWidget(m_loading); break;
    case Content::Failed:
        m_failure->setDescription(m_groups->errorMessage().value_or(QString()));
        m_main->setCurrentWidget(m_failure);
        break;
    case Content::Empty: m_main->setCurrentWidget(m_empty); break;
    case Content::Listed: m_main->setCurrentWidget(m_grid); break;
    }
    // A reload with groups listed keeps the grid page and covers it with the veil; with no groups
    // the loading page is used instead.
    m_veil->setActive(m_groups->isReloading());
    // update() also runs from the constructor, before toolbarWidgets() has made a button or tabs.
    if (m_refresh)
        m_refresh->setLoading(m_groups->isLoading());
    if (m_tabs)
        m_tabs->setSelectedIndex(int(CategoryTypes::all().indexOf(m_groups->type())));
}
