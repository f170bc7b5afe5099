/*
 * Draws the feed as cards in a list view and keeps what the cards need between paints: running
 * lifts, measured heights and cover loaders, each under the item's id. Measuring and painting go
 * through the same textColumn and textBlock, with a null painter for measuring, so a change there
 * affects both. A frame runs from FeedListView::paintEvent through beginFrame and paint to
 * endFrame, which drops the covers that have left the view. Lift ticks and image changes only
 * request a repaint, and the next frame reads the new state.
 */
#include "subscriptions/FeedCardDelegate.h"

#include "subscriptions/FeedListModel.h"
#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/RemoteImageModel.h"
#include "ui/Symbols.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kColumnSpacing = 9;
// Room kept for the symbol of a detail line; with the 2 added below, the text starts 18 further
// right whatever size the symbol is drawn at.
constexpr int kSymbolWidth = 16;

// Made anew from the base font for each measuring and each painting; both must start from the same
// base, or the text outgrows the measured height.
struct Fonts {
    QFont caption, headline, subheadline;
    explicit Fonts(const QFont &base)
        : caption(AppTheme::font(base, AppTheme::kCaption)),
          headline(AppTheme::font(base, AppTheme::kHeadline, QFont::DemiBold)),
          subheadline(AppTheme::font(base, AppTheme::kSubheadline))
    {
    }
};

QColor toneColor(FeedCardText::Tone tone)
{
    switch (tone) {
    case FeedCardText::Tone::Accent:
        return AppTheme::button();
    case FeedCardText::Tone::Warning:
        return AppTheme::systemRed();
    case FeedCardText::Tone::Secondary:
        break;
    }
    return AppTheme::secondaryText();
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one cut with an
// ellipsis when text remains; draws it when a painter is given. Returns the height.
int textBlock(QPainter *painter, const QString &text, const QFont &font, const QColor &color, QPointF at,
              qreal width, int maxLines)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word only where the word alone is wider than the line, so that a long link
    // cannot run out of the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    // Collected first and drawn after endLayout, once the layout is complete. A null string marks
    // a line to be drawn as it was laid out.
    QList<std::pair<QTextLine, QString>> drawn; // a line, or the elided rest
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        ++lines;
        const bool last = lines == maxLines;
        // The last allowed line takes all the remaining text, folded to one line, and elides that.
        // Eliding only the line's own text would give no ellipsis, since that part fits the width.
        if (last && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart()).simplified();
            drawn.append({line, metrics.elidedText(rest, Qt::ElideRight, width)});
        } else {
            drawn.append({line, QString()});
        }
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    if (painter) {
        painter->setPen(color);
        painter->setFont(font);
        for (const auto &[line, elided] : drawn) {
            // line.draw adds the line's own position to `at`, while drawText wants a baseline, so
            // the elided text adds y and the ascent itself.
            if (elided.isNull())
                line.draw(painter, at);
            else
                painter->drawText(QPointF(at.x(), at.y() + line.y() + line.ascent()), elided);
        }
    }
    // Fonts with a line spacing below their height still get the full height for a single line; no
    // lines at all give 0.
    return qCeil(std::max<qreal>(y, lines == 0 ? 0 : metrics.height()));
}

