#include "ui/CardGridMotion.h"

#include "core/OffThread.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFutureWatcher>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr int kFrameMs = 16;
constexpr int kSweepMs = 1150;

// The rows of a model without a table of its own, read row by row.
class RowTable final : public CardKeyRows {
public:
    RowTable(const QAbstractItemModel &model, const QModelIndex &root, int keyRole)
    {
        const int count = model.rowCount(root);
        m_rows.reserve(count);
        for (int row = 0; row < count; ++row)
            m_rows.insert(model.index(row, 0, root).data(keyRole).toString(), row);
    }
    int rowOf(const QString &key) const override { return m_rows.value(key, -1); }

private:
    QHash<QString, int> m_rows;
};

} // namespace

// The cards in flight, over the viewport; the pointer passes through to the grid.
class CardGridMotion::Layer : public QWidget {
public:
    Layer(CardGridMotion *motion, QWidget *viewport) : QWidget(viewport), m_motion(motion)
    {
        setObjectName(QStringLiteral("cardFlights"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_motion->paintFlights(painter);
    }

private:
    CardGridMotion *m_motion;
};

CardGridMotion::CardGridMotion(LazyCardGrid *grid, int keyRole, Resets resets)
    : QObject(grid), m_grid(grid), m_keyRole(keyRole), m_flies(resets == Resets::Fly),
      m_layer(new Layer(this, grid->viewport()))
{
    m_clock.start();
    m_timer.setInterval(kFrameMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CardGridMotion::tick);
    grid->installEventFilter(this);
    connect(grid, &LazyCardGrid::hoveredIndexChanged, this, &CardGridMotion::onHoveredChanged);
    // Scrolling moves the viewport's children with the pixels: the layer stays put,
    // and flights are drawn where the content is now.
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_flights.isEmpty())
            return;
        m_layer->setGeometry(m_grid->viewport()->rect());
        m_layer->update();
    });
    if (QAbstractItemModel *model = grid->model()) {
        // Without the pictures taken before it, a reset only ends what was moving.
        if (resets == Resets::Fly)
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CardGridMotion::beforeReset);
        connect(model, &QAbstractItemModel::modelReset, this, &CardGridMotion::afterReset);
    }
}

CardGridMotion::~CardGridMotion() = default;

bool CardGridMotion::reducedMotion()
{
    return qEnvironmentVariableIntValue("CORVANTA_REDUCED_MOTION") == 1;
}

qreal CardGridMotion::spring(qreal seconds)
{
    if (seconds <= 0)
        return 0;
    constexpr qreal response = 0.48;
    constexpr qreal damping = 0.78;
    const qreal natural = 2 * std::numbers::pi / response;
    const qreal damped = natural * std::sqrt(1 - damping * damping);
    const qreal decay = std::exp(-damping * natural * seconds);
    return 1 - decay * (std::cos(damped * seconds) + damping * natural / damped * std::sin(damped * seconds));
}

QString CardGridMotion::keyOf(const QModelIndex &index) const
{
    return index.data(m_keyRole).toString();
}

std::shared_ptr<const CardKeyRows> CardGridMotion::keyRows() const
{
    QAbstractItemModel *model = m_grid->model();
    if (const auto *keyed = dynamic_cast<const CardKeyedModel *>(model))
        return keyed->keyRows();
    return std::make_shared<RowTable>(*model, m_grid->rootIndex(), m_keyRole);
}

// ---- eased values -------------------------------------------------------------------------

qreal CardGridMotion::tweenValue(const Tween &tween, qint64 now) const
{
    const qreal progress = tween.ms <= 0 ? 1.0 : std::clamp(qreal(now - tween.start) / tween.ms, 0.0, 1.0);
    static const QEasingCurve easeOut(QEasingCurve::OutCubic);
    return tween.from + (tween.to - tween.from) * easeOut.valueForProgress(progress);
}

void CardGridMotion::animate(const QString &name, const QModelIndex &index, qreal from, qreal to, int ms)
{
    if (!index.isValid())
        return;
    const QString id = name + QLatin1Char('|') + keyOf(index);
    if (reducedMotion()) {
        m_tweens.remove(id);
        m_grid->updateCard(index);
        return;
    }
    const qint64 now = m_clock.elapsed();
    qreal start = from;
    if (const auto it = m_tweens.constFind(id); it != m_tweens.cend() && it->index == index)
        start = tweenValue(*it, now);
    m_tweens.insert(id, Tween{QPersistentModelIndex(index), start, to, now, ms});
    ensureTicking();
}

