#include "shelf/ShelfGridDelegate.h"

#include "shelf/ShelfCards.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfStore.h"

#include "ui/CardGridMotion.h"

#include <QFuture>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

ShelfGridDelegate::ItemLook ShelfGridDelegate::lookOf(const ShelfItem &item, const ShelfStore &store,
                                                      const ShelfDragSession &session)
{
    ItemLook look;
    const std::optional<ShelfDragTarget> &target = session.target();
    const std::optional<UserBook> &active = session.activeBook();
    if (item.isGroup()) {
        look.kind = ItemLook::Kind::Group;
        look.isDropTarget = !store.isSelecting() && target == ShelfDragTarget::group(item.group().id);
        if (look.isDropTarget)
            look.previewBook = active;
        return look;
    }
    const std::optional<ShelfStore::BookPair> &pair =
        store.pendingGroupBooks() ? store.pendingGroupBooks() : store.creatingGroupBooks();
    if (pair && store.snapshot()) {
        if (item.book().id == pair->second) {
            const auto &books = store.snapshot()->books;
            const auto dragged = std::find_if(books.begin(), books.end(),
                                              [&](const UserBook &book) { return book.id == pair->first; });
            if (dragged != books.end()) {
                look.kind = ItemLook::Kind::Draft;
                look.takesPointer = false;
                look.draftBooks = {*dragged, item.book()};
                return look;
            }
        }
    }
    if (pair && item.book().id == pair->first) {
        look.opacity = 0;
        look.takesPointer = false;
    } else if (active && active->id == item.book().id) {
        look.opacity = 0.28;
    }
    look.isTargeted = target == ShelfDragTarget::book(item.book().id) && (!active || active->id != item.book().id);
    return look;
}

qreal ShelfGridDelegate::hoverOf(const Card &card, const QModelIndex &index) const
{
    return m_motion ? m_motion->hover(index) : (card.hovered ? 1.0 : 0.0);
}

qreal ShelfGridDelegate::combineOf(const ItemLook &look, const QModelIndex &index) const
{
    const qreal resting = look.isTargeted ? 1.0 : 0.0;
    return m_motion ? m_motion->value(kCombine, index, resting) : resting;
}

void ShelfGridDelegate::paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    if (m_motion && m_motion->isFlying(index))
        return;
    const ItemLook look = lookOf(m_model->itemAt(index.row()), *m_store, *m_session);
    // Drafts and targeted books have none; tiled cards carry theirs (see paintCard).
    if (look.kind == ItemLook::Kind::Draft || look.opacity == 0 || look.isTargeted)
        return;
    if (isResting(look, card, index))
        return;
    painter.setOpacity(look.opacity);
    // As far into the gaps as a resting card's tile reaches, so that the shadow looks
    // the same when the card comes to rest.
    const int room = grid()->gridLayout().gap / 2;
    painter.setClipRect(card.rect.adjusted(-room, -room, room, room), Qt::IntersectClip);
    ShelfCards::paintCardShadow(painter, card.rect, hoverOf(card, index));
}

namespace {

QString phaseKey(const ImagePhase &phase)
{
    return QString::number(int(phase.state)) + u':' + QString::number(phase.image.cacheKey());
}

// The threads that paint card tiles. A thread sets text up for itself: its own font
// engines, glyph caches and FreeType faces, whose hinter first measures each script
// it meets by loading dozens of reference glyphs. So these threads are kept for the
// application's life, and each is readied once, while the first shelf is fetched,
// instead of by that shelf's first paint. Their own pool also keeps a paint from
// waiting behind the background work of the global one.
QThreadPool &tilePainters()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setExpiryTimeout(-1);
        made->setMaxThreadCount(QThread::idealThreadCount());
        // The threads end with the application's, before its fonts are gone.
        qAddPostRoutine([] { tilePainters().waitForDone(); });
        return made;
    }();
    return *pool;
}

// Finished card tiles, the least recently drawn let go first. A tile let go is kept
// for the next card of its size rather than freed: scrolling through thousands of
// cards reuses a handful of images instead of allocating (and faulting in) one per
// card.
class TileCache {
public:
    explicit TileCache(qint64 budget) : m_budget(budget) {}