// The text column; returns its height.
int textColumn(QPainter *painter, const FeedCardText &card, const Fonts &fonts, QPointF at, qreal width)
{
    // Every advance of y has to happen with or without a painter, and only the drawing may depend
    // on it. An advance made only while painting would leave the row too short for its text.
    qreal y = at.y();
    const QFontMetricsF caption(fonts.caption);
    // Header line.
    if (painter) {
        painter->setFont(fonts.caption);
        qreal x = at.x();
        painter->setPen(AppTheme::button());
        painter->drawText(QPointF(x, y + caption.ascent()), card.kindLabel);
        x += caption.horizontalAdvance(card.kindLabel) + 8;
        // The right edge moves inwards as items are placed: from 300, an unread dot takes 294 to
        // 300 and the date then ends at 286.
        qreal right = at.x() + width;
        if (card.unread) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(AppTheme::button());
            painter->drawEllipse(QRectF(right - 6, y + (caption.height() - 6) / 2, 6, 6));
            right -= 6 + 8;
        }
        painter->setPen(AppTheme::secondaryText());
        if (!card.date.isEmpty()) {
            const qreal dateWidth = caption.horizontalAdvance(card.date);
            painter->drawText(QPointF(right - dateWidth, y + caption.ascent()), card.date);
            right -= dateWidth + 8;
        }
        // The source name gets what the kind and the date leave over, down to no width at all on a
        // narrow card.
        const QString source = caption.elidedText(card.sourceName, Qt::ElideRight, std::max<qreal>(0, right - x));
        painter->drawText(QPointF(x, y + caption.ascent()), source);
    }
    y += qCeil(caption.height()) + kColumnSpacing;
    y += textBlock(painter, card.title, fonts.headline, AppTheme::text(), QPointF(at.x(), y), width, 2);
    for (const FeedCardText::Line &line : card.details) {
        y += kColumnSpacing;
        qreal x = at.x();
        qreal lineWidth = width;
        const QColor color = toneColor(line.tone);
        if (!line.symbol.isEmpty()) {
            if (painter) {
                const int side = qRound(caption.height());
                painter->drawPixmap(QRectF(x, y, side, side).toRect(),
                                    Symbols::pixmap(line.symbol, side, color, painter->device()->devicePixelRatioF()));
            }
            x += kSymbolWidth + 2;
            lineWidth -= kSymbolWidth + 2;
        }
        y += textBlock(painter, line.text, fonts.caption, color, QPointF(x, y), lineWidth, line.maxLines);
    }
    // Counted even when the summary is empty, unlike the gap before the related line.
    y += kColumnSpacing;
    y += textBlock(painter, card.summary, fonts.subheadline, AppTheme::secondaryText(), QPointF(at.x(), y), width, 2);
    if (!card.related.isEmpty()) {
        y += kColumnSpacing;
        y += textBlock(painter, card.related, fonts.caption, AppTheme::secondaryText(), QPointF(at.x(), y), width, 1);
    }
    return qCeil(y - at.y());
}

// The width left for text once the paddings, the cover, the 18 between cover and text and the
// arrow's share are taken off, but at least 60. cardHeight and paint both use it, because another
// width would wrap the text differently from how it was measured.
qreal columnWidth(int card)
{
    const int arrow = 12 + 18;
    return std::max(60, card - 2 * FeedCardDelegate::kPadding - FeedCardDelegate::kCoverWidth - 18 - arrow);
}

} // namespace

FeedCardDelegate::FeedCardDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view)
{
    // Repaints while a lift eases; stops once every card is at rest.
    m_liftTicker.setInterval(16);
    connect(&m_liftTicker, &QTimer::timeout, this, [this] {
        bool moving = false;
        for (auto it = m_lifts.begin(); it != m_lifts.end();) {
            const bool done = it->since.elapsed() >= kHoverMs;
            // A settled card that is no longer hovered goes, since a missing entry means at rest.
            // A hovered one stays, or liftFor would take the next paint for a new hover and start
            // the lift again.
            if (done && !it->hovered) {
                it = m_lifts.erase(it);
                continue;
            }
            moving = moving || !done;
            ++it;
        }
        // Comes before the stop, so that the final position is painted too.
        m_view->viewport()->update();
        if (!moving)
            m_liftTicker.stop();
    });
}

// Works the lift out from the time elapsed, so a late tick skips ahead instead of slowing the
// motion.
qreal FeedCardDelegate::hoverProgress(const QString &id) const
{
    const auto it = m_lifts.constFind(id);
    if (it == m_lifts.cend())
        return 0;
    const qreal t = std::min<qreal>(1, qreal(it->since.elapsed()) / kHoverMs);
    const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    const qreal to = it->hovered ? 1 : 0;
    // A card left at 0.6 has from 0.6 and to 0; halfway through the easing it stands at 0.6 + (0 -
    // 0.6) * 0.5 = 0.3.
    return it->from + (to - it->from) * eased;
}

// Compares the hover state of this paint with the one kept for the card, and starts a lift or a
// descent when they differ.
qreal FeedCardDelegate::liftFor(const QString &id, bool hovered) const
{
    const auto it = m_lifts.constFind(id);
    const bool wasHovered = it != m_lifts.cend() && it->hovered;
    if (hovered != wasHovered) {
        Lift lift;
        // Read before the insert replaces the old entry: a card that turns round midway goes on
        // from where it stands.
        lift.from = hoverProgress(id);
        lift.hovered = hovered;
        lift.since.start();
        m_lifts.insert(id, lift);
        const_cast<QTimer &>(m_liftTicker).start();
    }
    return hoverProgress(id);
}

