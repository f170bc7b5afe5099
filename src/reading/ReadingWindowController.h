#pragma once

#include "state/AppNeighbours.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class AppState;
class ReadingModeView;
class ReadingWindowController;

// The reading window: ReadingModeView over the whole window, no title. Its close
// asks the controller first.
class ReadingWindow : public QWidget {
    Q_OBJECT
public:
    ReadingWindow(ReadingWindowController *controller, AppState *appState);
    ReadingModeView *view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<ReadingWindowController> m_controller;
    ReadingModeView *m_view = nullptr;
};

// Shows the reading session in a window that takes the main window's place: it
// remembers the window it replaces, hides it while reading and brings it back when
// the reader closes the reading window (only while paused and not saving) or the
// session ends. The window is kept while the session lasts, also while closed, so a
// resume shows the same one.
class ReadingWindowController final : public QObject, public ReadingWindowPort {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{1180, 760};
    static constexpr QSize kMinimumSize{920, 620};

    explicit ReadingWindowController(QObject *parent = nullptr);
    ~ReadingWindowController() override;

    void attach(AppState *appState) override;
    void show(const ReadingSession &session) override;
    void finish() override;
    void setCloseButtonEnabled(bool enabled) override;

    ReadingWindow *readingWindow() const { return m_readingWindow; }
    QWidget *mainWindow() const { return m_mainWindow; }
    // Closing is allowed without a state or a session, else only while paused and
    // not saving.
    bool shouldClose() const;
    // The reading window was closed: the main window comes back first, so the
    // application never sees its last window close.
    void restoreMainWindow();

private:
    void captureMainWindowIfNeeded();
    ReadingWindow *makeReadingWindow();

    QPointer<AppState> m_appState;
    QPointer<QWidget> m_mainWindow;
    QRect m_mainGeometry; // where the main window stood when reading began
    QPointer<ReadingWindow> m_readingWindow;
};
