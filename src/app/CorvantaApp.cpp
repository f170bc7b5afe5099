#include "app/CorvantaApp.h"

#include "app/AppAppearance.h"
#include "app/AppResources.h"
#include "app/AppTranslations.h"
#include "state/AppState.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/ShellAlerts.h"
#include "app/TerminationSignals.h"
#include "app/UpdateCommand.h"
#include "books/CoverPhotoFolder.h"
#include "reading/ReadingMenuEntries.h"
#include "reading/ReadingQuitGuard.h"
#include "reading/ReadingWindowController.h"
#include "state/UpdaterManager.h"
#include "ui/DropGuard.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives `quit` (with its key) to every top-level window as it is first shown, so that
// the key works wherever the reader is, also while the main window is hidden.
class QuitKeyInWindows : public QObject {
public:
    QuitKeyInWindows(QAction *quit, QWidget *mainWindow, QObject *parent)
        : QObject(parent), m_quit(quit), m_mainWindow(mainWindow)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !m_quit)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        if (window && window->isWindow() && window->windowType() == Qt::Window && window != m_mainWindow
            && !window->actions().contains(m_quit))
            window->addAction(m_quit);
        return false;
    }

private:
    QPointer<QAction> m_quit;
    QPointer<QWidget> m_mainWindow;
};

} // namespace

void CorvantaApp::configureApplication()
{
    AppResources::initialize();
    AppTranslations::install();
    DropGuard::install();
#ifdef CORVANTA_VERSION
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
#endif
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青岚阁"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanta"));
    QGuiApplication::setWindowIcon(AppResources::appWindowIcon());
}

CorvantaApp::CorvantaApp(AppState *appState, QSettings *defaults, UpdaterManager *updater, QObject *parent)
    : QObject(parent), m_appState(appState), m_defaults(defaults),
      m_updater(updater ? updater : UpdaterManager::shared())
{
    AppResources::initialize();
}

CorvantaApp::~CorvantaApp()
{
    delete m_settingsWindow;
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    delete m_mainWindow;
}

MainWindow *CorvantaApp::mainWindow() const
{
    return m_mainWindow;
}

QWidget *CorvantaApp::settingsWindow() const
{
    return m_settingsWindow;
}

void CorvantaApp::start()
{
    // The stored appearance first, so the first window opens in it.
    AppAppearance::apply(SettingsView::storedAppearance(m_defaults));
    CoverPhotoFolder::shared(); // removes the photos an earlier run left behind

    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(m_appState, m_defaults);
        buildMenus();
    }
    // Shown from the event loop: objects that views delete later while they are first
    // shown are then deleted (deferred deletions posted before exec() can stay pending).
    QTimer::singleShot(0, this, [this] {
        if (m_mainWindow)
            m_mainWindow->show();
        // After the window system has taken the new windows.
        QTimer::singleShot(0, this, &CorvantaApp::bringFirstWindowToFront);
    });
}

void CorvantaApp::bringFirstWindowToFront()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized() && window->windowType() == Qt::Window) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

