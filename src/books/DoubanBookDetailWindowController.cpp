/*
 * Opens top-level book windows and staggers them over the primary screen. show() turns the stored
 * cascade point into a position through place() and stores the point for the next call. Windows
 * delete themselves on closing, and their destroyed signal takes them off the list; those still
 * open are deleted with the controller.
 */
#include "books/DoubanBookDetailWindowController.h"

#include "books/DoubanBookDetailView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace WindowCascade {

QPoint fromBottomOrigin(QPoint point, const QRect &screen)
{
    // On a screen at (0, 0) that is 1080 high, (160, 760) becomes (160, 320).
    return {screen.left() + point.x(), screen.top() + screen.height() - point.y()};
}

CascadePlacement place(QPoint point, QSize frame, const QRect &available)
{
    QPoint topLeft = point;
    // Each axis is checked by itself: at x = 1000, a window 960 wide ends at 1960, so on a 1920
    // wide area it returns to the left edge and keeps its y.
    if (topLeft.x() < available.left() || topLeft.x() + frame.width() > available.left() + available.width())
        topLeft.setX(available.left());
    if (topLeft.y() < available.top() || topLeft.y() + frame.height() > available.top() + available.height())
        topLeft.setY(available.top());
    return {topLeft, topLeft + QPoint(kStep, kStep)};
}

} // namespace WindowCascade

DoubanBookDetailWindowController::DoubanBookDetailWindowController(QObject *parent) : QObject(parent) {}

DoubanBookDetailWindowController::~DoubanBookDetailWindowController()
{
    // The windows are top-level: they go with the controller at the end.
    const QList<QWidget *> windows = std::exchange(m_windows, {});
    for (QWidget *window : windows)
        delete window;
}

void DoubanBookDetailWindowController::show(const QString &subjectID, const std::optional<QString> &isbnHint,
                                            const QString &title, AppState *appState)
{
    auto *window = new DoubanBookDetailView(appState, subjectID, isbnHint, false);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The title bar stays empty; the book's title is only the accessible name.
    window->setWindowTitle(QString());
    window->setAccessibleName(title);
    window->setMinimumSize(780, 560);
    window->resize(960, 720);

    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Without a screen the window is not moved and the cascade does not advance.
        if (!m_cascadePoint)
            m_cascadePoint = WindowCascade::fromBottomOrigin(WindowCascade::kFirstPointFromBottom, screen->geometry());
        const CascadePlacement placement = WindowCascade::place(*m_cascadePoint, window->size(), screen->availableGeometry());
        window->move(placement.topLeft);
        m_cascadePoint = placement.next;
    }

    m_windows.append(window);
    connect(window, &QObject::destroyed, this, [this](QObject *gone) {
        // The pointer is only compared: when destroyed is emitted, the widget part of the object
        // is already gone.
        m_windows.removeIf([gone](QWidget *entry) { return static_cast<QObject *>(entry) == gone; });
    });
    window->show();
    window->raise();
    window->activateWindow();
}