    const QImage *find(const QString &key)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it->second);
        return &it->second->second;
    }

    // An image for a tile of `pixels`, painted over whole: one let go before or made
    // ahead, or a new one.
    QImage take(QSize pixels, qreal dpr)
    {
        {
            const QMutexLocker locker(&m_spareMutex);
            for (auto it = m_spare.begin(); it != m_spare.end(); ++it) {
                if (it->size() == pixels && it->isDetached()) {
                    QImage image = std::move(*it);
                    m_spare.erase(it);
                    image.setDevicePixelRatio(dpr);
                    return image;
                }
            }
        }
        QImage image(pixels, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        ++m_allocated;
        return image;
    }

    const QImage *insert(const QString &key, QImage tile)
    {
        if (const auto old = m_entries.find(key); old != m_entries.end()) {
            m_cost -= old->second->second.sizeInBytes();
            m_order.erase(old->second);
            m_entries.erase(old);
        }
        m_cost += tile.sizeInBytes();
        m_order.emplace_front(key, std::move(tile));
        m_entries[key] = m_order.begin();
        while (m_cost > m_budget && m_order.size() > 1) {
            auto &oldest = m_order.back();
            m_cost -= oldest.second.sizeInBytes();
            m_entries.erase(oldest.first);
            {
                const QMutexLocker locker(&m_spareMutex);
                if (m_spare.size() < std::max(kSpares, size_t(m_wanted)))
                    m_spare.push_back(std::move(oldest.second));
            }
            m_order.pop_back();
        }
        return &m_order.front().second;
    }

    // Keeps blank images ready for the next `count` new tiles of `pixels`, made on the
    // tile threads. The first writes to fresh memory fault it in page by page, about
    // sixty times for a card, which those threads then pay instead of the paint that
    // needs the tiles. Spares count against the budget.
    void keepSpares(int count, QSize pixels)
    {
        m_wanted = std::max(count, 0);
        m_wantedPixels = pixels;
        topUp();
    }

    int spares()
    {
        const QMutexLocker locker(&m_spareMutex);
        return int(m_spare.size());
    }
    int allocated() const { return m_allocated; }

private:
    void topUp()
    {
        if (m_making || m_wantedPixels.isEmpty())
            return;
        const QSize pixels = m_wantedPixels;
        int missing = m_wanted;
        qint64 spareBytes = 0;
        {
            const QMutexLocker locker(&m_spareMutex);
            for (const QImage &spare : m_spare) {
                spareBytes += spare.sizeInBytes();
                missing -= spare.size() == pixels ? 1 : 0;
            }
        }
        // A full cache gives up its oldest tiles, which the next new ones would push
        // out anyway; never those of the last screen drawn.
        const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
        while (missing > 0 && m_cost + spareBytes + bytes > m_budget && m_order.size() > size_t(m_wanted)
               && m_order.back().second.size() == pixels && m_order.back().second.isDetached()) {
            m_cost -= m_order.back().second.sizeInBytes();
            spareBytes += m_order.back().second.sizeInBytes();
            --missing;
            m_entries.erase(m_order.back().first);
            {
                const QMutexLocker locker(&m_spareMutex);
                m_spare.push_back(std::move(m_order.back().second));
            }
            m_order.pop_back();
        }
        missing = int(std::min<qint64>(missing, (m_budget - m_cost - spareBytes) / bytes));
        if (missing <= 0)
            return;
        m_making = true;
        tilePainters().start([this, pixels, missing] {
            std::vector<QImage> made;
            made.reserve(size_t(missing));
            for (int i = 0; i < missing; ++i) {
                QImage image(pixels, QImage::Format_RGB32);
                image.fill(0); // faults its memory in
                made.push_back(std::move(image));
            }
            {
                const QMutexLocker locker(&m_spareMutex);
                std::move(made.begin(), made.end(), std::back_inserter(m_spare));
            }
            // Back on the GUI thread: more may be wanted by now (the view grew).
            QMetaObject::invokeMethod(qApp, [this] {
                m_making = false;
                topUp();
            }, Qt::QueuedConnection);
        });
    }

    static constexpr size_t kSpares = 8;
    using Entry = std::pair<QString, QImage>;
    qint64 m_budget;
    qint64 m_cost = 0;
    std::list<Entry> m_order; // most recently drawn first
    std::unordered_map<QString, std::list<Entry>::iterator> m_entries;
    // Images for new tiles: tiles let go, and blank ones made ahead on the tile threads.
    QMutex m_spareMutex;
    std::vector<QImage> m_spare;
    int m_wanted = 0;
    QSize m_wantedPixels;
    bool m_making = false;
    int m_allocated = 0;
};

