#pragma once

#include "app/AboutPanel.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class AppState;
class BoundedReadingSave;
class CheckForUpdatesAction;
class MainWindow;
class QAction;
class QMenu;
class QSettings;
class ReadingQuitGuard;
class TerminationSignals;
class UpdaterManager;

// The application shell: the main window with its menus ("关于青岚阁", "检查更新…",
// "设置…", the sidebar command), the Settings window and the About window, all on the
// one AppState. start() finishes launching: the stored appearance, the main window,
// and the first window brought to the front on the next turn.
class CorvantaApp : public QObject {
    Q_OBJECT
public:
    // Name, version and icon of the process, and its refusal of drops; call once after
    // the QApplication exists.
    static void configureApplication();

    // `updater` null: the application's shared update controller.
    CorvantaApp(AppState *appState, QSettings *defaults, UpdaterManager *updater = nullptr, QObject *parent = nullptr);
    ~CorvantaApp() override;

    void start();

    MainWindow *mainWindow() const;
    QWidget *settingsWindow() const;
    AboutPanel &aboutPanel() { return m_aboutPanel; }

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QAction *aboutAction() const { return m_about; }
    CheckForUpdatesAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }
    // Quitting and closing the main window save the reading time first.
    ReadingQuitGuard *quitGuard() const { return m_quitGuard; }

    // How long an end asked from outside waits for the reading time to be saved.
    static constexpr std::chrono::milliseconds kOutsideEndSaveBound{3000};

    // The application ends when asked from outside (SIGTERM, SIGINT, SIGHUP, the
    // session manager's end): the reading time is saved first, for a bounded time, and
    // the session manager's commit-data request saves it too. Once per process.
    void endOnRequestsFromOutside();
    // One such request: a signal, as TerminationSignals judged it on its arrival, or
    // the session manager's end (no signal). The first one ends the application once
    // the unsaved reading time is saved, has failed to save or the bound has passed;
    // unlike "退出青岚阁" it never stays open. A request
    // TerminationSignals::kRepeatedRequestGrace or more after the decision to end (the
    // first request), or a second SIGINT (Ctrl+C pressed twice), ends at once; any
    // other changes nothing. On the way out the signal handler applies the same rule.
    void endFromOutside(bool endsAtOnce);
    void endFromSessionManager();
    // The session manager's commit-data request (a logout, which may still be
    // cancelled, or a checkpoint): saves the reading time, waiting at most the bound,
    // and leaves the application running.
    void commitSessionData();
    // Tests: another bound in place of kOutsideEndSaveBound.
    void setOutsideEndSaveBound(std::chrono::milliseconds bound) { m_outsideEndSaveBound = bound; }

    // Shows the Settings window, made on first use (520 wide, as tall as the form).
    void showSettings();

    // Raises and activates the main window, or the reading window while it shows a
    // session (another start of the application asks for this).
    void activateFrontWindow();

private:
    void buildMenus();
    void bringFirstWindowToFront();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void endNow();

    AppState *m_appState;
    QSettings *m_defaults;
    UpdaterManager *m_updater;
    AboutPanel m_aboutPanel;
    QPointer<MainWindow> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
    QMenu *m_applicationMenu = nullptr;
    QAction *m_about = nullptr;
    CheckForUpdatesAction *m_checkForUpdates = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    ReadingQuitGuard *m_quitGuard = nullptr;
    TerminationSignals *m_terminationSignals = nullptr;
    BoundedReadingSave *m_outsideEnd = nullptr;
    std::chrono::milliseconds m_outsideEndSaveBound = kOutsideEndSaveBound;
};
