/*
 * Paints the shelf's book, group, draft, drag and combine cards with plain QPainter calls, and
 * builds the texts and fan geometry they show. A CardTheme is taken first on the application's
 * main thread and handed to the paint functions, which read colours and font from it. Covers
 * arrive through a lookup callback that reports loaded, still loading or failed, and the painters
 * draw the image, a placeholder or a book symbol accordingly. Book and group cards are lifted by
 * their hover value. Elided lines and the last shimmer band are kept in static caches under
 * mutexes, so cards can be painted on several threads at once.
 */
#include "shelf/ShelfCards.h"

#include "ui/AppTheme.h"
#include "ui/HoverCard.h"
#include "ui/ImageSkeleton.h"
#include "ui/LazyCardGrid.h"
#include "ui/ImageRequestResolver.h"
#include "ui/RemoteImageCache.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ShelfCards {

namespace {

// The gap between card edge and cover area. The caption uses the same left edge and the cover's
// width, so changing either constant moves the texts too.
constexpr qreal kPadding = 10;
constexpr QSizeF kCoverArea{170, 220};
// Size of one cover in a group's fan before fanFit shrinks the whole fan.
constexpr QSizeF kFanCover{94, 148};

// True for null, empty and whitespace-only text.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Made afresh where it is used: each thread measures text in a font of its own.
QFont themeFont(const CardTheme &theme, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    return AppTheme::font(theme.font, pixelSize, weight);
}

// Falls back to 1.0 when the painter has no device, so symbols and the shimmer band still get a
// usable scale.
qreal dprOf(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// One line, cut at the end with an ellipsis, centred in `box`. The text is drawn as
// given: never read as markup.
void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment = Qt::AlignHCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    // Cut once per text, font and width: new cards in view come with the same few
    // fonts and widths, and measuring a line is the dearer half of drawing it. Cards
    // are painted on several threads at once; the lines are measured outside the lock.
    static QMutex mutex;
    static QHash<QString, QString> elidedLines;
    // Null characters separate the parts so that text, font and width cannot run together into the
    // key of another line. Colour and alignment are left out because they do not change where the
    // text is cut.
    const QString key = text + QChar(0) + font.key() + QChar(0) + QString::number(box.width());
    QString line;
    {
        const QMutexLocker locker(&mutex);
        line = elidedLines.value(key);
    }
    // A null string means the line is not cached yet; an empty result is stored as a non-null
    // string below, so blank lines count as hits afterwards.
    if (line.isNull()) {
        line = text;
        // Line breaks become spaces before measuring, so a title with several lines is cut and
        // drawn as one.
        line.replace(u'\n', u' ');
        line.replace(QChar::LineSeparator, u' ');
        line = QFontMetricsF(font).elidedText(line, Qt::ElideRight, box.width());
        if (line.isNull())
            line = u""_s;
        const QMutexLocker locker(&mutex);
        // The cache is emptied as a whole once it holds more than 8192 lines, which bounds its
        // memory. Two threads that miss the same key both measure it and store the same result.
        if (elidedLines.size() > 8192)
            elidedLines.clear();
        elidedLines.insert(key, line);
    }
    painter.drawText(box, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line);
}

void drawSymbol(QPainter &painter, const QString &name, const QPointF &centre, int size, const QColor &color)
{
    // The symbol is requested at the device's pixel ratio and placed by its logical size, so
    // `centre` and `size` stay in logical units.
    const QImage symbol = Symbols::image(name, size, color, dprOf(painter));
    if (symbol.isNull())
        return;
    painter.drawImage(QPointF(centre.x() - size / 2.0, centre.y() - size / 2.0), symbol);
}

// A filled round mark: `name` in `foreground` on a disc of `background`.
void drawMark(QPainter &painter, const QString &name, const QRectF &box, const QColor &foreground,
              const QColor &background)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A transparent background skips the disc, as for the empty selection circle. Otherwise the
    // disc is 1.5 smaller on each side, to keep its colour from showing around the symbol's rim.
    if (background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    drawSymbol(painter, name, box.center(), int(box.width()), foreground);
    painter.restore();
}

// Scales `image` to `box` with its proportions kept and centres it. A 300 by 600 image in a 170 by
// 220 box becomes 110 by 220 when fitted and 170 by 340 when filling; the overflow of 60 above and
// below must be clipped by the caller. An empty image size returns the box itself.
QRectF fitted(QSizeF image, const QRectF &box, bool fill)
{
    if (image.isEmpty())
        return box;
    const QSizeF size = image.scaled(box.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), size};
}

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Clips to a card's cover area and fills it with `base`; the caller restores.
void clipToCoverArea(QPainter &painter, const QRectF &area, const QColor &base)
{
    // This replaces the painter's current clip instead of narrowing it, so it has to sit inside a
    // save and restore pair.
    painter.setClipPath(rounded(area, 11));
    painter.fillRect(area, base);
}

