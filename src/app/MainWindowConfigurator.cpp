/*
 * Takes a window's title text and toolbar away, or puts the toolbar back, according to one flag,
 * and lets the window be dragged by its background while the flag is on. The configurator is an
 * event filter on a host widget and on the window that host is in. Host events lead to
 * joinWindow(), which switches the watched window and applies the chrome; window events while
 * hiding lead to one queued correction. Drags go to the window system first and fall back to a
 * filter that follows the pointer.
 */
#include "app/MainWindowConfigurator.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

// Read by the toolbar when it paints its lower edge.
constexpr char kBaselineSeparator[] = "showsBaselineSeparator";

// Follows the pointer until the left button is released; for window managers (and
// platforms) that offer no system move.
class PointerWindowMove : public QObject {
public:
    PointerWindowMove(QWidget *window, const QPointF &globalPress)
        : QObject(window), m_window(window), m_startPointer(globalPress.toPoint()), m_startWindow(window->pos())
    {
        // On the application rather than the window, so moves are seen whichever widget they are
        // delivered to.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *move = static_cast<QMouseEvent *>(event);
            // A move without the left button held means its release was not seen here, so the drag
            // ends and the event goes on to its receiver.
            if (!(move->buttons() & Qt::LeftButton)) {
                finish();
                return false;
            }
            // Absolute, so the same move seen again while it propagates changes nothing.
            if (m_window)
                m_window->move(m_startWindow + (move->globalPosition().toPoint() - m_startPointer));
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                finish();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void finish()
    {
        // Taken off at once, so nothing more is handled before the deferred deletion. Deleting
        // directly is ruled out because this runs inside eventFilter().
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    // Pointer and window positions at the press. With the press at (500, 300), the window at (100,
    // 50) and the pointer now at (520, 310), the window moves to (120, 60).
    QPoint m_startPointer;
    QPoint m_startWindow;
};

} // namespace

namespace WindowDrag {

bool begin(QWidget *source, const QPointF &globalPress)
{
    if (!source)
        return false;
    QWidget *window = source->window();
    // A top-level widget has no QWindow until its native window is created; a drag before then is
    // refused.
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle)
        return false;
    if (handle->startSystemMove())
        return true;
    // Nobody has to keep the pointer: the window is its parent, and it deletes itself when the
    // drag ends.
    new PointerWindowMove(window, globalPress);
    return true;
}

} // namespace WindowDrag

MainWindowConfigurator::MainWindowConfigurator(bool hidesToolbar, QWidget *host)
    : QObject(host), m_hidesToolbar(hidesToolbar), m_host(host)
{
    host->installEventFilter(this);
    joinWindow();
}

MainWindowConfigurator::~MainWindowConfigurator()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

void MainWindowConfigurator::setHidesToolbar(bool hides)
{
    if (hides == m_hidesToolbar)
        return;
    m_hidesToolbar = hides;
    configureWindow();
}

QList<QToolBar *> MainWindowConfigurator::toolbarsOn(QWidget *window)
{
    QList<QToolBar *> result;
    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main)
        return result;
    for (QToolBar *toolbar : main->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        // removeToolBar() leaves a toolbar as a child of the window, so being a child is not
        // enough; it must also have a place in a toolbar area.
        if (main->toolBarArea(toolbar) != Qt::NoToolBarArea)
            result.append(toolbar);
    }
    return result;
}

void MainWindowConfigurator::joinWindow()
{
    QWidget *window = m_host ? m_host->window() : nullptr;
    // A host without a parent is its own window only once it is shown as one.
    if (window == m_host && !m_host->isWindow())
        window = nullptr;
    if (window == m_observedWindow) {
        configureWindow();
        return;
    }
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = window;
    if (window)
        window->installEventFilter(this);
    configureWindow();
}

