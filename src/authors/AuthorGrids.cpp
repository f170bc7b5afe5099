/*
 * Supplies the models, metrics, delegates and hover animation of the two card grids. A model hands
 * out a stable key per row, and CardHoverFade stores its progress under that key, moving it on a
 * timer and asking the grid to repaint the cards concerned. When a card is painted, its delegate
 * reads the progress twice, for the shadow and for the card, and lifts both by the same amount.
 * The delegates take their records from the model's list by row, so index and list must belong
 * together.
 */
#include "authors/AuthorGrids.h"

#include "authors/AuthorCard.h"
#include "authors/AuthorWorkCard.h"
#include "ui/HoverCard.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kHoverMs = 160;

// Hover lifts a card by a point.
QRectF lifted(const CardGridDelegate::Card &card, qreal progress)
{
    // Up is negative y; at progress 0.5 the card sits half a point higher.
    return QRectF(card.rect).translated(0, -progress);
}

} // namespace

// ---- hover ------------------------------------------------------------------------------

CardHoverFade::CardHoverFade(LazyCardGrid *grid, int keyRole)
    : QObject(grid), m_grid(grid), m_keyRole(keyRole), m_timer(new QTimer(this))
{
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &CardHoverFade::step);
    connect(grid, &LazyCardGrid::hoveredIndexChanged, this, &CardHoverFade::follow);
}

qreal CardHoverFade::progress(const QModelIndex &index) const
{
    // A card without an entry is at rest. The stored time is linear and the curve is applied only
    // on reading, so a half-way 0.5 shows as 1 - 0.5³ = 0.875, and a fade that turns round midway
    // goes on from the same value without a jump.
    const auto found = m_time.constFind(index.data(m_keyRole).toString());
    if (found == m_time.constEnd())
        return 0;
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(*found);
}

// Runs whenever the hovered card changes. It only notes the new target: the card left behind keeps
// its entry in m_time, and step() fades it out because its key no longer matches m_hovered.
void CardHoverFade::follow()
{
    const QModelIndex hovered = m_grid->hoveredIndex();
    m_hovered = hovered.isValid() ? hovered.data(m_keyRole).toString() : QString();
    if (!m_hovered.isEmpty()) {
        m_indexes.insert(m_hovered, hovered);
        // Keeps the time already reached, so a card entered again while fading out rises from
        // there instead of from 0.
        m_time.insert(m_hovered, m_time.value(m_hovered, 0));
    }
    if (!m_timer->isActive()) {
        // The clock starts together with the timer, otherwise the idle time since the last fade
        // would count as the first step. A running clock is left alone so that no elapsed time is
        // lost.
        m_clock.start();
        m_timer->start();
    }
}

void CardHoverFade::step()
{
    // Uses the time really elapsed, so late ticks do not stretch the fade: 16 ms moves it by 0.1,
    // 40 ms by 0.25.
    const qreal delta = qreal(m_clock.restart()) / kHoverMs;
    for (auto it = m_time.begin(); it != m_time.end();) {
        const bool hovered = it.key() == m_hovered;
        it.value() = std::clamp(it.value() + (hovered ? delta : -delta), 0.0, 1.0);
        // Must come before the removal below, which drops the index needed for the repaint. If the
        // card is painted after that, progress() finds no entry and gives the same 0.
        m_grid->updateCard(m_indexes.value(it.key()));
        if (!hovered && it.value() == 0) {
            m_indexes.remove(it.key());
            it = m_time.erase(it);
        } else {
            ++it;
        }
    }
    // Settled means that nothing is left, or only the hovered card at its full value. The
    // comparison with 1 is exact because the clamp yields exactly 1.0. Cards still fading out keep
    // the timer running.
    const bool settled = m_time.isEmpty() || (m_time.size() == 1 && m_time.value(m_hovered, 0) == 1);
    if (settled)
        m_timer->stop();
}

void paintFadingShadow(QPainter &painter, const QRectF &outline, qreal radius, qreal progress)
{
    if (progress <= 0 || progress >= 1) {
        CardGridDelegate::paintCardShadow(painter, outline, radius, progress >= 1);
        return;
    }
    // The saved state keeps antialiasing from carrying over into what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    HoverCard::paintShadow(painter, outline, radius, progress);
    painter.restore();
}

// ---- models -------------------------------------------------------------------------------

void AuthorsGridModel::setAuthors(QList<CategoryGroup> authors)
{
    beginResetModel();
    m_authors = std::move(authors);
    endResetModel();
}

int AuthorsGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_authors.size());
}

