/*
 * Draws one work as a card straight onto a painter, with no widget behind it. paint() works from
 * left to right: outline, cover in the state its image phase gives, then a text column whose
 * running y puts each line below the last, and a chevron. The text helpers return nothing when a
 * part is absent, and paint() then skips both the line and its gap. Hover progress, image and base
 * font come from the caller on each call.
 */
#include "authors/AuthorWorkCard.h"

#include "authors/CardPainting.h"
#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/ImageSkeleton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

std::optional<QString> AuthorWorkCard::metadata() const
{
    QStringList parts;
    // The order is fixed and gaps close up: author "A", no date and publisher "P" give "A · P".
    for (const std::optional<QString> &part : {m_work.author, m_work.published, m_work.publisher}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> AuthorWorkCard::description() const
{
    if (m_work.shortInfo && !m_work.shortInfo->isEmpty())
        return m_work.shortInfo;
    return metadata();
}

std::optional<QString> AuthorWorkCard::ratingText() const
{
    if (!m_work.rating)
        return std::nullopt;
    return QString::asprintf("%.1f", *m_work.rating);
}

QRectF AuthorWorkCard::coverRect(const QRectF &card)
{
    // For a card at (0, 0) the cover spans x 14 to 86 and y 14 to 116, which leaves the same 14
    // below it in a card 130 high.
    return {card.topLeft() + QPointF(kPadding, kPadding), QSizeF(kCoverSize)};
}

void AuthorWorkCard::paint(QPainter &painter, const QRectF &card, qreal progress, const ImagePhase &cover,
                           const QFont &base, const QColor &window) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The half-unit inset keeps a line one unit wide inside the card instead of straddling its
    // edge.
    HoverCard::paintOutline(painter, card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, progress);

    const QRectF frame = coverRect(card);
    QPainterPath shape;
    shape.addRoundedRect(frame, kCoverRadius, kCoverRadius);
    if (cover.isSuccess()) {
        // This inner save confines the rounded clip to the cover; without the matching restore the
        // text column would be clipped away. Intersecting keeps any clip the caller has set.
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.fillRect(frame, window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the whole cover: a 100 x 100 image becomes 72 x 72, with 15 units of window colour
        // above and below.
        const QSizeF scaled = QSizeF(cover.image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), cover.image);
        painter.restore();
    } else if (cover.isFailure()) {
        painter.fillPath(shape, AppTheme::withOpacity(AppTheme::secondaryText(), 0.12));
        CardPainting::drawSymbol(painter, QStringLiteral("book.closed"), frame.center() - QPointF(10, 10), 20,
                                 AppTheme::text());
    } else {
        ImageSkeleton::paint(painter, frame, kCoverRadius, 0, QApplication::palette());
    }

    constexpr int kChevron = 11;
    // With a card 300 wide at x 0, the text runs from 100 to 261, clear of the chevron and its
    // margins.
    const qreal left = frame.right() + 14;
    const qreal right = card.right() - kPadding - kChevron - 14;
    // A very narrow card would give a negative width, so it stops at zero.
    const qreal width = std::max<qreal>(0, right - left);
    qreal y = card.top() + kPadding;
    // drawLines() returns the height it used, so a title of one line pulls everything below it up.
    y += CardPainting::drawLines(painter, QRectF(left, y, width, 0), m_work.title,
                                 AppTheme::font(base, AppTheme::kHeadline, QFont::DemiBold), AppTheme::text(), 2);
    if (const std::optional<QString> line = description()) {
        y += 6;
        y += CardPainting::drawLines(painter, QRectF(left, y, width, 0), *line,
                                     AppTheme::font(base, AppTheme::kSubheadline), AppTheme::secondaryText(), 2);
    }
    if (const std::optional<QString> rating = ratingText()) {
        y += 6;
        const QFont font = AppTheme::font(base, AppTheme::kCaption, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QColor orange = CardPainting::orange();
        // The star is centred on the height of the text line; the number starts 14 from the left,
        // 3 past the star. drawText() takes a baseline, hence the ascent.
        CardPainting::drawSymbol(painter, QStringLiteral("star.fill"),
                                 QPointF(left, y + (metrics.height() - 11) / 2), 11, orange);
        painter.setFont(font);
        painter.setPen(orange);
        painter.drawText(QPointF(left + 14, y + metrics.ascent()), *rating);
    }
    CardPainting::drawSymbol(painter, QStringLiteral("chevron.right"),
                             QPointF(card.right() - kPadding - kChevron, card.top() + kPadding + 2), kChevron,
                             AppTheme::secondaryText());
    painter.restore();
}