void MainWindowConfigurator::configureWindow()
{
    QWidget *window = m_observedWindow;
    if (!window)
        return;
    applyWindowChrome(window);
    // Once more after whatever else this turn does to the window.
    QTimer::singleShot(0, this, [self = QPointer(this), window = QPointer(window)] {
        // Compared again because the host may have joined another window before the timer fired.
        if (self && window && self->m_observedWindow == window)
            self->applyWindowChrome(window);
    });
}

void MainWindowConfigurator::applyWindowChrome(QWidget *window)
{
    // The standard buttons stay: restore any that a custom hint set took away.
    if (window->windowFlags() & Qt::CustomizeWindowHint) {
        const Qt::WindowFlags buttons = Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
        if ((window->windowFlags() & buttons) != buttons) {
            // setWindowFlags() hides the window, so one that was on screen has to be shown again.
            const bool visible = window->isVisible();
            window->setWindowFlags(window->windowFlags() | buttons);
            if (visible)
                window->show();
        }
    }
    enforceTitlebar(window);

    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main)
        return;
    if (m_hidesToolbar) {
        for (QToolBar *toolbar : toolbarsOn(main)) {
            m_retainedToolbar = toolbar;
            main->removeToolBar(toolbar);
        }
    } else {
        // The held toolbar goes back only when no other stands on the window.
        if (toolbarsOn(main).isEmpty() && m_retainedToolbar) {
            main->addToolBar(Qt::TopToolBarArea, m_retainedToolbar);
            // removeToolBar() hid it, and adding it back does not undo that.
            m_retainedToolbar->show();
        }
        m_retainedToolbar = nullptr;
        for (QToolBar *toolbar : toolbarsOn(main)) {
            if (toolbar->property(kBaselineSeparator) != QVariant(false))
                toolbar->setProperty(kBaselineSeparator, false);
        }
    }
}

void MainWindowConfigurator::enforceTitlebar(QWidget *window)
{
    // Clearing the title raises another title change; the check for an empty title keeps that from
    // going round again.
    if (m_hidesToolbar && !window->windowTitle().isEmpty())
        window->setWindowTitle(QString());
}

void MainWindowConfigurator::windowDidUpdate(QWidget *window)
{
    enforceTitlebar(window);
    // The flag may have changed since this was queued; a toolbar put back in between must stay.
    if (!m_hidesToolbar)
        return;
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        for (QToolBar *toolbar : toolbarsOn(main)) {
            m_retainedToolbar = toolbar;
            main->removeToolBar(toolbar);
        }
    }
}

void MainWindowConfigurator::scheduleUpdate()
{
    // Several events in one turn share one correction: a new child, a title change and a layout
    // request queue a single windowDidUpdate().
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (!self)
            return;
        // Cleared before the correction runs, so events it causes can queue another round. That
        // round finds nothing left to change and the chain stops.
        self->m_updatePending = false;
        if (self->m_observedWindow)
            self->windowDidUpdate(self->m_observedWindow);
    });
}

bool MainWindowConfigurator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        if (m_host->window() != m_observedWindow)
            joinWindow();
    }
    // Reached after the host check as well, since the host can itself be the watched window.
    if (watched != m_observedWindow || !m_observedWindow)
        return false;
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (m_hidesToolbar && !m_observedWindow->windowTitle().isEmpty())
            scheduleUpdate();
        break;
    case QEvent::ChildAdded:
    case QEvent::ShowToParent:
    case QEvent::LayoutRequest:
        if (m_hidesToolbar)
            scheduleUpdate();
        break;
    case QEvent::MouseButtonPress: {
        // Reaches the window only when nothing inside took the press: its background.
        auto *press = static_cast<QMouseEvent *>(event);
        if (m_hidesToolbar && press->button() == Qt::LeftButton) {
            WindowDrag::begin(m_observedWindow, press->globalPosition());
            // The press is consumed even when begin() could not start a move.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, so other buttons keep working through the
        // strip.
        event->ignore();
        return;
    }
    WindowDrag::begin(this, event->globalPosition());
    event->accept();
}