// The page's background with a resting (`hover` 0) or hovered (1) card's shadow, as
// a finished tile: every card tile of that size starts as a copy of it. A book card
// whose cover is loading starts from one with the cover's still placeholder too: the
// same fills for every such card, made once (large fills are also those Qt splits
// across the global pool, and waits for, when they are made on other threads).
const QImage &shadowTile(const ShelfCards::CardTheme &theme, const QSizeF &card, qreal room, qreal dpr, qreal hover,
                         bool placeholder)
{
    static std::unordered_map<QString, QImage> tiles;
    const QString key = QString::number(card.width()) + u'x' + QString::number(card.height()) + u'+'
                        + QString::number(room) + u'@' + QString::number(dpr) + u'|' + QString::number(hover)
                        + (placeholder ? u"|p|"_s : u"|-|"_s) + theme.key;
    auto found = tiles.find(key);
    if (found == tiles.end()) {
        if (tiles.size() > 16)
            tiles.clear(); // themes or sizes changed many times over
        const QSizeF size = card + QSizeF(2 * room, 2 * room);
        QImage made((size * dpr).toSize(), QImage::Format_RGB32);
        made.setDevicePixelRatio(dpr);
        made.fill(theme.background);
        {
            QPainter painter(&made);
            painter.setRenderHint(QPainter::Antialiasing);
            ShelfCards::paintCardShadow(painter, QRectF(QPointF(room, room), card), hover);
            if (placeholder)
                ShelfCards::paintCoverPlaceholder(painter, theme, QRectF(QPointF(room, room), card), hover);
        }
        found = tiles.emplace(key, std::move(made)).first;
    }
    return found->second;
}

// The cache of finished card tiles: each holds a card with its shadow (at rest or
// hovered) on the page's background, as far as halfway into the gaps around it.
// Tiles are opaque and abut, so scrolling and hover changes copy pixels instead of
// laying out text, clipping covers, blending shadows and stroking borders again.
TileCache &tiles()
{
    // About 40 MiB of tiles: a few screens of cards.
    static TileCache cache(40 * 1024 * 1024);
    return cache;
}

// Paints a book and a group card on every tile thread once, each thread holding on
// until all have begun, so that each lands on a thread of its own.
void readyTilePainters()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct Gate {
            QMutex mutex;
            QWaitCondition allIn;
            int waiting;
        };
        QThreadPool &pool = tilePainters();
        const int threads = pool.maxThreadCount();
        auto gate = std::make_shared<Gate>();
        gate->waiting = threads;
        const qreal dpr = qApp->devicePixelRatio();
        const ShelfCards::CardTheme theme = ShelfCards::CardTheme::current();
        for (int i = 0; i < threads; ++i) {
            pool.start([gate, dpr, theme] {
                QImage scratch((QSizeF(230, 330) * dpr).toSize(), QImage::Format_RGB32);
                scratch.setDevicePixelRatio(dpr);
                {
                    QPainter painter(&scratch);
                    painter.setRenderHint(QPainter::Antialiasing);
                    UserBook book;
                    book.id = u"0"_s;
                    book.title = u"书名 Title 0123456789…"_s;
                    book.author = u"作者 Author"_s;
                    const auto noCover = [](int, const QString &, QSizeF) { return ImagePhase::empty(); };
                    ShelfCards::paintBookCard(painter, theme, QRectF(20, 20, 190, 280), book, {}, noCover);
                    ShelfCards::paintGroupCard(painter, theme, QRectF(20, 20, 190, 280),
                                               ShelfGroup{u"0"_s, u"书组"_s}, {book}, {}, noCover);
                }
                const QMutexLocker locker(&gate->mutex);
                if (--gate->waiting == 0)
                    gate->allIn.wakeAll();
                else
                    gate->allIn.wait(&gate->mutex, QDeadlineTimer(2000));
            });
        }
    });
}

