#include "app/MainWindow.h"

#include "state/AppState.h"
#include "app/ContentView.h"
#include "app/MainWindowConfigurator.h"
#include "app/RootView.h"
#include "ui/AppTheme.h"
#include "ui/MacSplitView.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>

#include <utility>

QT_BEGIN_NAMESPACE
// QtGui's global share context (exported, declared in a private header).
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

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

// Web pages draw through Qt Quick's software renderer, into the window's own raster
// surface like any other widget. With the default renderer a web view is composed
// with OpenGL: the first one to join a window would make Qt destroy and make again
// that window's native window (it jumped and showed a broken frame), and a window
// holding one is composed through OpenGL on every frame, which without a graphics
// card is the software rasteriser. So the main window keeps one raster surface,
// signed in or out. Qt WebEngine also makes an OpenGL context at start-up for its GPU
// thread to share; drawing in software it shares nothing, and making the context
// would load the OpenGL driver for the life of the process: an empty context takes
// its place. Both are settled while QApplication is made, before any window exists.
static void drawWebPagesInSoftware()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (qt_gl_global_share_context())
        return;
    static QOpenGLContext *placeholder = nullptr;
    placeholder = new QOpenGLContext;
    qt_gl_set_global_share_context(placeholder);
    qAddPostRoutine([] {
        if (qt_gl_global_share_context() == placeholder)
            qt_gl_set_global_share_context(nullptr);
        delete std::exchange(placeholder, nullptr);
    });
}
Q_COREAPP_STARTUP_FUNCTION(drawWebPagesInSoftware)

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
