#include "ui/WebBrowserWindowController.h"

#include "core/SettingsFile.h"
#include "web/WebPage.h"
#include "webengine/SharedWebProfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

// ---- WebBrowserModel ----

WebBrowserModel::WebBrowserModel(QObject *parent) : QObject(parent) {}

void WebBrowserModel::open(const QUrl &url)
{
    m_requestedUrl = url;
    if (m_view && m_load)
        m_load(url);
}

void WebBrowserModel::attach(QObject *view, Loader load)
{
    m_view = view;
    m_load = std::move(load);
    if (m_requestedUrl.isValid() && m_view && m_load)
        m_load(m_requestedUrl);
}

// ---- WebBrowserWindow ----

namespace {
QString frameKey()
{
    return QStringLiteral("windowFrames/") + QLatin1String(WebBrowserWindowController::kFrameAutosaveName);
}
} // namespace

WebBrowserWindow::WebBrowserWindow(WebBrowserModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(model)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(1060, 760);
    setMinimumSize(760, 520);
}

WebBrowserWindow::~WebBrowserWindow()
{
    if (m_view) {
        // The page must go before the shared profile does.
        delete m_view;
    }
}

void WebBrowserWindow::saveFrame() const
{
    QSettings settings;
    settings.setValue(frameKey(), saveGeometry());
    // A frame not kept only costs the next start its place; the save logs why.
    SettingsFile::save(settings);
}

bool WebBrowserWindow::restoreFrame()
{
    const QByteArray frame = QSettings().value(frameKey()).toByteArray();
    return !frame.isEmpty() && restoreGeometry(frame);
}

void WebBrowserWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt WebEngine is heavy: the view (and the profile) come only with the window.
    if (!m_view)
        makeView();
}

void WebBrowserWindow::closeEvent(QCloseEvent *event)
{
    saveFrame();
    QWidget::closeEvent(event); // hides; the window, view and page stay
}

void WebBrowserWindow::makeView()
{
    m_view = new QWebEngineView(this);
    auto *page = new WebPage(SharedWebProfile::shared(), m_view);
    m_view->setPage(page);
    m_view->setFocusPolicy(Qt::StrongFocus);
    layout()->addWidget(m_view);
    WebPage::noticeWhenRendererFails(m_view);

    // No second window or tab ever opens: a page asking for one gets it here. Only a
    // web address: a page must not have the window load a data:, file: or qrc: page,
    // which it could never navigate to itself.
    const QPointer<QWebEngineView> view = m_view;
    connect(page, &QWebEnginePage::newWindowRequested, this, [view](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (view && url.isValid() && web && !url.host().isEmpty())
            view->load(url);
    });
    m_model->attach(m_view, [view](const QUrl &url) {
        if (view)
            view->load(url);
    });
}

// ---- WebBrowserWindowController ----

WebBrowserWindowController::WebBrowserWindowController(QObject *parent)
    : QObject(parent), m_model(new WebBrowserModel(this))
{
}

WebBrowserWindowController::~WebBrowserWindowController()
{
    if (m_window) {
        m_window->saveFrame();
        delete m_window;
    }
}

QString WebBrowserWindowController::windowTitleFor(const QUrl &url, const std::optional<QString> &title)
{
    if (title)
        return *title;
    if (!url.host().isEmpty())
        return url.host();
    return QStringLiteral("网页");
}

void WebBrowserWindowController::show(const QUrl &url, const std::optional<QString> &title)
{
    if (!m_window) {
        m_window = new WebBrowserWindow(m_model);
        m_window->restoreFrame();
        // Centred on the screen in the size it had last time.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->setWindowTitle(windowTitleFor(url, title));
    m_model->open(url);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