QColor materialColor(const CardTheme &theme)
{
    return AppTheme::withOpacity(theme.cardBackground, 0.94);
}

// Places both lines by the card's top edge: the first starts 10 + 220 + 8 = 238 below it, the
// second 3 below the first. Line heights follow the theme font, so a larger font pushes the second
// line down.
void paintCaption(QPainter &painter, const CardTheme &theme, const QRectF &card, const QString &first,
                  const QString &second, const QColor &secondColor)
{
    const QFont headline = themeFont(theme, AppTheme::kHeadline, QFont::DemiBold);
    const QFont subheadline = themeFont(theme, AppTheme::kSubheadline);
    const qreal top = card.top() + kPadding + kCoverArea.height() + 8;
    const qreal firstHeight = QFontMetricsF(headline).height();
    const QRectF firstBox(card.left() + kPadding, top, kCoverArea.width(), firstHeight);
    drawLine(painter, firstBox, first, headline, theme.text);
    const QRectF secondBox(firstBox.left(), firstBox.bottom() + 3, kCoverArea.width(),
                           QFontMetricsF(subheadline).height());
    drawLine(painter, secondBox, second, subheadline, secondColor);
}

// With `inside`, the path moves in by half the pen width and the corner radius shrinks equally, so
// the stroke's outer edge meets the card's edge. Otherwise the stroke straddles the edge, and a
// width of 2 reaches 1 beyond the card.
void paintBorder(QPainter &painter, const QRectF &card, const QColor &color, qreal width, bool inside)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = inside ? width / 2 : 0;
    painter.drawPath(rounded(card.adjusted(inset, inset, -inset, -inset), kCardRadius - inset));
    painter.restore();
}

// The border from rest to hovered: AppTheme.border to the button colour at 45 %.
QColor hoverBorder(const CardTheme &theme, qreal hover)
{
    const QColor from = theme.border;
    const QColor to = AppTheme::withOpacity(theme.button, 0.45);
    // Blends each channel linearly, alpha included: a hover of 0 gives the resting border exactly
    // and 1 the hovered one.
    const auto mix = [hover](float a, float b) { return a + (b - a) * float(hover); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// Expects the card after its hover lift; passing the resting frame would leave the cover behind
// while the card moves.
QRectF coverArea(const QRectF &card)
{
    return {card.topLeft() + QPointF(kPadding, kPadding), kCoverArea};
}

} // namespace

// Reads the application's palette and font, hence the assertion that it runs on the application's
// thread. The returned value can then be used for painting elsewhere without asking the
// application again.
CardTheme CardTheme::current()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    const QPalette palette = QGuiApplication::palette();
    CardTheme theme;
    theme.dark = AppTheme::isDark(palette);
    theme.window = palette.color(QPalette::Window);
    theme.placeholder = palette.color(QPalette::PlaceholderText);
    theme.shine = palette.color(QPalette::WindowText);
    theme.button = AppTheme::of(AppTheme::kButton, theme.dark);
    theme.background = AppTheme::of(AppTheme::kBackground, theme.dark);
    theme.text = AppTheme::of(AppTheme::kText, theme.dark);
    theme.secondaryText = AppTheme::of(AppTheme::kSecondaryText, theme.dark);
    theme.border = AppTheme::of(AppTheme::kBorder, theme.dark);
    theme.cardBackground = AppTheme::of(AppTheme::kCardBackground, theme.dark);
    theme.font = QGuiApplication::font();
    // The five theme colours and the card's surface follow from `dark`.
    theme.key = (theme.dark ? u"dark|"_s : u"light|"_s) + theme.window.name(QColor::HexArgb) + u'|'
                + theme.placeholder.name(QColor::HexArgb) + u'|' + theme.shine.name(QColor::HexArgb) + u'|'
                + theme.font.key();
    return theme;
}

