#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class QAction;
class QMenu;

// The tray item's two commands in an application menu, present while a session
// exists: without a tray (offscreen, Xvfb, a desktop without one) a paused session
// whose window was closed stays reachable from the main window.
class ReadingMenuEntries : public QObject {
    Q_OBJECT
public:
    // While a session exists the entries and a separator stand before `before` (null:
    // at the end); otherwise they are not in the menu at all.
    ReadingMenuEntries(AppState *appState, QMenu *menu, QAction *before = nullptr);

    QAction *pauseResumeAction() const { return m_pauseResume; }
    QAction *finishAction() const { return m_finish; }

private:
    void refresh();

    QPointer<AppState> m_appState;
    QMenu *m_menu;
    QPointer<QAction> m_before;
    QAction *m_pauseResume;
    QAction *m_finish;
    QAction *m_separator;
};