// A tile to make: its image starts as a copy of the shadow tile, then the card is
// painted over it. Everything it reads is its own, the theme included, so tiles can
// be made on any thread.
struct TileJob {
    QString key;
    QImage image;
    QImage shadow;
    qreal room = 0;
    QSizeF size;
    ShelfCards::CardTheme theme;
    ShelfCards::CardPaint paint;

    void run()
    {
        std::memcpy(image.bits(), shadow.constBits(), size_t(shadow.sizeInBytes()));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, QRectF(QPointF(room, room), size), theme);
    }
};

TileJob tileJob(const QString &key, const QSizeF &size, qreal dpr, int gap, qreal hover, bool placeholder,
                ShelfCards::CardTheme theme, ShelfCards::CardPaint paint)
{
    const qreal room = gap / 2.0;
    const QImage &shadow = shadowTile(theme, size, room, dpr, hover, placeholder);
    TileJob job{key, {}, shadow, room, size, std::move(theme), std::move(paint)};
    job.image = tiles().take(job.shadow.size(), dpr);
    return job;
}

} // namespace

struct ShelfGridDelegate::AheadTiles {
    std::vector<TileJob> jobs;
    QFuture<void> done;

    bool holds(const QString &key) const
    {
        return std::any_of(jobs.begin(), jobs.end(), [&](const TileJob &job) { return job.key == key; });
    }
};

ShelfGridDelegate::ShelfGridDelegate(LazyCardGrid *grid, const ShelfItemModel *model, const ShelfStore *store,
                                     const ShelfDragSession *session)
    : CardGridDelegate(grid), m_model(model), m_store(store), m_session(session)
{
    readyTilePainters();
}

ShelfGridDelegate::~ShelfGridDelegate()
{
    // The pool paints into the images of the tiles made ahead until it is done.
    if (m_ahead)
        m_ahead->done.waitForFinished();
}

// Where a resting card's tile is kept: `key` names everything its look depends on,
// the theme it is painted in included.
QString ShelfGridDelegate::tileKey(const QString &key, const Card &card, const ShelfCards::CardTheme &theme) const
{
    return key + u'|' + QString::number(card.rect.width()) + u'x' + QString::number(card.rect.height()) + u'+'
           + QString::number(grid()->gridLayout().gap) + u'@' + QString::number(card.devicePixelRatio) + u'|'
           + theme.key;
}

const ShelfCards::CardTheme &ShelfGridDelegate::theme() const
{
    // Read again once the application's palette or font is another.
    const qint64 palette = QGuiApplication::palette().cacheKey();
    if (!m_theme || palette != m_themePalette || QGuiApplication::font() != m_theme->font) {
        m_theme = ShelfCards::CardTheme::current();
        m_themePalette = palette;
    }
    return *m_theme;
}

