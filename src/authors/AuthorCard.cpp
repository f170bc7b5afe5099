/*
 * Paints one author's card straight onto a painter, without a widget of its own. paint() draws the
 * outline, has paintPortrait fill the square given by portraitRect, then fits the two text lines
 * between that square and the chevron. All positions derive from the card rectangle passed in, so
 * a lifted card moves as a whole. The image phase comes from the caller; nothing is loaded here.
 */
#include "authors/AuthorCard.h"

#include "authors/AuthorText.h"
#include "authors/CardPainting.h"
#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/ImageSkeleton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

QString AuthorCard::worksLine() const
{
    // Tests for a missing count, not for zero: a count of 0 still reads "收录 0 部作品".
    if (!m_author.worksCount)
        return QStringLiteral("已添加作家");
    return QStringLiteral("收录 %1 部作品").arg(*m_author.worksCount);
}

QString AuthorCard::initial() const
{
    return AuthorText::firstCharacter(m_author.name);
}

QRectF AuthorCard::portraitRect(const QRectF &card)
{
    // On a card 112 high the portrait starts 18 from the left and 20 from the top (56 - 36).
    return {card.left() + kPadding, card.center().y() - kPortraitSide / 2.0, qreal(kPortraitSide),
            qreal(kPortraitSide)};
}

void AuthorCard::paint(QPainter &painter, const QRectF &card, qreal progress, const ImagePhase &portrait,
                       const QFont &base) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    HoverCard::paintOutline(painter, card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, progress);

    const QRectF picture = portraitRect(card);
    paintPortrait(painter, picture, portrait, base);

    // Text column between the portrait and the chevron, centred as a block.
    constexpr int kChevron = 14;
    // For a card 280 wide at x = 0 the column runs from 18 + 72 + 16 = 106 to 280 - 18 - 14 - 16 =
    // 232, leaving 126 for text.
    const qreal left = picture.right() + 16;
    const qreal right = card.right() - kPadding - kChevron - 16;
    const QFont nameFont = AppTheme::font(base, AppTheme::kTitle3, QFont::DemiBold);
    const QFont worksFont = AppTheme::font(base, AppTheme::kCaption);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF worksMetrics(worksFont);
    const qreal block = nameMetrics.height() + 5 + worksMetrics.height();
    const qreal top = card.center().y() - block / 2;
    // A very narrow card would give a negative width, so it stops at 0.
    const qreal width = std::max<qreal>(0, right - left);
    painter.setFont(nameFont);
    painter.setPen(AppTheme::text());
    // Drawing at a point places the baseline there, hence the ascent added to the line's top.
    painter.drawText(QPointF(left, top + nameMetrics.ascent()),
                     nameMetrics.elidedText(m_author.name, Qt::ElideRight, width));
    painter.setFont(worksFont);
    painter.setPen(AppTheme::secondaryText());
    painter.drawText(QPointF(left, top + nameMetrics.height() + 5 + worksMetrics.ascent()),
                     worksMetrics.elidedText(worksLine(), Qt::ElideRight, width));

    CardPainting::drawSymbol(painter, QStringLiteral("chevron.right"),
                             QPointF(card.right() - kPadding - kChevron, card.center().y() - kChevron / 2.0), kChevron,
                             AppTheme::secondaryText());
    painter.restore();
}

void AuthorCard::paintPortrait(QPainter &painter, const QRectF &rect, const ImagePhase &phase, const QFont &base) const
{
    QPainterPath shape;
    shape.addRoundedRect(rect, kPortraitRadius, kPortraitRadius);
    const bool hasSource = m_author.authorAvatarURL.has_value();
    if (hasSource && phase.isSuccess()) {
        painter.save();
        // Intersecting keeps a clip the caller has already set; the restore below lifts this one
        // before the border is drawn.
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF scaled = QSizeF(phase.image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), phase.image);
        painter.restore();
    } else if (hasSource && phase.isEmpty()) {
        ImageSkeleton::paint(painter, rect, kPortraitRadius, 0, QApplication::palette());
    } else {
        painter.fillPath(shape, AppTheme::withOpacity(AppTheme::button(), 0.13));
        painter.setFont(AppTheme::font(base, AppTheme::kTitle2 + 7, QFont::Bold));
        painter.setPen(AppTheme::button());
        painter.drawText(rect, Qt::AlignCenter, initial());
    }
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the half-unit inset keeps the whole 1-wide border inside
    // the portrait.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kPortraitRadius, kPortraitRadius);
}
