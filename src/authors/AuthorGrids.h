#pragma once

#include "backend/AuthorRecords.h"
#include "ui/LazyCardGrid.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QList>

// The grids of the author pages: one row per card, cards drawn by the delegates
// below, only the visible ones painted and their pictures only loaded while shown.

class AuthorsGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setAuthors(QList<CategoryGroup> authors);
    const QList<CategoryGroup> &authors() const { return m_authors; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CategoryGroup> m_authors;
};

class WorksGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    // Appends when `works` starts with the works shown (a further page), else resets.
    void setWorks(const QList<AuthorWork> &works);
    const QList<AuthorWork> &works() const { return m_works; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<AuthorWork> m_works;
};

// The grid metrics of the two pages: columns of at least 280 (authors, 18 apart) and
// 270 points (works, 16 apart), widened equally; rows 16 apart; 28 around.
CardGridMetrics authorsGridMetrics();
CardGridMetrics worksGridMetrics();

// Eases a card's hover in and out over 0.16 s (the grid itself only tells which card
// is under the pointer): 0 at rest, 1 hovered, an ease-out curve in between.
class CardHoverFade : public QObject {
    Q_OBJECT
public:
    CardHoverFade(LazyCardGrid *grid, int keyRole);
    qreal progress(const QModelIndex &index) const;

private:
    void follow();
    void step();

    LazyCardGrid *m_grid;
    int m_keyRole;
    QString m_hovered;
    QHash<QString, qreal> m_time; // linear 0..1 per card that is not at rest
    QHash<QString, QPersistentModelIndex> m_indexes;
    QTimer *m_timer;
    QElapsedTimer m_clock;
};

// Draws a card's shadow at hover `progress`: the grid's cached one at rest and fully
// hovered, a blurred one on the way.
void paintFadingShadow(QPainter &painter, const QRectF &outline, qreal radius, qreal progress);

class AuthorsGridDelegate : public CardGridDelegate {
    Q_OBJECT
public:
    AuthorsGridDelegate(LazyCardGrid *grid, const AuthorsGridModel *model);

protected:
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override;
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const override;

private:
    const AuthorsGridModel *m_model;
    CardHoverFade *m_fade;
};

class WorksGridDelegate : public CardGridDelegate {
    Q_OBJECT
public:
    WorksGridDelegate(LazyCardGrid *grid, const WorksGridModel *model);

protected:
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override;
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const override;

private:
    const WorksGridModel *m_model;
    CardHoverFade *m_fade;
};
