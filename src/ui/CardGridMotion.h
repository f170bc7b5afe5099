#pragma once

#include "ui/CardKeyRows.h"
#include "ui/LazyCardGrid.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPersistentModelIndex>
#include <QRect>
#include <QTimer>

#include <memory>

class QPainter;
class QWidget;

// The motion of a LazyCardGrid's cards, kept beside the grid:
//   - eased values per card (the hover's lift, border and shadow over 0.16 s, or any
//     look a page fades in and out), read by the delegate while painting;
//   - across a model reset, every card keeps its old frame: cards that stay spring to
//     their new places, new ones fade in from a scale of 0.86, gone ones fade out to
//     it. They fly as finished pictures on a layer over the viewport; the grid leaves
//     their places empty until they land (pictures taken from one grab of the
//     viewport before and one after the reset);
//   - the sweep of loading placeholders, for the cards that ask for it.
// Each frame repaints only the cards that move, and no timer runs while nothing does.
// Reduced motion (CORVANTA_REDUCED_MOTION=1) shows every change at once and keeps
// placeholders still.
class CardGridMotion : public QObject {
    Q_OBJECT
public:
    // Whether the cards fly across a model reset, or only their eased looks and
    // placeholders move (a reset then shows the new cards at once).
    enum class Resets { Fly, Jump };
    // `keyRole`: the role whose text tells a card apart across resets. Made once the
    // grid has its model, whose resets it follows.
    CardGridMotion(LazyCardGrid *grid, int keyRole, Resets resets = Resets::Fly);
    ~CardGridMotion() override;

    static bool reducedMotion();
    // The shelf's spring (response 0.48 s, damping fraction 0.78) from 0 towards 1,
    // `seconds` after it began; it overshoots a little and rests at 1.
    static qreal spring(qreal seconds);
    static constexpr int kSpringMs = 700; // when it is within 0.1 % of rest
    static constexpr int kHoverMs = 160;
    static constexpr qreal kEnterScale = 0.86;

    // ---- eased values -------------------------------------------------------------------

    // Starts moving the value named `name` of `index`'s card towards `to` over `ms`,
    // easing out, from wherever it is now (`from` when it rests).
    void animate(const QString &name, const QModelIndex &index, qreal from, qreal to, int ms);
    // The value now; `resting` when it is not moving.
    qreal value(const QString &name, const QModelIndex &index, qreal resting) const;
    // The hover of `index`'s card, 0 at rest and 1 under the pointer.
    qreal hover(const QModelIndex &index) const;

    // ---- flights across a reset ------------------------------------------------------

    // True while `index`'s card flies to its place: the grid does not paint it.
    bool isFlying(const QModelIndex &index) const;
    int flightCount() const { return int(m_flights.size()); }
    // Cards set flying by the last reset wait for their pictures (see grabPictures()).
    bool picturesPending() const { return m_grabPending; }
    QWidget *flightLayer() const;
    enum class Flight { Move, Enter, Leave };
    // Where a card in flight goes, in content coordinates (a card entering or leaving
    // stays at one frame).
    struct FlightPath {
        QString key;
        Flight kind = Flight::Move;
        QRectF from;
        QRectF to;
    };
    // The flights under way (for tests and measurements).
    QList<FlightPath> flightPaths() const;

    // ---- placeholders ------------------------------------------------------------------

    // -1 .. 1: where the sweep of every placeholder is now (-1 and still with reduced
    // motion).
    qreal sweepOffset() const;
    // `index`'s card shows a placeholder: it is repainted on the next frame.
    void wantsSweep(const QModelIndex &index);

    // True while anything moves (the frame timer runs).
    bool isAnimating() const { return m_timer.isActive(); }

private:
    struct Tween {
        QPersistentModelIndex index;
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
        int ms = 0;
    };
    // A card with half a gap around it: an area of a grab of the viewport, shared
    // with the other cards of that grab rather than copied out.
    struct Picture {
        QImage shot;
        QRect area; // in the shot's pixels
        bool isNull() const { return shot.isNull(); }
    };
    struct Flyer {
        Flight kind = Flight::Move;
        QString key;
        QRectF from; // content coordinates
        QRectF to;
        Picture picture;
        QRect painted; // viewport coordinates, last frame
        bool grabsAtRest = false; // its picture is grabbed where it rests, on the next frame
    };
    class Layer;

    QString keyOf(const QModelIndex &index) const;
    // The rows of the grid's model by key: the model's own table when it keeps one (see
    // CardKeyedModel), or one made here from every row's key.
    std::shared_ptr<const CardKeyRows> keyRows() const;
    qreal tweenValue(const Tween &tween, qint64 now) const;
    void beforeReset();
    void afterReset();
    // A grab of the viewport with room above and below it, so that a card cut by the
    // viewport's edge lies whole inside (the room is transparent, as is the part of a
    // card outside the viewport).
    struct Shot {
        QImage image;
        int top = 0; // logical pixels above the viewport
    };
    Shot grabViewport();
    // The size in pixels of a grab of the viewport now.
    QSize shotPixels() const;
    // A reset grabs twice (before and after it).
    static constexpr qsizetype kSpareShots = 2;
    // Makes images on the pool until kSpareShots of the viewport's size are free.
    void prepareShots();
    // Keeps `count` images for grabs at most: free ones of the viewport's size first,
    // then those flights hold, the newest first.
    void keepShots(qsizetype count);
    // The pictures of the flights' cards where they rest: grabbed on the frame after the
    // reset that set them flying, once the pool has made what they need.
    void grabPictures();
    // The card at `viewportRect` of `shot`, with half a gap around it.
    Picture pictureIn(const Shot &shot, const QRect &viewportRect) const;
    QRectF currentRect(const Flyer &flyer, qreal progress) const;
    qreal flightProgress() const;
    void paintFlights(QPainter &painter) const;
    void onHoveredChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void tick();
    void ensureTicking();

    LazyCardGrid *m_grid;
    int m_keyRole;
    bool m_flies;
    Layer *m_layer;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QHash<QString, Tween> m_tweens; // by name + key
    QPersistentModelIndex m_hovered;
    QList<QPersistentModelIndex> m_sweeping;

    // Taken before a reset: the rows by key, where each card was (viewport
    // coordinates) and the pictures of those in view, which may be leaving. No rows
    // when nothing was shown.
    CardGridLayout m_oldLayout;
    int m_oldOffset = 0;
    std::shared_ptr<const CardKeyRows> m_oldRows;
    QHash<QString, QRect> m_oldFrames; // cards in view or in flight
    QHash<QString, Picture> m_oldPictures;
    // Images for grabs, painted over by the next ones: a fresh viewport-sized image
    // costs more in page faults than the paint that fills it. Those of earlier grabs
    // (held by flights until they land) and free ones: four at most while cards fly,
    // two at rest. The two that a reset during a flight grabs into are made on the
    // pool once the flight starts. Let go when the grid hides.
    QList<QImage> m_shots;
    int m_preparingShots = 0;
    int m_shotGeneration = 0; // images made before the grid last hid are not kept

    QList<Flyer> m_flights;
    QHash<QString, int> m_flyingKeys; // key -> index in m_flights
    qint64 m_flightStart = 0;
    bool m_grabPending = false; // see grabPictures()
    static constexpr int kGrabWaitMs = 40;
};