QVariant AuthorsGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_authors.size())
        return {};
    const CategoryGroup &author = m_authors.at(index.row());
    switch (role) {
    case KeyRole: return author.id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return author.name + QLatin1Char(' ') + AuthorCard(author).worksLine();
    case Qt::AccessibleDescriptionRole: return QStringLiteral("查看作家详情和作品");
    default: return {};
    }
}

void WorksGridModel::setWorks(const QList<AuthorWork> &works)
{
    // Only a strictly longer list can append; one of equal length resets the model even if its
    // works are the same. An empty model takes any non-empty list as an append, since there is
    // nothing to compare.
    bool appends = works.size() > m_works.size();
    for (qsizetype i = 0; appends && i < m_works.size(); ++i)
        appends = works.at(i).subjectId == m_works.at(i).subjectId;
    if (appends) {
        // The last row is inclusive: going from 20 works to 30 inserts rows 20 to 29. Inserting
        // leaves the indexes of earlier rows valid, which a reset would not.
        beginInsertRows({}, int(m_works.size()), int(works.size()) - 1);
        m_works = works;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_works = works;
    endResetModel();
}

int WorksGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_works.size());
}

QVariant WorksGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_works.size())
        return {};
    const AuthorWork &work = m_works.at(index.row());
    switch (role) {
    case KeyRole: return work.subjectId;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QStringList parts{work.title};
        const AuthorWorkCard card(work);
        // The description and the rating are optional; an absent one is left out, so no double
        // space appears in the text.
        if (const auto line = card.description())
            parts.append(*line);
        if (const auto rating = card.ratingText())
            parts.append(*rating);
        return parts.join(QLatin1Char(' '));
    }
    default: return {};
    }
}

// ---- metrics ------------------------------------------------------------------------------

CardGridMetrics authorsGridMetrics()
{
    CardGridMetrics metrics;
    metrics.columns = CardGridColumns::adaptive(280);
    // Taken from the card class, so the grid reserves the height that the card's layout is built
    // on.
    metrics.cardHeight = AuthorCard::kHeight;
    metrics.gap = 18;
    metrics.margin = 28;
    return metrics;
}

CardGridMetrics worksGridMetrics()
{
    CardGridMetrics metrics;
    metrics.columns = CardGridColumns::adaptive(270);
    metrics.cardHeight = AuthorWorkCard::kHeight;
    metrics.gap = 16;
    metrics.margin = 28;
    return metrics;
}

// ---- delegates ----------------------------------------------------------------------------

AuthorsGridDelegate::AuthorsGridDelegate(LazyCardGrid *grid, const AuthorsGridModel *model)
    : CardGridDelegate(grid), m_model(model), m_fade(new CardHoverFade(grid, AuthorsGridModel::KeyRole))
{
}

void AuthorsGridDelegate::paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    const qreal progress = m_fade->progress(index);
    paintFadingShadow(painter, lifted(card, progress), AuthorCard::kRadius, progress);
}

void AuthorsGridDelegate::paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    if (index.row() >= m_model->authors().size())
        return;
    const AuthorCard author(m_model->authors().at(index.row()));
    const qreal progress = m_fade->progress(index);
    const QRectF rect = lifted(card, progress);
    // Stays a default phase for an author without an avatar; the card then paints the initial and
    // does not look at the phase.
    ImagePhase portrait;
    if (const auto &source = author.author().authorAvatarURL)
        portrait = cover(card, index, 0, *source, QSizeF(AuthorCard::kPortraitSide, AuthorCard::kPortraitSide));
    author.paint(painter, rect, progress, portrait, grid()->font());
}

// The fade is created as a child of the grid, not of this delegate, so the grid ends its life.
WorksGridDelegate::WorksGridDelegate(LazyCardGrid *grid, const WorksGridModel *model)
    : CardGridDelegate(grid), m_model(model), m_fade(new CardHoverFade(grid, WorksGridModel::KeyRole))
{
}

void WorksGridDelegate::paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    const qreal progress = m_fade->progress(index);
    paintFadingShadow(painter, lifted(card, progress), AuthorWorkCard::kRadius, progress);
}

void WorksGridDelegate::paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    if (index.row() >= m_model->works().size())
        return;
    const AuthorWorkCard work(m_model->works().at(index.row()));
    const qreal progress = m_fade->progress(index);
    const QRectF rect = lifted(card, progress);
    // Unlike an author's avatar, a cover is requested even when the work has none, with an empty
    // source.
    const ImagePhase phase =
        cover(card, index, 0, work.work().cover.value_or(QString()), QSizeF(AuthorWorkCard::kCoverSize));
    work.paint(painter, rect, progress, phase, grid()->font(), grid()->palette().color(QPalette::Window));
}