QString authorLine(const UserBook &book)
{
    return book.author && !isBlank(*book.author) ? *book.author : u"未知作者"_s;
}

QString memberCountText(int memberCount)
{
    return QString::number(memberCount) + u" 本书"_s;
}

QString groupSecondLine(int memberCount, bool isDropTarget)
{
    // While a book hovers over the group, the invitation to drop takes the place of the count.
    return isDropTarget ? u"松开加入书组"_s : memberCountText(memberCount);
}

QString draftName(const QString &typed)
{
    return isBlank(typed) ? u"新书组"_s : typed;
}

// `isSelected` matters only in selection mode; outside it the hint is about opening the book.
QString bookAccessibleHint(bool isSelecting, bool isSelected)
{
    if (!isSelecting)
        return u"打开图书详情"_s;
    return isSelected ? u"取消选择"_s : u"选择图书"_s;
}

QString groupAccessibleLabel(const ShelfGroup &group, int memberCount)
{
    return u"书组 "_s + group.name + u"，"_s + memberCountText(memberCount);
}

QString fanAccessibleLabel(int bookCount)
{
    return QString::number(bookCount) + u" 本书的扇形封面"_s;
}

// Spreads the covers evenly around the middle, `r` being the signed distance from it. Four covers
// give r = -1.5, -0.5, 0.5, 1.5, so angles of -19.5, -6.5, 6.5 and 19.5 degrees, with the outer
// two 40.5 to the side and 13.5 down. One cover stands upright in the centre. Counts are clamped
// to 0 to 4, so a negative count gives an empty list.
QList<FanPlacement> fanPlacements(int count)
{
    const int n = std::clamp(count, 0, 4);
    QList<FanPlacement> placements;
    for (int i = 0; i < n; ++i) {
        const qreal r = i - (n - 1) / 2.0;
        placements.append({13 * r, QPointF(27 * r, 9 * std::abs(r))});
    }
    return placements;
}

namespace {

// Cover `placement`'s turn and move about the bottom centre of `base`.
QTransform placed(const FanPlacement &placement, const QRectF &base)
{
    // QTransform applies the last call first: the pivot moves to the origin, the cover turns, then
    // it moves back with the offset added. Reordering the calls would turn the cover about another
    // point.
    const QPointF bottomCentre(base.center().x(), base.bottom());
    QTransform transform;
    transform.translate(placement.offset.x() + bottomCentre.x(), placement.offset.y() + bottomCentre.y());
    transform.rotate(placement.angle);
    transform.translate(-bottomCentre.x(), -bottomCentre.y());
    return transform;
}

QRectF centredCover(const QRectF &frame, QSizeF coverSize)
{
    return {QPointF(frame.center().x() - coverSize.width() / 2, frame.center().y() - coverSize.height() / 2),
            coverSize};
}

// The covers' outline at the Part's placements, before any fitting.
QRectF rawFanBounds(const QRectF &frame, int count, QSizeF coverSize)
{
    // mapRect returns the upright box around each turned cover, and their union is the fan's
    // extent. With no covers the union stays null, which fanFit treats as nothing to fit.
    const QRectF base = centredCover(frame, coverSize);
    QRectF bounds;
    for (const FanPlacement &placement : fanPlacements(count))
        bounds |= placed(placement, base).mapRect(base);
    return bounds;
}

} // namespace