QMargins FeedCardDelegate::rowInsets(const QModelIndex &index) const
{
    // The view's spacing lies before the first row and after the last; the ends of
    // the list get the rest of their insets here.
    const int spacing = m_view->spacing();
    const QAbstractItemModel *model = index.model();
    const bool first = index.row() == 0;
    // While the model can fetch more, the last loaded row is not the end of the list and gets no
    // bottom inset.
    const bool last = model && index.row() == model->rowCount() - 1 && !model->canFetchMore({});
    const int side = kInset - spacing;
    return QMargins(side, first ? kTopInset - spacing : 0, side, last ? kBottomInset - spacing : 0);
}

// The card at rest in viewport coordinates, without the lift that paint adds.
QRect FeedCardDelegate::cardRect(const QModelIndex &index) const
{
    return m_view->visualRect(index).marginsRemoved(rowInsets(index));
}

int FeedCardDelegate::cardHeight(const FeedCardText &card, int width, const QFont &base)
{
    const Fonts fonts(base);
    const int column = textColumn(nullptr, card, fonts, QPointF(0, 0), columnWidth(width));
    // The cover sets the least height; a longer text column makes the card grow.
    return 2 * kPadding + std::max(kCoverHeight, column);
}

QSize FeedCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ++m_sizeHintCalls;
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    // With the spacing of 8 set in FeedListView, a viewport of 600 leaves 584.
    const int width = m_view->viewport()->width() - 2 * m_view->spacing();
    if (!model)
        return {width, kCoverHeight};
    const QString &id = model->id(index.row());
    const QMargins insets = rowInsets(index);
    // Only the bare card height is cached. The insets depend on the row's place in the list, which
    // shifts as rows come and go, so they are added afresh on each call.
    const auto cached = m_sizes.constFind(id);
    if (cached != m_sizes.cend() && cached->first == width)
        return {width, cached->second + insets.top() + insets.bottom()};
    const int height = cardHeight(model->card(index.row()), width - insets.left() - insets.right(), option.font);
    m_sizes.insert(id, {width, height});
    return {width, height + insets.top() + insets.bottom()};
}

void FeedCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    if (!model)
        return;
    ++m_paintedThisFrame;
    const FeedCardText &card = model->card(index.row());
    const SubscriptionFeedItem &item = model->item(index.row());
    // Not just a lookup: a changed mouse-over state starts the animation here.
    const qreal progress = liftFor(model->id(index.row()), option.state & QStyle::State_MouseOver);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect.marginsRemoved(rowInsets(index));
    // Half a pixel inwards puts the edges on pixel centres, where a thin outline is drawn sharp.
    QRectF shape = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    // A full lift raises the card by one pixel. Cover, text and arrow are placed from `shape`, so
    // they move along with it.
    shape.translate(0, -progress);
    HoverCard::paintShadow(*painter, shape, kRadius, progress);
    painter->setBrush(AppTheme::background());
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(shape, kRadius, kRadius);
    HoverCard::paintOutline(*painter, shape, kRadius, progress);
    // The keyboard's card: a ring just outside the outline.
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(AppTheme::button(), 2));
        // A pen of 2 centred 2.5 outside the shape covers 1.5 to 3.5, which leaves the outline
        // visible; the radius grows by the same 2.5 to keep the corners parallel.
        painter->drawRoundedRect(shape.adjusted(-2.5, -2.5, 2.5, 2.5), kRadius + 2.5, kRadius + 2.5);
    }

    // Cover or placeholder.
    const QRectF cover(shape.left() + kPadding, shape.top() + kPadding, kCoverWidth, kCoverHeight);
    QPainterPath clip;
    clip.addRoundedRect(cover, 10, 10);
    // Stays null, and so leads to the placeholder, when the item has no image, when it is still
    // loading and when it has failed.
    QImage picture;
    if (item.image && !item.image->isEmpty()) {
        // Painting is what starts a load: coverFor creates the loader the first time the card is
        // drawn.
        if (RemoteImageModel *image = coverFor(index, model->id(index.row()), *item.image)) {
            const ImagePhase phase = image->visiblePhase();
            if (phase.state == ImagePhase::State::Success)
                picture = phase.image;
        }
    }
    if (!picture.isNull()) {
        // The inner save and restore confine the clip to the picture; otherwise the text and the
        // arrow would be cut by it too.
        painter->save();
        painter->setClipPath(clip);
        // Fills the cover and lets the clip take the excess: for a cover of 100 by 100, a picture
        // of 400 by 200 becomes 200 by 100 and loses 50 at each side.
        const QSizeF scaled = QSizeF(picture.size()).scaled(cover.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(cover.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture);
        painter->restore();
    } else {
        painter->fillPath(clip, AppTheme::withOpacity(AppTheme::button(), 0.08));
        const int side = 28;
        painter->drawPixmap(QRectF(cover.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)).toRect(),
                            Symbols::pixmap(card.placeholderSymbol, side, AppTheme::button(),
                                            painter->device()->devicePixelRatioF()));
    }

    const Fonts fonts(option.font);
    const QPointF column(cover.right() + 18, shape.top() + kPadding);
    textColumn(painter, card, fonts, column, columnWidth(area.width()));
    const int arrow = qRound(QFontMetricsF(fonts.caption).height());
    painter->drawPixmap(QRect(int(shape.right() - kPadding - arrow), int(shape.top() + kPadding), arrow, arrow),
                        Symbols::pixmap(QStringLiteral("arrow.up.right"), arrow, AppTheme::secondaryText(),
                                        painter->device()->devicePixelRatioF()));
    painter->restore();
}

