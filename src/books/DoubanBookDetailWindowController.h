#pragma once

#include "state/AppNeighbours.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where a cascaded window goes and where the one after it will.
struct CascadePlacement {
    QPoint topLeft;
    QPoint next;

    friend bool operator==(const CascadePlacement &, const CascadePlacement &) = default;
};

namespace WindowCascade {
// About one title bar: how far each window opens from the one before.
inline constexpr int kStep = 28;
// The first point, counted from the bottom-left of the primary screen.
inline constexpr QPoint kFirstPointFromBottom{160, 760};

// A point counted from the bottom of `screen` (upwards) in ordinary screen coordinates.
QPoint fromBottomOrigin(QPoint point, const QRect &screen);
// Puts a window of `frame` size with its top-left at `point`; a window that would
// leave `available` starts again at its left or top edge (or is pinned there when it
// is larger). The next point is one step right and down from the placed corner.
CascadePlacement place(QPoint point, QSize frame, const QRect &available);
} // namespace WindowCascade

// Opens a Douban book in a window of its own, a new one on every call, each cascaded
// from the one before. A window lives until the reader closes it; the controller
// keeps the open ones and forgets each as it goes.
class DoubanBookDetailWindowController : public QObject, public DoubanBookWindowsPort {
    Q_OBJECT
public:
    explicit DoubanBookDetailWindowController(QObject *parent = nullptr);
    ~DoubanBookDetailWindowController() override;

    void show(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title,
              AppState *appState) override;

    // The open windows in the order of opening.
    QList<QWidget *> windows() const { return m_windows; }
    // Where the next window goes (screen coordinates); none before the first.
    std::optional<QPoint> cascadePoint() const { return m_cascadePoint; }

private:
    QList<QWidget *> m_windows;
    std::optional<QPoint> m_cascadePoint;
};
