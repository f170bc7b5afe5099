#pragma once

#include "backend/BookDetail.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// A book's table of contents as a model: one row per entry, its title as the display
// text (plain), its position from 1 under PositionRole.
class CatalogueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PositionRole = Qt::UserRole + 1 };

    explicit CatalogueModel(QList<CatalogItem> items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CatalogItem> m_items;
};

// The table of contents inside a detail card. It is as tall as its entries and never
// scrolls itself: the page around it scrolls, and only the entries in view are drawn,
// so a long catalogue costs nothing until it is shown.
//
// Grid: adaptive columns 250 to 340 wide, 12 apart; each cell numbered from 1 with a
// title of at most two lines. List: one full-width line of wrapped text per entry.
class CatalogueView : public QListView {
    Q_OBJECT
public:
    enum class Style { Grid, List };
    static constexpr int kMinColumn = 250;
    static constexpr int kMaxColumn = 340;
    static constexpr int kGap = 12;

    CatalogueView(const QList<CatalogItem> &items, Style style, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    // Columns and column width of the grid at `width`.
    static int columnCount(int width);
    static int columnWidth(int width);
    int cellHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyGrid();
    int listHeight(int width) const;

    Style m_style;
    CatalogueModel *m_model;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

// Draws a grid cell or a list line of CatalogueView.
class CatalogueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CatalogueDelegate(CatalogueView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QFont titleFont(const QFont &base);
    static QFont numberFont(const QFont &base);

private:
    CatalogueView *m_view;
};