qreal CardGridMotion::value(const QString &name, const QModelIndex &index, qreal resting) const
{
    if (m_tweens.isEmpty())
        return resting;
    const auto it = m_tweens.constFind(name + QLatin1Char('|') + keyOf(index));
    if (it == m_tweens.cend() || it->index != index)
        return resting;
    return tweenValue(*it, m_clock.elapsed());
}

qreal CardGridMotion::hover(const QModelIndex &index) const
{
    return value(QStringLiteral("hover"), index, index == m_grid->hoveredIndex() ? 1.0 : 0.0);
}

void CardGridMotion::onHoveredChanged()
{
    const QModelIndex now = m_grid->hoveredIndex();
    if (m_hovered.isValid() && QModelIndex(m_hovered) != now)
        animate(QStringLiteral("hover"), m_hovered, 1, 0, kHoverMs);
    if (now.isValid())
        animate(QStringLiteral("hover"), now, 0, 1, kHoverMs);
    m_hovered = now;
}

// ---- placeholders ----------------------------------------------------------------------------

qreal CardGridMotion::sweepOffset() const
{
    if (reducedMotion())
        return -1;
    // One place per frame: every loading card of a paint shows the band at the same
    // place, and the band is drawn once for them all.
    const qint64 frame = m_clock.elapsed() / kFrameMs * kFrameMs;
    return -1 + 2 * qreal(frame % kSweepMs) / kSweepMs;
}

void CardGridMotion::wantsSweep(const QModelIndex &index)
{
    if (reducedMotion())
        return;
    m_sweeping.append(QPersistentModelIndex(index));
    ensureTicking();
}

// ---- flights -----------------------------------------------------------------------------------

QWidget *CardGridMotion::flightLayer() const
{
    return m_layer;
}

QList<CardGridMotion::FlightPath> CardGridMotion::flightPaths() const
{
    QList<FlightPath> paths;
    paths.reserve(m_flights.size());
    for (const Flyer &flyer : m_flights)
        paths.append({flyer.key, flyer.kind, flyer.from, flyer.to});
    return paths;
}

bool CardGridMotion::isFlying(const QModelIndex &index) const
{
    return !m_flyingKeys.isEmpty() && m_flyingKeys.contains(keyOf(index));
}

qreal CardGridMotion::flightProgress() const
{
    return spring(qreal(m_clock.elapsed() - m_flightStart) / 1000.0);
}

QRectF CardGridMotion::currentRect(const Flyer &flyer, qreal progress) const
{
    switch (flyer.kind) {
    case Flight::Move:
        return {flyer.from.topLeft() + (flyer.to.topLeft() - flyer.from.topLeft()) * progress, flyer.to.size()};
    case Flight::Enter:
        return flyer.to;
    case Flight::Leave:
        return flyer.from;
    }
    return flyer.to;
}

QSize CardGridMotion::shotPixels() const
{
    const QWidget *viewport = m_grid->viewport();
    const int room = m_grid->gridLayout().cardHeight + m_grid->gridLayout().gap;
    return (QSizeF(viewport->size() + QSize(0, 2 * room)) * viewport->devicePixelRatioF()).toSize();
}

CardGridMotion::Shot CardGridMotion::grabViewport()
{
    // One paint of the whole viewport costs less than painting its cards one by one.
    // It is what QWidget::grab() makes, painted into an image no flight holds any
    // more, kept from an earlier grab or made ready on the pool: a fresh image of this
    // size costs more in page faults than the paint that fills it.
    QWidget *viewport = m_grid->viewport();
    const qreal dpr = viewport->devicePixelRatioF();
    Shot shot;
    shot.top = m_grid->gridLayout().cardHeight + m_grid->gridLayout().gap;
    const QSize pixels = shotPixels();
    for (qsizetype i = m_shots.size() - 1; i >= 0; --i) {
        if (m_shots.at(i).size() == pixels && m_shots.at(i).isDetached()) {
            shot.image = m_shots.takeAt(i);
            break;
        }
    }
    if (shot.image.isNull())
        shot.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    shot.image.setDevicePixelRatio(dpr);
    shot.image.fill(Qt::transparent);
    const bool layerShown = m_layer->isVisible();
    m_layer->hide();
    viewport->render(&shot.image, QPoint(0, shot.top), QRegion(viewport->rect()));
    if (layerShown)
        m_layer->show();
    m_shots.append(shot.image);
    // The grabs of the flights under way, and those ready for the next reset.
    constexpr qsizetype kHeldShots = 2 * kSpareShots;
    keepShots(kHeldShots);
    return shot;
}

