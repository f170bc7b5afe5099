#include "app/MainWindow.h"

#include "state/AppState.h"
#include "app/ContentView.h"
#include "app/MainWindowConfigurator.h"
#include "app/RootView.h"
#include "ui/AppTheme.h"
#include "ui/MacSplitView.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>

MainToolBar::MainToolBar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QString::fromLatin1(kObjectName));
    setWindowTitle(QStringLiteral("工具栏"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setIconSize(QSize(18, 18));
    setContentsMargins(6, 3, 6, 3);
    setFixedHeight(kHeight);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus);
}

void MainToolBar::setSidebarBand(int width)
{
    if (width == m_sidebarBand)
        return;
    m_sidebarBand = width;
    update();
}

void MainToolBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::background());
    if (m_sidebarBand > 0) {
        painter.fillRect(QRect(0, 0, m_sidebarBand, height()), AppTheme::sidebarBackground());
        painter.fillRect(QRect(m_sidebarBand, 0, 1, height()), palette().color(QPalette::Mid));
    }
}

namespace {

// The signed-out screen is a web view, which Qt composes with OpenGL. A window made
// without an OpenGL surface is destroyed and made again the first time it receives
// one (on sign-out it jumped to the centre and showed a broken frame). A hidden
// OpenGL widget makes the window with that surface from the start. The offscreen
// platform has no window to keep, and may have no OpenGL.
void keepsOpenGLSurface(QWidget *window)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    auto *surface = new QOpenGLWidget(window);
    surface->setObjectName(QStringLiteral("openGLSurfaceKeeper"));
    surface->setFocusPolicy(Qt::NoFocus);
    surface->setGeometry(0, 0, 1, 1);
    surface->hide();
}

} // namespace

MainWindow::MainWindow(AppState *appState, QSettings *defaults, QWidget *parent)
    : QMainWindow(parent), m_appState(appState), m_root(new RootView(appState, defaults, this)),
      m_toolbar(new MainToolBar(this)), m_toggleSidebar(new QAction(QStringLiteral("切换边栏"), this))
{
    setWindowTitle(QStringLiteral("青岚阁"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    // Placed before its first frame, in the middle of the screen's free area: a window
    // without a place is first drawn at the screen's corner, under a desktop's top bar,
    // until the window manager moves it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect place(QPoint(), kDefaultSize);
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
    setUnifiedTitleAndToolBarOnMac(true);
    setCentralWidget(m_root);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    keepsOpenGLSurface(this);

    m_toggleSidebar->setShortcut(MacSplitView::kToggleShortcut);
    m_toggleSidebar->setShortcutContext(Qt::WindowShortcut);
    addAction(m_toggleSidebar); // also without a menu bar
    connect(m_toggleSidebar, &QAction::triggered, this, [this] {
        if (ContentView *content = m_root->contentView())
            content->splitView()->toggleSidebar();
    });

    m_configurator = new MainWindowConfigurator(!appState->authUser().has_value(), this);
    connect(appState, &AppState::authUserChanged, this, &MainWindow::updateForAccount);
    updateForAccount();
}

void MainWindow::updateForAccount()
{
    const bool signedIn = m_appState->authUser().has_value();
    m_toggleSidebar->setEnabled(signedIn);
    m_configurator->setHidesToolbar(!signedIn);
}

MainToolBar *MainWindow::toolbarFor(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *main = qobject_cast<MainWindow *>(w))
            return main->mainToolBar();
    }
    return nullptr;
}
