#pragma once

#include "backend/AuthorRecords.h"
#include "ui/ImagePhase.h"

#include <QFont>
#include <QRectF>

class QPainter;

// The card of one collected author, as the authors grid draws it: the portrait
// (avatar filling 72 x 72 at corner radius 18 with a thin border; the shimmer while
// it loads; the name's first character on a tinted tile without an avatar or when it
// fails), the name on one line, the works line and a chevron, inside an outline that
// warms and lifts under the pointer.
class AuthorCard {
public:
    static constexpr int kHeight = 112;
    static constexpr int kPadding = 18;
    static constexpr int kPortraitSide = 72;
    static constexpr qreal kPortraitRadius = 18;
    static constexpr qreal kRadius = 14;

    explicit AuthorCard(CategoryGroup author) : m_author(std::move(author)) {}

    const CategoryGroup &author() const { return m_author; }
    // "已添加作家" without a works count, else "收录 N 部作品".
    QString worksLine() const;
    // What the portrait's tile shows: the first character of the name.
    QString initial() const;
    // The portrait's rectangle for a card at `card` (already lifted).
    static QRectF portraitRect(const QRectF &card);

    // Draws the card (without its shadow) into `card` at hover `progress`, with the
    // avatar's phase (ignored without an avatar source).
    void paint(QPainter &painter, const QRectF &card, qreal progress, const ImagePhase &portrait,
               const QFont &base) const;

private:
    void paintPortrait(QPainter &painter, const QRectF &rect, const ImagePhase &phase, const QFont &base) const;

    CategoryGroup m_author;
};