// Returns the identity when the fan already lies inside the frame; otherwise centres it in the
// frame and shrinks it if needed. In a 170 by 220 frame, two covers of 94 by 148 span about 154
// and stay as they are. Four span about 268 and shrink to 162 / 268, about 0.6.
QTransform fanFit(const QRectF &frame, int count, QSizeF coverSize)
{
    const QRectF bounds = rawFanBounds(frame, count, coverSize);
    if (bounds.isEmpty() || frame.contains(bounds))
        return {};
    constexpr qreal kInset = 4;
    const QRectF room = frame.adjusted(kInset, kInset, -kInset, -kInset);
    // The limit of 1.0 prevents enlarging, so a fan that is small enough but off centre is only
    // moved.
    const qreal scale = std::min({1.0, room.width() / bounds.width(), room.height() / bounds.height()});
    QTransform transform;
    transform.translate(room.center().x(), room.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform;
}

// The fan's extent after fitting, built from the same placements and transform as paintCoverFan,
// without the covers' shadows.
QRectF fanBounds(const QRectF &frame, int count, QSizeF coverSize)
{
    return fanFit(frame, count, coverSize).mapRect(rawFanBounds(frame, count, coverSize));
}

// Picks at most four covers. A preview book that is not yet a member comes first, followed by
// three members; one that already belongs to the group is not added again, so no book appears
// twice on its account.
QList<UserBook> fanBooks(const QList<UserBook> &members, const std::optional<UserBook> &previewBook)
{
    const bool member = previewBook && std::any_of(members.begin(), members.end(), [&](const UserBook &book) {
                            return book.id == previewBook->id;
                        });
    if (!previewBook || member)
        return members.mid(0, 4);
    QList<UserBook> books{*previewBook};
    books.append(members.mid(0, 3));
    return books;
}

// Searches the cache at device pixels: a 170 by 220 cover at ratio 2 asks for 340 by 440. A miss
// returns the empty phase, which paintBookCard shows as loading, while an address that cannot be
// resolved returns a failure.
ImagePhase cachedCover(const QString &source, QSizeF logicalSize, qreal devicePixelRatio)
{
    const QUrl url = ImageRequestResolver::resolvedURL(source);
    if (!url.isValid())
        return ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
    const auto hit = RemoteImageCache::find(url, (logicalSize * devicePixelRatio).toSize());
    return hit.image.isNull() ? ImagePhase::empty() : ImagePhase::success(hit.image, hit.fullSize);
}

void paintCardShadow(QPainter &painter, const QRectF &card, qreal hover)
{
    if (hover <= 0 || hover >= 1) {
        HoverCard::paintShadow(painter, card.translated(0, -hover), kCardRadius, hover);
        return;
    }
    // Between rest and hover the two finished shadows cross-fade: blurring afresh on
    // every frame of the ease would cost more than the frame has.
    const QRectF lifted = card.translated(0, -hover);
    // The shadows are weighted against the opacity the painter already had: at hover 0.25 the
    // resting one gets 0.75 of it and the raised one 0.25. The old value is put back by hand since
    // there is no save here.
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * (1 - hover));
    CardGridDelegate::paintCardShadow(painter, lifted, kCardRadius, false);
    painter.setOpacity(opacity * hover);
    CardGridDelegate::paintCardShadow(painter, lifted, kCardRadius, true);
    painter.setOpacity(opacity);
}

