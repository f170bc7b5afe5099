#pragma once

#include "backend/AuthorRecords.h"
#include "ui/ImagePhase.h"

#include <QFont>
#include <QRectF>

#include <optional>

class QPainter;

// The card of one Douban work of an author, as the works grid draws it: the cover
// (whole, on the window colour inside a 72 x 102 frame of radius 8; the shimmer while
// it loads; a closed book when there is none or it fails), the title and one
// descriptive line of at most two lines each, the rating, and a chevron, inside an
// outline that warms and lifts under the pointer. It keeps nothing of its own.
class AuthorWorkCard {
public:
    static constexpr int kHeight = 130;
    static constexpr int kPadding = 14;
    static constexpr QSize kCoverSize{72, 102};
    static constexpr qreal kCoverRadius = 8;
    static constexpr qreal kRadius = 14;

    explicit AuthorWorkCard(AuthorWork work) : m_work(std::move(work)) {}

    const AuthorWork &work() const { return m_work; }

    // Author, publication date and publisher, the empty ones left out, joined by
    // " · "; none when nothing remains.
    std::optional<QString> metadata() const;
    // The second line: a non-empty short description, else the metadata.
    std::optional<QString> description() const;
    // The rating with one decimal, a point whatever the locale; none without one.
    std::optional<QString> ratingText() const;

    static QRectF coverRect(const QRectF &card);

    // Draws the card (without its shadow) into `card` at hover `progress`.
    void paint(QPainter &painter, const QRectF &card, qreal progress, const ImagePhase &cover, const QFont &base,
               const QColor &window) const;

private:
    AuthorWork m_work;
};