RemoteImageModel *FeedCardDelegate::coverFor(const QModelIndex &index, const QString &id,
                                             const QString &source) const
{
    // Without this test each repaint would build a new loader for a failed source, only for
    // endFrame to drop it again.
    if (m_failed.contains(source))
        return nullptr;
    // Creates an empty entry on first use, and the model is set just below. endFrame and
    // activeCovers rely on that and use the model without a null test.
    Cover &cover = m_covers[id];
    // Renewed at each paint, as the card may have moved to another row; endFrame uses it to find
    // the card's place.
    cover.index = index;
    if (!cover.model) {
        auto *model = new RemoteImageModel(const_cast<FeedCardDelegate *>(this));
        cover.model = model;
        // In device pixels: at a ratio of 2 the picture is asked for at twice the width and
        // height.
        model->setTargetSize(QSize(kCoverWidth, kCoverHeight) * m_view->devicePixelRatioF());
        // Connected before setSource, so that a phase change during that call is not missed.
        connect(model, &RemoteImageModel::phaseChanged, this, [this, model] {
            if (model->phase().state == ImagePhase::State::Failure)
                m_failed.insert(model->source());
            m_view->viewport()->update();
        });
        model->setSource(source);
    } else if (cover.model->source() != source) {
        // The card now has another image; its loader and connection are kept and only the source
        // changes.
        cover.model->setSource(source);
    }
    cover.model->setActive(true);
    return cover.model;
}

void FeedCardDelegate::beginFrame()
{
    m_paintedThisFrame = 0;
}

void FeedCardDelegate::endFrame()
{
    m_paintedLastFrame = m_paintedThisFrame;
    // A frame may repaint one card only (a hover): covers go by what is in view, not
    // by what was painted. A cover off screen stops loading and goes; so does one
    // that failed, whose source is remembered instead.
    const QRect viewport = m_view->viewport()->rect();
    for (auto it = m_covers.begin(); it != m_covers.end();) {
        RemoteImageModel *model = it->model;
        // An index that is no longer valid counts as out of view, so the cover of a removed row
        // goes as well.
        const bool inView = it->index.isValid() && m_view->visualRect(it->index).intersects(viewport);
        if (inView && !m_failed.contains(model->source())) {
            ++it;
            continue;
        }
        model->setActive(false);
        // Deletion waits for the event loop, since this runs inside a paint event.
        model->deleteLater();
        it = m_covers.erase(it);
    }
}

int FeedCardDelegate::activeCovers() const
{
    return int(std::count_if(m_covers.cbegin(), m_covers.cend(),
                             [](const Cover &cover) { return cover.model->isActive(); }));
}

// ---- list view -----------------------------------------------------------------------

FeedListView::FeedListView(QWidget *parent) : QListView(parent), m_delegate(new FeedCardDelegate(this))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Cards are tall, and scrolling by item would jump a whole card at a time.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setSpacing(8); // 16 between two cards
    // A resized view lays its rows out again, which brings sizeHint the new width.
    setResizeMode(QListView::Adjust);
    // Moves without a pressed button have to be reported, or paint would not see the mouse-over
    // state that drives the lift.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void FeedListView::paintEvent(QPaintEvent *event)
{
    // The two calls must enclose the base paint: the count starts at zero before the rows are
    // drawn, and endFrame takes it over and clears covers afterwards.
    m_delegate->beginFrame();
    QListView::paintEvent(event);
    m_delegate->endFrame();
}

void FeedListView::focusInEvent(QFocusEvent *event)
{
    // Tab into the list lands on its first card.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    QListView::focusInEvent(event);
}

void FeedListView::keyPressEvent(QKeyEvent *event)
{
    // Covers both the main and the keypad key. Without a current card the key goes on to
    // QListView.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