void paintBookCard(QPainter &painter, const CardTheme &theme, const QRectF &frame, const UserBook &book,
                   const BookCardState &state, const CoverLookup &covers)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = frame.translated(0, -state.hover);

    // The cover area: window colour around a cover that does not fill it.
    const QRectF area = coverArea(card);
    // Without a lookup the cover counts as failed, so the card shows the book symbol and no
    // shimmer.
    const ImagePhase phase = covers ? covers(0, book.cover.value_or(QString()), area.size())
                                    : ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
    if (phase.isEmpty()) {
        // The caller sets `placeholderUnder` when the placeholder is already beneath this card.
        // The helper receives `frame`, not `card`, because it applies the hover lift itself;
        // passing `card` would lift it twice.
        if (!state.placeholderUnder)
            paintCoverPlaceholder(painter, theme, frame, state.hover);
    } else {
        painter.save();
        clipToCoverArea(painter, area, theme.window);
        if (phase.isSuccess()) {
            // The cover is fitted whole and pushed to the top right, so a narrow one leaves the
            // window colour on its left and a wide one leaves it below.
            QRectF target = fitted(phase.image.size(), area, false);
            target.moveTopRight(area.topRight());
            painter.drawImage(target, phase.image);
        } else {
            painter.fillRect(area, AppTheme::withOpacity(theme.secondaryText, 0.10));
            drawSymbol(painter, u"book.closed"_s, area.center(), 34, theme.secondaryText);
        }
        painter.restore();
    }
    // A sweep of -1 or less means no moving highlight. It is drawn after the placeholder and
    // before the marks, so it never covers them.
    if (phase.isEmpty() && state.sweep > -1)
        paintCoverSweep(painter, theme, frame, state.hover, state.sweep);

    // With `marksApart` the marks are left to a separate paintCoverMarks call, which derives the
    // same positions from the frame and hover.
    if (!state.marksApart)
        paintCoverMarks(painter, theme, frame, book, state);

    paintCaption(painter, theme, card, book.title, authorLine(book), theme.secondaryText);

    if (state.isSelected)
        paintBorder(painter, card, theme.button, 2, true);
    else
        paintBorder(painter, card, hoverBorder(theme, state.hover), 1, true);
    painter.restore();
}

// The read mark sits at the top right and the selection mark at the top left, so a book can show
// both. The positions follow the lifted card.
void paintCoverMarks(QPainter &painter, const CardTheme &theme, const QRectF &frame, const UserBook &book,
                     const BookCardState &state)
{
    const QRectF area = coverArea(frame.translated(0, -state.hover));
    constexpr qreal kMark = 22;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (book.isRead) {
        drawMark(painter, u"checkmark.circle.fill"_s,
                 QRectF(area.right() - 9 - kMark, area.top() + 9, kMark, kMark), QColor(0x34, 0xC7, 0x59), Qt::white);
    }
    if (state.isSelecting) {
        const QRectF box(area.left() + 9, area.top() + 9, kMark, kMark);
        if (state.isSelected)
            drawMark(painter, u"checkmark.circle.fill"_s, box, theme.button, Qt::white);
        else
            drawMark(painter, u"circle"_s, box, theme.secondaryText, Qt::transparent);
    }
    painter.restore();
}

void paintCoverSweep(QPainter &painter, const CardTheme &theme, const QRectF &frame, qreal hover, qreal sweep)
{
    const QRectF area = coverArea(frame.translated(0, -hover));
    // Skips the work for the part of the sweep in which the highlight lies outside the cover.
    if (!ImageSkeleton::highlightRect(area.size(), sweep).translated(area.topLeft()).intersects(area))
        return;
    // Every loading card of a frame shows the sweep at the same place: the band is
    // drawn once into a picture that each card blends where it lands on whole device
    // pixels, instead of filling a clipped gradient per card.
    const qreal dpr = dprOf(painter);
    const QTransform device = painter.deviceTransform();
    const QPointF corner = device.map(area.topLeft());
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    // The band can be shared only if the area covers whole device pixels: 170 by 220 at ratio 1.5
    // is 255 by 330, but at 1.25 the width is 212.5 and the gradient is painted directly. A card
    // halfway through its lift can fail the corner test in the same way.
    const QSizeF pixels = area.size() * dpr;
    // Demands a plain scale equal to the pixel ratio, since a rotated or zoomed painter would
    // resample the band.
    const bool upright = device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), dpr)
                         && qFuzzyCompare(device.m22(), dpr);
    if (upright && whole(corner.x()) && whole(corner.y()) && whole(pixels.width()) && whole(pixels.height())) {
        const QRgb shine = theme.shine.rgba();
        static QMutex mutex;
        static struct {
            qreal sweep = 2;
            qreal dpr = 0;
            QRgb shine = 0;
            QSize size;
            QImage band;
        } last;
        // The image is copied out under the lock and drawn after it is released. QImage shares its
        // data, so the copy is cheap and stays valid if another thread replaces `last`.
        QImage band;
        {
            const QMutexLocker locker(&mutex);
            if (last.sweep == sweep && last.dpr == dpr && last.shine == shine && last.size == pixels.toSize())
                band = last.band;
        }
        if (band.isNull()) {
            band = QImage(pixels.toSize(), QImage::Format_ARGB32_Premultiplied);
            // Lets the band be painted and drawn in logical units while it holds device pixels.
            band.setDevicePixelRatio(dpr);
            band.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is shared; copying an image
                // that is still being painted on would force a deep copy.
                QPainter bandPainter(&band);
                bandPainter.setRenderHint(QPainter::Antialiasing);
                bandPainter.setRenderHint(QPainter::SmoothPixmapTransform);
                ImageSkeleton::paintHighlight(bandPainter, QRectF(QPointF(0, 0), area.size()), 12, sweep, theme.shine);
            }
            const QMutexLocker locker(&mutex);
            last = {sweep, dpr, shine, pixels.toSize(), band};
        }
        painter.drawImage(area.topLeft(), band);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    ImageSkeleton::paintHighlight(painter, area, 12, sweep, theme.shine);
    painter.restore();
}