std::optional<ShelfGridDelegate::Tile> ShelfGridDelegate::tileOf(const Card &card, const QModelIndex &index,
                                                                 const ItemLook &look) const
{
    if (!isResting(look, card, index))
        return std::nullopt;
    const ShelfItem &item = m_model->itemAt(index.row());
    const qreal hover = hoverOf(card, index);
    const auto covers = [&](int slot, const QString &source, QSizeF size) { return cover(card, index, slot, source, size); };
    const ShelfCards::CardTheme &cardTheme = theme();
    if (look.kind == ItemLook::Kind::Group) {
        const QList<UserBook> members = m_store->membersOf(item.group().id);
        const ShelfCards::GroupCardState state{look.previewBook, look.isDropTarget, hover};
        // The fan's pictures, asked for now so that the key can name them.
        const QList<UserBook> fan = ShelfCards::fanBooks(members, std::nullopt);
        QList<ImagePhase> phases;
        QString key = u"g|"_s + item.group().id + u'|' + item.group().name + u'|' + QString::number(members.size())
                      + (hover == 1 ? u"|h"_s : u"|-"_s);
        for (int slot = 0; slot < fan.size(); ++slot) {
            phases.append(covers(slot, fan.at(slot).cover.value_or(QString()), QSizeF(94, 148)));
            key += u'|' + fan.at(slot).id + u'=' + phaseKey(phases.last());
        }
        return Tile{tileKey(key, card, cardTheme), hover, false, cardTheme,
                    [group = item.group(), members, state, phases](QPainter &target, const QRectF &frame,
                                                                   const ShelfCards::CardTheme &theme) {
            ShelfCards::paintGroupCard(target, theme, frame, group, members, state,
                                       [&](int slot, const QString &, QSizeF) { return phases.value(slot); });
        }};
    }
    const ImagePhase phase = covers(0, item.book().cover.value_or(QString()), QSizeF(170, 220));
    ShelfCards::BookCardState state{m_store->isSelecting(), m_store->selectedBookIDs().contains(item.book().id), hover};
    state.marksApart = phase.isEmpty();
    state.placeholderUnder = phase.isEmpty(); // the tile starts from it
    const QString key = u"b|"_s + item.book().id + u'|' + item.book().title + u'|' + item.book().author.value_or(QString())
                        + u'|'
                        + QString::number(int(item.book().isRead) | int(state.isSelecting) << 1
                                          | int(state.isSelected) << 2 | int(hover == 1) << 3)
                        + u'|' + phaseKey(phase);
    return Tile{tileKey(key, card, cardTheme), hover, phase.isEmpty(), cardTheme,
                [book = item.book(), state, phase](QPainter &target, const QRectF &frame,
                                                   const ShelfCards::CardTheme &theme) {
        ShelfCards::paintBookCard(target, theme, frame, book, state,
                                  [&](int, const QString &, QSizeF) { return phase; });
    }};
}

// The tile of a card the grid paints (not one in flight, hidden or drafted), if it rests.
std::optional<ShelfGridDelegate::Tile> ShelfGridDelegate::restingTile(const Placed &placed) const
{
    if (m_motion && m_motion->isFlying(placed.index))
        return std::nullopt;
    const ItemLook look = lookOf(m_model->itemAt(placed.index.row()), *m_store, *m_session);
    if (look.opacity == 0 || look.kind == ItemLook::Kind::Draft)
        return std::nullopt;
    return tileOf(placed.card, placed.index, look);
}

// The tiles of every resting card of the paint that are not kept yet, made at once
// across the thread pool: a scroll or a filter brings a screen of new cards together.
// Those made ahead are taken as they are, waited for if still under way.
void ShelfGridDelegate::prepareCards(const std::vector<Placed> &cards) const
{
    std::vector<std::pair<const Placed *, Tile>> missing;
    for (const Placed &placed : cards) {
        std::optional<Tile> tile = restingTile(placed);
        if (!tile)
            continue;
        m_prepared[placed.index.row()] = {placed.card.rect, tile->key, tile->hover, tile->loading};
        if (tiles().find(tile->key)
            || std::any_of(missing.begin(), missing.end(), [&](const auto &each) { return each.second.key == tile->key; }))
            continue;
        missing.emplace_back(&placed, std::move(*tile));
    }
    if (m_ahead) {
        std::vector<QString> keys;
        keys.reserve(missing.size());
        for (const auto &each : missing)
            keys.push_back(each.second.key);
        keepAheadTiles(keys);
    }
    std::vector<TileJob> jobs;
    for (auto &[placed, tile] : missing) {
        if (!tiles().find(tile.key))
            jobs.push_back(tileJob(tile.key, placed->card.rect.size(), placed->card.devicePixelRatio,
                                   grid()->gridLayout().gap, tile.hover, tile.loading, std::move(tile.theme),
                                   std::move(tile.paint)));
    }
    if (jobs.size() > 1)
        QtConcurrent::blockingMap(&tilePainters(), jobs, [](TileJob &job) { job.run(); });
    else if (jobs.size() == 1)
        jobs.front().run();
    m_madeInPaints += int(jobs.size());
    for (TileJob &job : jobs)
        tiles().insert(job.key, std::move(job.image));
    if (!jobs.empty())
        keepTileSpares(grid()->viewport()->size());
}