void CardGridMotion::keepShots(qsizetype count)
{
    if (m_shots.size() <= count)
        return;
    // Kept first: free images of the viewport's size, then those flights hold (free
    // once they land), the newest first. The others are freed on the pool.
    const QSize pixels = shotPixels();
    const auto rank = [&](const QImage &image) {
        return image.size() != pixels ? 2 : image.isDetached() ? 0 : 1;
    };
    QList<QImage> kept;
    for (int wanted = 0; wanted <= 2; ++wanted) {
        for (qsizetype i = m_shots.size() - 1; i >= 0 && kept.size() < count; --i) {
            if (!m_shots.at(i).isNull() && rank(m_shots.at(i)) == wanted)
                kept.prepend(std::exchange(m_shots[i], QImage()));
        }
    }
    backgroundPool()->start([gone = std::exchange(m_shots, std::move(kept))] {});
}

void CardGridMotion::prepareShots()
{
    if (!m_flies || reducedMotion() || !m_grid->isVisible())
        return;
    const QSize pixels = shotPixels();
    if (pixels.isEmpty())
        return;
    const auto ready = std::count_if(m_shots.cbegin(), m_shots.cend(), [&](const QImage &image) {
        return image.size() == pixels && image.isDetached();
    });
    for (qsizetype i = ready + m_preparingShots; i < kSpareShots; ++i) {
        ++m_preparingShots;
        // The watcher goes with this object; an image made after that is freed with
        // its future.
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation = m_shotGeneration] {
            --m_preparingShots;
            watcher->deleteLater();
            if (generation != m_shotGeneration)
                return;
            m_shots.prepend(watcher->future().takeResult());
            keepShots(m_flights.isEmpty() ? kSpareShots : 2 * kSpareShots);
        });
        watcher->setFuture(QtConcurrent::run(backgroundPool(), [pixels] {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent); // its pages are touched here
            return image;
        }));
    }
}

CardGridMotion::Picture CardGridMotion::pictureIn(const Shot &shot, const QRect &viewportRect) const
{
    const int room = m_grid->gridLayout().gap / 2;
    const qreal dpr = shot.image.devicePixelRatio();
    const QRect area = viewportRect.adjusted(-room, -room, room, room).translated(0, shot.top);
    const QRect pixels = QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr).toRect();
    // Cut as QImage::copy() would: transparent beyond the shot's edges.
    if (!shot.image.rect().contains(pixels)) {
        QImage picture = shot.image.copy(pixels);
        picture.setDevicePixelRatio(dpr);
        return {picture, QRect(QPoint(0, 0), pixels.size())};
    }
    return {shot.image, pixels};
}

bool CardGridMotion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::Hide) {
        m_shots.clear();
        ++m_shotGeneration; // and those being made
    }
    return QObject::eventFilter(watched, event);
}

void CardGridMotion::beforeReset()
{
    if (m_grabPending)
        grabPictures();
    m_oldRows.reset();
    m_oldFrames.clear();
    m_oldPictures.clear();
    if (reducedMotion() || !m_grid->isVisible() || !m_grid->model())
        return;
    QAbstractItemModel *model = m_grid->model();
    if (model->rowCount(m_grid->rootIndex()) == 0)
        return;
    m_oldLayout = m_grid->gridLayout();
    m_oldOffset = m_grid->verticalScrollBar()->value();
    // Asked only about the cards in view after the reset.
    m_oldRows = keyRows();

    // A card in flight starts again from where it is now.
    const qreal progress = flightProgress();
    for (const Flyer &flyer : std::as_const(m_flights)) {
        if (flyer.kind == Flight::Leave)
            continue;
        m_oldFrames.insert(flyer.key, currentRect(flyer, progress).translated(0, -m_oldOffset).toRect());
        m_oldPictures.insert(flyer.key, flyer.picture);
    }
    const auto [first, last] = m_grid->visibleItems();
    const Shot shot = first <= last ? grabViewport() : Shot();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, 0, m_grid->rootIndex());
        const QString key = index.data(m_keyRole).toString();
        if (m_oldFrames.contains(key))
            continue;
        const QRect frame = m_grid->visualRect(index);
        m_oldFrames.insert(key, frame);
        m_oldPictures.insert(key, pictureIn(shot, frame));
    }
}