// Draws the books in list order, so later covers overlap earlier ones, and stops at the four
// placements fanPlacements allows. Each book asks the lookup for slot `firstSlot` + its index.
void paintCoverFan(QPainter &painter, const CardTheme &theme, const QRectF &frame, const QList<UserBook> &books,
                   QSizeF coverSize, const CoverLookup &covers, int firstSlot)
{
    const QList<FanPlacement> placements = fanPlacements(int(books.size()));
    const QRectF base = centredCover(frame, coverSize);
    const QTransform fit = fanFit(frame, int(books.size()), coverSize);
    const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.22f);
    for (int i = 0; i < placements.size(); ++i) {
        const UserBook &book = books.at(i);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The placement acts first and the common fit second, on top of the painter's own
        // transform. Shadow, picture and outline are then all drawn in the upright coordinates of
        // `base`.
        painter.setTransform(placed(placements.at(i), base) * fit, true);
        // Painted before the clip is set, which would otherwise cut the shadow off at the cover's
        // edge.
        SoftShadow::paint(painter, base, 7, 7, QPointF(0, 5), shadow);
        const QPainterPath shape = rounded(base, 7);
        painter.save();
        // Intersecting keeps the card's own cover clip in force, so a turned cover cannot spill
        // over the caption.
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.fillRect(base, theme.background);
        // The lookup gets the unshrunk cover size, so the requested size does not change with the
        // number of books in the fan.
        const ImagePhase phase = covers ? covers(firstSlot + i, book.cover.value_or(QString()), coverSize)
                                        : ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
        if (phase.isSuccess())
            painter.drawImage(fitted(phase.image.size(), base, true), phase.image);
        else
            drawSymbol(painter, u"book.closed"_s, base.center(), AppTheme::kTitle2, theme.secondaryText);
        painter.restore();
        // The outline follows the inner restore, so its outer half is not clipped away.
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.72f), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.restore();
    }
}

// Paints the still part of the loading look and passes -1 as the sweep; the moving highlight comes
// from paintCoverSweep, so the two can be painted separately.
void paintCoverPlaceholder(QPainter &painter, const CardTheme &theme, const QRectF &frame, qreal hover)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = coverArea(frame.translated(0, -hover));
    clipToCoverArea(painter, area, theme.window);
    ImageSkeleton::paint(painter, area, 12, -1, theme.placeholder, theme.shine);
    painter.restore();
}

// The fan may include the preview book while the count comes from `members` alone. The colours of
// the second line and the border change together with `isDropTarget`.
void paintGroupCard(QPainter &painter, const CardTheme &theme, const QRectF &frame, const ShelfGroup &group,
                    const QList<UserBook> &members, const GroupCardState &state, const CoverLookup &covers)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = frame.translated(0, -state.hover);
    const QRectF area = coverArea(card);
    painter.save();
    clipToCoverArea(painter, area, theme.background);
    paintCoverFan(painter, theme, area, fanBooks(members, state.previewBook), kFanCover, covers);
    painter.restore();
    paintCaption(painter, theme, card, group.name, groupSecondLine(int(members.size()), state.isDropTarget),
                 state.isDropTarget ? theme.button : theme.secondaryText);
    if (state.isDropTarget)
        paintBorder(painter, card, theme.button, 2, false);
    else
        paintBorder(painter, card, hoverBorder(theme, state.hover), 1, false);
    painter.restore();
}