int ShelfGridDelegate::spareTileImages()
{
    return tiles().spares();
}

int ShelfGridDelegate::tileImagesAllocated()
{
    return tiles().allocated();
}

void ShelfGridDelegate::keepTileSpares(QSize area) const
{
    const CardGridLayout layout = CardGridLayout::compute(grid()->metrics(), area.width(), 0);
    if (layout.cardWidth <= 0 || layout.cardHeight <= 0)
        return;
    // A tile reaches halfway into the gaps around its card.
    const QSizeF tile(layout.cardWidth + layout.gap, layout.cardHeight + layout.gap);
    const int rows = area.height() / (layout.cardHeight + layout.gap) + 2;
    tiles().keepSpares(layout.columns * rows, (tile * grid()->devicePixelRatioF()).toSize());
}

// The tiles of the cards the grid will paint next (a scroll's next step, a reset's
// cards in view), made on the pool while the event loop waits. One batch at a time:
// while the last is still under way, a scroll faster than the pool asks nothing more.
void ShelfGridDelegate::prepareAhead(const std::vector<Placed> &cards) const
{
    keepAheadTiles({});
    if (m_ahead)
        return;
    auto ahead = std::make_unique<AheadTiles>();
    for (const Placed &placed : cards) {
        std::optional<Tile> tile = restingTile(placed);
        if (!tile || tiles().find(tile->key) || ahead->holds(tile->key))
            continue;
        ahead->jobs.push_back(tileJob(tile->key, placed.card.rect.size(), placed.card.devicePixelRatio,
                                      grid()->gridLayout().gap, tile->hover, tile->loading, std::move(tile->theme),
                                      std::move(tile->paint)));
    }
    if (ahead->jobs.empty())
        return;
    ahead->done = QtConcurrent::map(&tilePainters(), ahead->jobs, [](TileJob &job) { job.run(); });
    m_madeAhead += int(ahead->jobs.size());
    m_ahead = std::move(ahead);
}

void ShelfGridDelegate::keepAheadTiles(const std::vector<QString> &keys) const
{
    if (!m_ahead)
        return;
    if (!m_ahead->done.isFinished()) {
        if (std::none_of(keys.begin(), keys.end(), [&](const QString &key) { return m_ahead->holds(key); }))
            return;
        m_ahead->done.waitForFinished();
    }
    for (TileJob &job : m_ahead->jobs)
        tiles().insert(job.key, std::move(job.image));
    m_ahead.reset();
}

void ShelfGridDelegate::cardsPainted() const
{
    m_prepared.clear();
}

std::optional<ShelfGridDelegate::Tile> ShelfGridDelegate::preparedTile(const Card &card, const QModelIndex &index,
                                                                       const ItemLook &look) const
{
    const auto found = m_prepared.find(index.row());
    if (found != m_prepared.end() && found->second.rect == card.rect && tiles().find(found->second.key))
        return Tile{found->second.key, found->second.hover, found->second.loading, {}, {}};
    return tileOf(card, index, look);
}

void ShelfGridDelegate::paintTile(QPainter &painter, const Card &card, Tile tile) const
{
    const QImage *image = tiles().find(tile.key);
    if (!image) {
        TileJob job = tileJob(tile.key, card.rect.size(), card.devicePixelRatio, grid()->gridLayout().gap, tile.hover,
                              tile.loading, std::move(tile.theme), std::move(tile.paint));
        job.run();
        ++m_madeInPaints;
        image = tiles().insert(job.key, std::move(job.image));
    }
    const qreal room = grid()->gridLayout().gap / 2.0;
    painter.drawImage(QRectF(card.rect).topLeft() - QPointF(room, room), *image);
}