void CardGridMotion::afterReset()
{
    std::shared_ptr<const CardKeyRows> oldRows = std::exchange(m_oldRows, {});
    // The table of a large model's rows before the reset may be left to this one: it
    // is freed on the pool, as the model frees its old rows.
    const auto letGo = qScopeGuard([&oldRows] {
        if (oldRows)
            backgroundPool()->start([rows = std::move(oldRows)] {});
    });
    const QHash<QString, QRect> oldFrames = std::exchange(m_oldFrames, {});
    const QHash<QString, Picture> oldPictures = std::exchange(m_oldPictures, {});
    m_tweens.clear();
    m_sweeping.clear();
    m_hovered = QPersistentModelIndex();
    const QRegion landed = [&] {
        QRegion region;
        for (const Flyer &flyer : std::as_const(m_flights))
            region += flyer.painted;
        return region;
    }();
    m_flights.clear();
    m_flyingKeys.clear();
    if (!landed.isEmpty())
        m_layer->update(landed);
    QAbstractItemModel *model = m_grid->model();
    if (!oldRows || !model) {
        m_layer->hide();
        return;
    }

    const int offset = m_grid->verticalScrollBar()->value();
    const CardGridLayout &layout = m_grid->gridLayout();
    // Only the cards in view before the reset that are not in view after it ask.
    std::shared_ptr<const CardKeyRows> newRows;
    const auto newRowOf = [&](const QString &key) {
        if (!newRows)
            newRows = keyRows();
        return newRows->rowOf(key);
    };

    // A card that was far out of view comes in from just beyond the edge.
    const int viewHeight = m_grid->viewport()->height();
    const auto nearView = [&](QRectF frame) {
        const qreal top = offset - frame.height() - layout.gap;
        const qreal bottom = offset + viewHeight + layout.gap;
        frame.moveTop(std::clamp(frame.top(), top, bottom));
        return frame;
    };

    QList<Flyer> flights;
    QSet<QString> placed;
    const auto [first, last] = m_grid->visibleItems();
    // The cards as they will rest are grabbed on the next frame: the image for the grab
    // and what the cards' delegates need are made meanwhile, on the pool, while this
    // frame shows each card that was in view where it was.
    prepareShots();
    m_grid->prepareCardsAhead(first, last);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, 0, m_grid->rootIndex());
        const QString key = index.data(m_keyRole).toString();
        placed.insert(key);
        const QRectF to = layout.cardRect(row);
        Flyer flyer;
        flyer.key = key;
        flyer.to = to;
        if (const auto old = oldFrames.constFind(key); old != oldFrames.cend()) {
            flyer.from = QRectF(old->translated(0, offset));
            flyer.picture = oldPictures.value(key);
        } else if (const int oldRow = oldRows->rowOf(key); oldRow >= 0) {
            flyer.from = nearView(QRectF(m_oldLayout.cardRect(oldRow).translated(0, offset - m_oldOffset)));
        } else {
            flyer.kind = Flight::Enter;
        }
        if (flyer.kind == Flight::Move && flyer.from.topLeft() == flyer.to.topLeft())
            continue;
        flyer.grabsAtRest = true;
        flights.append(std::move(flyer));
    }
    for (auto it = oldFrames.cbegin(); it != oldFrames.cend(); ++it) {
        if (placed.contains(it.key()))
            continue;
        Flyer flyer;
        flyer.key = it.key();
        flyer.from = QRectF(it->translated(0, offset));
        flyer.picture = oldPictures.value(it.key());
        if (const int row = newRowOf(it.key()); row >= 0)
            flyer.to = nearView(QRectF(layout.cardRect(row)));
        else
            flyer.kind = Flight::Leave;
        flyer.to = flyer.kind == Flight::Leave ? flyer.from : flyer.to;
        if (!flyer.picture.isNull())
            flights.append(std::move(flyer));
    }
    if (flights.isEmpty()) {
        m_layer->hide();
        return;
    }
    m_flights = std::move(flights);
    for (int i = 0; i < m_flights.size(); ++i) {
        if (m_flights.at(i).kind != Flight::Leave)
            m_flyingKeys.insert(m_flights.at(i).key, i);
    }
    m_flightStart = m_clock.elapsed();
    m_layer->setGeometry(m_grid->viewport()->rect());
    m_layer->show();
    m_layer->raise();
    ensureTicking();
    tick();
    m_grabPending = true;
}

