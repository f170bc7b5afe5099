#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMainWindow;
class QToolBar;

// Moving a window with the pointer.
namespace WindowDrag {

// Starts moving the window of `source` from a left-button press at `globalPress`:
// through the window manager when it offers a move (QWindow::startSystemMove), else
// by following the pointer until the button is released. False without a window.
bool begin(QWidget *source, const QPointF &globalPress);

} // namespace WindowDrag

// Keeps the chrome of the window it lives in: while `hidesToolbar` is true the window
// shows no title text, its toolbar is taken off (and held, to be put back later) and
// a press on its bare background moves it; while false the held toolbar is back and
// the background is inert. X11 window managers draw the title bar themselves, so
// what carries meaning here is the title text, the toolbar and the drag.
//
// It follows `host` from window to window (re-parenting, first show) and watches the
// window it is in: a title set while hiding is emptied again and a toolbar that
// reappears while hiding is taken off at the next turn. Every property is compared
// before it is written, so watching a window already in shape writes nothing.
class MainWindowConfigurator : public QObject {
    Q_OBJECT
public:
    MainWindowConfigurator(bool hidesToolbar, QWidget *host);
    ~MainWindowConfigurator() override;

    bool hidesToolbar() const { return m_hidesToolbar; }
    // A change re-applies the chrome; the same value changes nothing.
    void setHidesToolbar(bool hides);

    QWidget *observedWindow() const { return m_observedWindow; }
    QToolBar *retainedToolbar() const { return m_retainedToolbar; }
    bool movesWithBackground() const { return m_hidesToolbar && m_observedWindow; }

    // Applies the chrome to the host's window now and once more on the next turn.
    void configureWindow();

    // The toolbars that stand on `window` (a QMainWindow), in order.
    static QList<QToolBar *> toolbarsOn(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void joinWindow();
    void applyWindowChrome(QWidget *window);
    void enforceTitlebar(QWidget *window);
    void windowDidUpdate(QWidget *window);
    void scheduleUpdate();

    bool m_hidesToolbar;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_observedWindow;
    QPointer<QToolBar> m_retainedToolbar;
    bool m_updatePending = false;
};

// A transparent strip that moves its window when dragged. It shows the open hand and
// never takes keyboard focus.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