// Cards at rest are drawn as tiles that carry their own shadow, loading covers
// included; a card whose look is easing is painted afresh each frame.
bool ShelfGridDelegate::isResting(const ItemLook &look, const Card &card, const QModelIndex &index) const
{
    using Kind = ShelfGridDelegate::ItemLook::Kind;
    const qreal hover = hoverOf(card, index);
    if (hover != 0 && hover != 1)
        return false;
    if (look.kind == Kind::Group)
        return !look.isDropTarget;
    // A loading cover's tile shows a still placeholder without its marks; the sweep
    // and then the marks are drawn over the tile.
    return look.kind == Kind::Book && look.opacity == 1 && !look.isTargeted && combineOf(look, index) == 0;
}

void ShelfGridDelegate::paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    if (m_motion && m_motion->isFlying(index))
        return;
    const ShelfItem &item = m_model->itemAt(index.row());
    const ItemLook look = lookOf(item, *m_store, *m_session);
    if (look.opacity == 0)
        return;
    const ShelfCards::CoverLookup covers = [&](int slot, const QString &source, QSizeF size) {
        return cover(card, index, slot, source, size);
    };
    const QRectF rect = card.rect;
    const qreal hover = hoverOf(card, index);
    switch (look.kind) {
    case ItemLook::Kind::Draft:
        ShelfCards::paintDraftGroupCard(painter, theme(), rect, look.draftBooks, m_store->newGroupName(), covers);
        return;
    case ItemLook::Kind::Group: {
        if (std::optional<Tile> tile = preparedTile(card, index, look)) {
            paintTile(painter, card, std::move(*tile));
            return;
        }
        if (look.isDropTarget) {
            // Lifted a little towards the pointer.
            painter.translate(rect.center());
            painter.scale(1.025, 1.025);
            painter.translate(-rect.center());
        }
        const ShelfCards::GroupCardState state{look.previewBook, look.isDropTarget, hover};
        ShelfCards::paintGroupCard(painter, theme(), rect, item.group(), m_store->membersOf(item.group().id), state,
                                   covers);
        return;
    }
    case ItemLook::Kind::Book:
        break;
    }
    ShelfCards::BookCardState state{m_store->isSelecting(), m_store->selectedBookIDs().contains(item.book().id), hover};
    if (std::optional<Tile> tile = preparedTile(card, index, look)) {
        const bool loading = tile->loading;
        paintTile(painter, card, std::move(*tile));
        if (loading) {
            if (m_motion) {
                // A loading cover sweeps: this card is drawn again on the next frame.
                const qreal sweep = m_motion->sweepOffset();
                m_motion->wantsSweep(index);
                ShelfCards::paintCoverSweep(painter, theme(), rect, hover, sweep);
            }
            state.marksApart = true;
            ShelfCards::paintCoverMarks(painter, theme(), rect, item.book(), state);
        }
        return;
    }
    if (m_motion) {
        // A loading cover sweeps: this card is drawn again on the next frame.
        if (covers(0, item.book().cover.value_or(QString()), QSizeF(170, 220)).isEmpty()) {
            state.sweep = m_motion->sweepOffset();
            m_motion->wantsSweep(index);
        }
    }
    painter.setOpacity(look.opacity);
    if (look.isTargeted) {
        painter.translate(rect.center());
        painter.scale(1.025, 1.025);
        painter.translate(-rect.center());
    }
    ShelfCards::paintBookCard(painter, theme(), rect, item.book(), state, covers);
    if (look.isTargeted && m_session->activeBook())
        m_combineSource = m_session->activeBook();
    const qreal combine = combineOf(look, index);
    if (combine > 0 && m_combineSource) {
        // Appears and goes with its opacity and a scale from 0.84 about the centre.
        const qreal scale = 0.84 + 0.16 * combine;
        painter.setOpacity(look.opacity * std::clamp(combine, 0.0, 1.0));
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
        ShelfCards::paintCombinePreview(painter, theme(), rect, *m_combineSource, item.book(), covers);
    }
}