void CardGridMotion::grabPictures()
{
    m_grabPending = false;
    if (m_flights.isEmpty())
        return;
    // The grid paints the flying cards in place for the grab.
    const QHash<QString, int> flying = std::exchange(m_flyingKeys, {});
    const Shot shot = grabViewport();
    m_flyingKeys = flying;
    const int offset = m_grid->verticalScrollBar()->value();
    for (Flyer &flyer : m_flights) {
        if (std::exchange(flyer.grabsAtRest, false))
            flyer.picture = pictureIn(shot, flyer.to.toRect().translated(0, -offset));
    }
    // The grabs taken are held until the cards land: a reset before that grabs into
    // images made ready on the pool.
    prepareShots();
}

void CardGridMotion::paintFlights(QPainter &painter) const
{
    const qreal progress = flightProgress();
    const int offset = m_grid->verticalScrollBar()->value();
    const qreal room = m_grid->gridLayout().gap / 2;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Flyer &flyer : m_flights) {
        const QRectF frame = currentRect(flyer, progress).translated(0, -offset);
        qreal opacity = 1;
        qreal scale = 1;
        if (flyer.kind == Flight::Enter) {
            opacity = std::clamp(progress, 0.0, 1.0);
            scale = kEnterScale + (1 - kEnterScale) * progress;
        } else if (flyer.kind == Flight::Leave) {
            opacity = std::clamp(1 - progress, 0.0, 1.0);
            scale = 1 - (1 - kEnterScale) * std::min(progress, 1.0);
        }
        if (opacity <= 0 || flyer.picture.isNull()) // a picture still to grab: see grabPictures()
            continue;
        painter.save();
        painter.setOpacity(opacity);
        if (scale != 1) {
            painter.translate(frame.center());
            painter.scale(scale, scale);
            painter.translate(-frame.center());
        }
        const Picture &picture = flyer.picture;
        const qreal dpr = picture.shot.devicePixelRatio();
        painter.drawImage(QRectF(frame.topLeft() - QPointF(room, room), QSizeF(picture.area.size()) / dpr),
                          picture.shot, picture.area);
        painter.restore();
    }
}

// ---- frames ----------------------------------------------------------------------------------------

void CardGridMotion::ensureTicking()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void CardGridMotion::tick()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_tweens.begin(); it != m_tweens.end();) {
        m_grid->updateCard(it->index);
        if (!it->index.isValid() || now - it->start >= it->ms)
            it = m_tweens.erase(it);
        else
            ++it;
    }
    const QList<QPersistentModelIndex> sweeping = std::exchange(m_sweeping, {});
    for (const QPersistentModelIndex &index : sweeping)
        m_grid->updateCard(index);

    // The grab waits a frame or two for an image the pool is still making: a fresh one
    // costs the GUI thread more in page faults than the whole grab.
    const auto shotReady = [this] {
        const QSize pixels = shotPixels();
        return m_preparingShots == 0 || std::any_of(m_shots.cbegin(), m_shots.cend(), [&](const QImage &image) {
                   return image.size() == pixels && image.isDetached();
               });
    };
    if (m_grabPending && (shotReady() || now - m_flightStart >= kGrabWaitMs))
        grabPictures();
    if (!m_flights.isEmpty()) {
        const QMargins room = CardGridDelegate::shadowMargins() + QMargins(2, 2, 2, 2);
        const int offset = m_grid->verticalScrollBar()->value();
        if (now - m_flightStart >= kSpringMs) {
            // Landed: the grid paints them in place again.
            QRegion landed;
            for (const Flyer &flyer : std::as_const(m_flights)) {
                landed += flyer.painted;
                if (flyer.kind != Flight::Leave)
                    landed += flyer.to.toAlignedRect().translated(0, -offset).marginsAdded(room);
            }
            m_flights.clear();
            m_flyingKeys.clear();
            m_layer->hide();
            m_grid->viewport()->update(landed);
            // At rest, the two grabs of the next reset.
            keepShots(kSpareShots);
        } else {
            const qreal progress = flightProgress();
            QRegion dirty;
            for (Flyer &flyer : m_flights) {
                const QRect frame =
                    currentRect(flyer, progress).translated(0, -offset).toAlignedRect().marginsAdded(room);
                dirty += flyer.painted;
                dirty += frame;
                flyer.painted = frame;
            }
            m_layer->update(dirty);
        }
    }
    // A placeholder swept this frame asks again when it is painted: one more frame.
    if (m_tweens.isEmpty() && sweeping.isEmpty() && m_sweeping.isEmpty() && m_flights.isEmpty())
        m_timer.stop();
}
