#pragma once

#include "authors/CategoryGroups.h"
#include "ui/LazyCardGrid.h"
#include "ui/PageStates.h"
#include "ui/PageToolbar.h"
#include "ui/PillTabBar.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>

class CardHoverFade;
class PagePresence;
class QAbstractButton;
class QStackedWidget;
struct UserBook;

// One row per group card.
class CategoryGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setGroups(QList<CategoryGroup> groups);
    const QList<CategoryGroup> &groups() const { return m_groups; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CategoryGroup> m_groups;
};

// A group card: the grouping's symbol on a tile, the name on one line, "N 本" and a
// chevron, in the outlined card that lifts under the pointer.
class CategoryGroupCard {
public:
    static constexpr qreal kRadius = 14;
    static constexpr int kPadding = 16;
    static constexpr int kTileSide = 44;
    static constexpr int kHeight = kPadding * 2 + kTileSide;

    static QString countText(qint64 bookCount);
    // Draws `group` into `card` at hover `progress` (0 at rest, 1 hovered).
    static void paint(QPainter &painter, const QRectF &card, const CategoryGroup &group, const QString &symbol,
                      qreal progress, const QFont &base);
};

class CategoryGridDelegate : public CardGridDelegate {
    Q_OBJECT
public:
    CategoryGridDelegate(LazyCardGrid *grid, const CategoryGridModel *model, std::function<QString()> symbol);

protected:
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override;
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const override;

private:
    const CategoryGridModel *m_model;
    std::function<QString()> m_symbol;
    CardHoverFade *m_fade;
};

// Adaptive columns of at least 220, 16 apart, cards of one height.
CardGridMetrics categoryGridMetrics();

// The category destination "藏书分类": the collection grouped by author, series or
// year as the backend groups it, a card per group; the tab bar and "刷新" in the
// toolbar; a card opens its group's books in a sheet.
class CategoryView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    // Opens a book of a sheet in the book inspector over `parent`.
    using OpenBook = std::function<void(AppState *appState, const UserBook &book, QWidget *parent)>;

    explicit CategoryView(AppState *appState, OpenBook openBook = {}, QWidget *parent = nullptr);
    ~CategoryView() override;

    CategoryGroups *groups() const { return m_groups; }
    QList<QWidget *> toolbarWidgets() override;

    // The books sheet of `group` (window-modal); returns it.
    QWidget *openGroup(const CategoryGroup &group);

    QWidget *currentContent() const;
    LoadingPanel *loadingPanel() const { return m_loading; }
    ContentUnavailable *failurePanel() const { return m_failure; }
    ContentUnavailable *emptyPanel() const { return m_empty; }
    QAbstractButton *reloadButton() const { return m_reload; }
    LazyCardGrid *grid() const { return m_grid; }
    RefreshVeil *veil() const { return m_veil; }
    PillTabBar *tabBar() const { return m_tabs; }
    RefreshButton *refreshButton() const { return m_refresh; }

private:
    void update();

    QPointer<AppState> m_appState;
    OpenBook m_openBook;
    CategoryGroups *m_groups;
    PagePresence *m_presence;
    QStackedWidget *m_main;
    LoadingPanel *m_loading;
    ContentUnavailable *m_failure;
    QAbstractButton *m_reload;
    ContentUnavailable *m_empty;
    LazyCardGrid *m_grid;
    CategoryGridModel *m_model;
    RefreshVeil *m_veil;

    PageToolbarRow m_toolbar;
    QPointer<PillTabBar> m_tabs;
    QPointer<RefreshButton> m_refresh;
};