// Takes the card where it should appear, without a hover lift. The count line reads two whatever
// `books` holds, so the list is expected to be a pair.
void paintDraftGroupCard(QPainter &painter, const CardTheme &theme, const QRectF &card, const QList<UserBook> &books,
                         const QString &name, const CoverLookup &covers)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = coverArea(card);
    painter.save();
    clipToCoverArea(painter, area, theme.background);
    paintCoverFan(painter, theme, area, books, kFanCover, covers);
    painter.restore();
    paintCaption(painter, theme, card, draftName(name), memberCountText(2), theme.secondaryText);
    paintBorder(painter, card, theme.button, 2, false);
    painter.restore();
}

void paintDragPreview(QPainter &painter, const CardTheme &theme, QPointF centre, const UserBook &book,
                      const CoverLookup &covers)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // `centre` is the middle of the preview, so the card extends half its size to each side of it.
    const QRectF card(centre - QPointF(kDragPreviewSize.width() / 2, kDragPreviewSize.height() / 2), kDragPreviewSize);
    SoftShadow::paint(painter, card, 12, 14, QPointF(0, 8), QColor::fromRgbF(0, 0, 0, 0.22f));
    painter.fillPath(rounded(card, 12), materialColor(theme));
    const QRectF cover(card.left() + 10, card.top() + 10, 126, 168);
    const ImagePhase phase = covers ? covers(0, book.cover.value_or(QString()), cover.size())
                                    : ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
    if (phase.isSuccess())
        painter.drawImage(fitted(phase.image.size(), cover, false), phase.image);
    else
        drawSymbol(painter, u"book.closed"_s, cover.center(), 30, theme.secondaryText);
    const QFont font = themeFont(theme, AppTheme::kSubheadline, QFont::Medium);
    drawLine(painter, QRectF(card.left() + 10, cover.bottom() + 7, 126, QFontMetricsF(font).height()), book.title,
             font, theme.text);
    painter.restore();
}

void paintCombinePreview(QPainter &painter, const CardTheme &theme, const QRectF &card, const UserBook &source,
                         const UserBook &target, const CoverLookup &covers)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    SoftShadow::paint(painter, card, kCardRadius, 18, QPointF(0, 7), AppTheme::withOpacity(theme.button, 0.22));
    painter.fillPath(rounded(card, kCardRadius), materialColor(theme));
    const QFont font = themeFont(theme, AppTheme::kSubheadline, QFont::DemiBold);
    const qreal labelHeight = QFontMetricsF(font).height();
    // Centres the fan, a gap of 2 and the label as one block, so a larger font moves the fan up by
    // half of the added height.
    const qreal top = card.center().y() - (212 + 2 + labelHeight) / 2;
    const QRectF fan(card.center().x() - 85, top, 170, 212);
    // The dragged book goes first and lies under the target. Slots 4 and 5 stay clear of 0 to 3,
    // which a group's fan uses. Two covers of 100 by 156 span about 162, so they fit the 170 wide
    // frame unshrunk.
    paintCoverFan(painter, theme, fan, {source, target}, QSizeF(100, 156), covers, 4);
    const QString text = u"松开创建书组"_s;
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const qreal symbol = 14;
    // Symbol, gap of 4 and text are centred together as one row.
    const qreal left = card.center().x() - (symbol + 4 + textWidth) / 2;
    drawSymbol(painter, u"square.stack.3d.up.fill"_s, QPointF(left + symbol / 2, fan.bottom() + 2 + labelHeight / 2),
               int(symbol), theme.button);
    // The extra 1 of width keeps rounding in the text measurement from cutting the label with an
    // ellipsis.
    drawLine(painter, QRectF(left + symbol + 4, fan.bottom() + 2, textWidth + 1, labelHeight), text, font,
             theme.button, Qt::AlignLeft);
    paintBorder(painter, card, theme.button, 2, false);
    painter.restore();
}

} // namespace ShelfCards
