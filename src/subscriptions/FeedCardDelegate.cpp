#include "subscriptions/FeedCardDelegate.h"

#include "subscriptions/FeedListModel.h"
#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/RemoteImageModel.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kColumnSpacing = 9;
constexpr int kSymbolWidth = 16;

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
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    QList<std::pair<QTextLine, QString>> drawn; // a line, or the elided rest
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        ++lines;
        const bool last = lines == maxLines;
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
            if (elided.isNull())
                line.draw(painter, at);
            else
                painter->drawText(QPointF(at.x(), at.y() + line.y() + line.ascent()), elided);
        }
    }
    return qCeil(std::max<qreal>(y, lines == 0 ? 0 : metrics.height()));
}

// The text column; returns its height.
int textColumn(QPainter *painter, const FeedCardText &card, const Fonts &fonts, QPointF at, qreal width)
{
    qreal y = at.y();
    const QFontMetricsF caption(fonts.caption);
    // Header line.
    if (painter) {
        painter->setFont(fonts.caption);
        qreal x = at.x();
        painter->setPen(AppTheme::button());
        painter->drawText(QPointF(x, y + caption.ascent()), card.kindLabel);
        x += caption.horizontalAdvance(card.kindLabel) + 8;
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
    y += kColumnSpacing;
    y += textBlock(painter, card.summary, fonts.subheadline, AppTheme::secondaryText(), QPointF(at.x(), y), width, 2);
    if (!card.related.isEmpty()) {
        y += kColumnSpacing;
        y += textBlock(painter, card.related, fonts.caption, AppTheme::secondaryText(), QPointF(at.x(), y), width, 1);
    }
    return qCeil(y - at.y());
}

qreal columnWidth(int rowWidth)
{
    const int card = rowWidth - 2 * FeedCardDelegate::kInset;
    const int arrow = 12 + 18;
    return std::max(60, card - 2 * FeedCardDelegate::kPadding - FeedCardDelegate::kCoverWidth - 18 - arrow);
}

} // namespace

FeedCardDelegate::FeedCardDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

int FeedCardDelegate::cardHeight(const FeedCardText &card, int width, const QFont &base)
{
    const Fonts fonts(base);
    const int column = textColumn(nullptr, card, fonts, QPointF(0, 0), columnWidth(width));
    return 2 * kPadding + std::max(kCoverHeight, column);
}

QSize FeedCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ++m_sizeHintCalls;
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    const int width = m_view->viewport()->width() - 2 * m_view->spacing();
    if (!model)
        return {width, kCoverHeight};
    const QString id = model->items().at(index.row()).id();
    const auto cached = m_sizes.constFind(id);
    if (cached != m_sizes.cend() && cached->first == width)
        return {width, cached->second};
    const int height = cardHeight(model->card(index.row()), width, option.font);
    m_sizes.insert(id, {width, height});
    return {width, height};
}

void FeedCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    if (!model)
        return;
    ++m_paintedThisFrame;
    const FeedCardText &card = model->card(index.row());
    const SubscriptionFeedItem &item = model->items().at(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const qreal progress = hovered ? 1.0 : 0.0;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF shape = QRectF(option.rect).adjusted(kInset, 0, -kInset, 0).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.translate(0, -progress);
    HoverCard::paintShadow(*painter, shape, kRadius, progress);
    painter->setBrush(AppTheme::background());
    painter->setPen(QPen(hovered ? AppTheme::withOpacity(AppTheme::button(), 0.45) : AppTheme::border(), 1));
    painter->drawRoundedRect(shape, kRadius, kRadius);

    // Cover or placeholder.
    const QRectF cover(shape.left() + kPadding, shape.top() + kPadding, kCoverWidth, kCoverHeight);
    QPainterPath clip;
    clip.addRoundedRect(cover, 10, 10);
    QImage picture;
    if (item.image && !item.image->isEmpty()) {
        RemoteImageModel *image = coverFor(item.id(), *item.image);
        const ImagePhase phase = image->visiblePhase();
        if (phase.state == ImagePhase::State::Success)
            picture = phase.image;
    }
    if (!picture.isNull()) {
        painter->save();
        painter->setClipPath(clip);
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
    textColumn(painter, card, fonts, column, columnWidth(option.rect.width()));
    const int arrow = qRound(QFontMetricsF(fonts.caption).height());
    painter->drawPixmap(QRect(int(shape.right() - kPadding - arrow), int(shape.top() + kPadding), arrow, arrow),
                        Symbols::pixmap(QStringLiteral("arrow.up.right"), arrow, AppTheme::secondaryText(),
                                        painter->device()->devicePixelRatioF()));
    painter->restore();
}

RemoteImageModel *FeedCardDelegate::coverFor(const QString &id, const QString &source) const
{
    m_painted.insert(id);
    RemoteImageModel *&model = m_covers[id];
    if (!model) {
        model = new RemoteImageModel(const_cast<FeedCardDelegate *>(this));
        model->setTargetSize(QSize(kCoverWidth, kCoverHeight) * m_view->devicePixelRatioF());
        connect(model, &RemoteImageModel::phaseChanged, m_view->viewport(), qOverload<>(&QWidget::update));
        model->setSource(source);
    } else if (model->source() != source) {
        model->setSource(source);
    }
    model->setActive(true);
    return model;
}

void FeedCardDelegate::beginFrame()
{
    m_painted.clear();
    m_paintedThisFrame = 0;
}

void FeedCardDelegate::endFrame()
{
    m_paintedLastFrame = m_paintedThisFrame;
    // A cover not drawn in this frame is off screen: its load stops, its model goes.
    for (auto it = m_covers.begin(); it != m_covers.end();) {
        if (m_painted.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->setActive(false);
        it.value()->deleteLater();
        it = m_covers.erase(it);
    }
}

int FeedCardDelegate::activeCovers() const
{
    return int(std::count_if(m_covers.cbegin(), m_covers.cend(),
                             [](const RemoteImageModel *model) { return model->isActive(); }));
}

// ---- list view -----------------------------------------------------------------------

FeedListView::FeedListView(QWidget *parent) : QListView(parent), m_delegate(new FeedCardDelegate(this))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setSpacing(8); // 16 between two cards
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void FeedListView::paintEvent(QPaintEvent *event)
{
    m_delegate->beginFrame();
    QListView::paintEvent(event);
    m_delegate->endFrame();
}