void CorvantaApp::buildMenus()
{
    QMenuBar *bar = m_mainWindow->menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));

    m_applicationMenu = bar->addMenu(QStringLiteral("青岚阁"));
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    m_about = m_applicationMenu->addAction(Symbols::icon(QStringLiteral("info.circle")), QStringLiteral("关于青岚阁"));
    m_about->setObjectName(QStringLiteral("about"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, [this] { m_aboutPanel.showWindow(); });

    m_checkForUpdates = new CheckForUpdatesAction(m_updater, m_mainWindow, m_applicationMenu);
    m_applicationMenu->addAction(m_checkForUpdates);
    m_applicationMenu->addSeparator();

    m_settings = m_applicationMenu->addAction(Symbols::icon(QStringLiteral("gearshape.fill")), QStringLiteral("设置…"));
    m_settings->setObjectName(QStringLiteral("settings"));
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, &CorvantaApp::showSettings);
    m_applicationMenu->addSeparator();

    QAction *quit = m_applicationMenu->addAction(QStringLiteral("退出青岚阁"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    m_quit = quit;
    // The other windows (the reading window, the author search, a book) have no menu:
    // the key is theirs too.
    new QuitKeyInWindows(quit, m_mainWindow, this);
    // While a reading session exists its commands stand here too, above "退出青岚阁".
    new ReadingMenuEntries(m_appState, m_applicationMenu, quit);
    // The last window closing ends the application.
    m_quitGuard = new ReadingQuitGuard(m_appState, [] { QApplication::closeAllWindows(); }, m_mainWindow, this);
    connect(quit, &QAction::triggered, m_quitGuard, &ReadingQuitGuard::requestQuit);
    m_mainWindow->installEventFilter(this);

    QMenu *view = bar->addMenu(QStringLiteral("显示"));
    view->setObjectName(QStringLiteral("viewMenu"));
    QAction *toggle = m_mainWindow->toggleSidebarAction();
    toggle->setIcon(Symbols::icon(QStringLiteral("sidebar.left")));
    view->addAction(toggle);
}

bool CorvantaApp::eventFilter(QObject *watched, QEvent *event)
{
    // The session manager's end arrives as the application's Quit event, upon which Qt
    // asks every window to close; the main and the reading window refuse while reading
    // time is unsaved. While a session exists it ends as a signal does. (Our own quit
    // sends none then: it closes the windows only once the session has ended.)
    if (event->type() == QEvent::Quit && watched == qApp && (m_outsideEnd || m_appState->readingSession())) {
        endFromSessionManager();
        return true;
    }
    // Closing the main window ends the application: the reading time is saved first.
    // The type first, then a live MainWindow: the window's own destruction passes
    // through here too, when it is no longer one, and comparing the guarded pointer
    // would cast the dying widget.
    if (event->type() == QEvent::Close && qobject_cast<MainWindow *>(watched) && watched == m_mainWindow
        && m_quitGuard && (m_quitGuard->holdsUnsavedTime() || m_quitGuard->isWaiting())) {
        event->ignore();
        m_quitGuard->requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CorvantaApp::endOnRequestsFromOutside()
{
    if (m_terminationSignals)
        return;
    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::received, this,
            [this](int, bool endsAtOnce) { endFromOutside(endsAtOnce); });
    qApp->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { commitSessionData(); });
#endif
}

void CorvantaApp::endFromSessionManager()
{
    // It comes as the loop takes it: now is its arrival.
    TerminationSignals::decideToEnd();
    endFromOutside(TerminationSignals::graceHasPassed());
}

void CorvantaApp::endFromOutside(bool endsAtOnce)
{
    if (m_outsideEnd) {
        // A burst of signals is one request; the save it started goes on.
        if (endsAtOnce)
            endNow();
        return;
    }
    m_outsideEnd = new BoundedReadingSave(m_appState, m_outsideEndSaveBound, this);
    connect(m_outsideEnd, &BoundedReadingSave::finished, this, &CorvantaApp::endNow);
    m_outsideEnd->start();
}

void CorvantaApp::endNow()
{
    if (const std::optional<ReadingSession> &session = m_appState->readingSession()) {
        const auto seconds = qint64(session->elapsedSeconds(m_appState->now()));
        if (seconds > 0)
            qWarning("Ending as asked from outside: %lld seconds of reading are not known to be saved", seconds);
    }
    // exit(), not quit(): quit() first asks every window to close and gives up when one
    // refuses. On its way out exec() emits aboutToQuit, on which the feed store writes
    // the saves still waiting.
    QCoreApplication::exit(0);
}

void CorvantaApp::commitSessionData()
{
    // The session manager waits while the data is committed; the reader meanwhile
    // cannot act (no interaction was asked for).
    BoundedReadingSave save(m_appState, m_outsideEndSaveBound);
    QEventLoop wait;
    connect(&save, &BoundedReadingSave::finished, &wait, &QEventLoop::quit);
    save.start();
    if (!save.isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void CorvantaApp::showSettings()
{
    if (!m_settingsWindow) {
        auto *window = new QWidget;
        window->setObjectName(QStringLiteral("settingsWindow"));
        window->setWindowTitle(QStringLiteral("设置"));
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *form = new SettingsView(m_appState, m_defaults, window);
        layout->addWidget(form);
        int height = form->sizeHint().height();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            height = std::min(height, int(screen->availableGeometry().height() * 0.85));
        window->setFixedWidth(SettingsView::kWindowWidth);
        window->resize(SettingsView::kWindowWidth, height);
        closesOnEscape(window);
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void CorvantaApp::activateFrontWindow()
{
    QWidget *window = m_mainWindow;
    // While a session is read, its window stands in for the main window.
    if (m_appState->readingSession()) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<ReadingWindow *>(top) && top->isVisible())
                window = top;
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
