#include "reading/ReadingWindowController.h"

#include "reading/ReadingModeView.h"
#include "state/AppState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr Qt::WindowFlags kFrame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                   | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint;

void bringToFront(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// ---- ReadingWindow -----------------------------------------------------------------

ReadingWindow::ReadingWindow(ReadingWindowController *controller, AppState *appState)
    : QWidget(nullptr, kFrame), m_controller(controller)
{
    setObjectName(u"readingWindow"_s);
    setWindowTitle(QString());
    setMinimumSize(ReadingWindowController::kMinimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without the state there is nothing to show.
    if (appState) {
        m_view = new ReadingModeView(appState, this);
        layout->addWidget(m_view);
    }
}

void ReadingWindow::closeEvent(QCloseEvent *event)
{
    if (m_controller && !m_controller->shouldClose()) {
        event->ignore();
        return;
    }
    if (m_controller)
        m_controller->restoreMainWindow();
    event->accept();
}

// ---- ReadingWindowController -------------------------------------------------------

ReadingWindowController::ReadingWindowController(QObject *parent) : QObject(parent) {}

ReadingWindowController::~ReadingWindowController()
{
    delete m_readingWindow;
}

void ReadingWindowController::attach(AppState *appState)
{
    m_appState = appState;
}

bool ReadingWindowController::shouldClose() const
{
    if (!m_appState || !m_appState->readingSession())
        return true;
    const ReadingSession &session = *m_appState->readingSession();
    return !session.isRunning() && !session.isSaving;
}

void ReadingWindowController::captureMainWindowIfNeeded()
{
    if (m_mainWindow)
        return;
    QWidget *candidate = QApplication::activeWindow();
    // A dialog stands for the window it belongs to, through any sheets opened from sheets.
    const auto isDialog = [](QWidget *window) {
        return window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet
               || qobject_cast<QDialog *>(window);
    };
    while (candidate && isDialog(candidate) && candidate->parentWidget())
        candidate = candidate->parentWidget()->window();
    if (candidate == m_readingWindow)
        candidate = nullptr;
    if (!candidate) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != m_readingWindow && window->isVisible() && window->windowType() == Qt::Window
                && !window->testAttribute(Qt::WA_DontShowOnScreen)) {
                candidate = window;
                break;
            }
        }
    }
    m_mainWindow = candidate;
}

ReadingWindow *ReadingWindowController::makeReadingWindow()
{
    auto *window = new ReadingWindow(this, m_appState);
    if (m_mainWindow)
        window->setGeometry(m_mainWindow->geometry());
    else
        window->setGeometry(QRect(QPoint(0, 0), kDefaultSize));
    return window;
}

void ReadingWindowController::show(const ReadingSession &session)
{
    captureMainWindowIfNeeded();
    if (!m_readingWindow)
        m_readingWindow = makeReadingWindow();
    setCloseButtonEnabled(!session.isRunning() && !session.isSaving);
    if (m_mainWindow && m_mainWindow->isVisible()) {
        m_mainGeometry = m_mainWindow->geometry();
        m_mainWindow->hide();
    }
    bringToFront(m_readingWindow);
}

void ReadingWindowController::setCloseButtonEnabled(bool enabled)
{
    if (!m_readingWindow)
        return;
    if (m_readingWindow->windowFlags().testFlag(Qt::WindowCloseButtonHint) == enabled)
        return;
    // Changing a flag hides the window: show it again as it was. The refusal in
    // closeEvent holds whether or not the window manager honours the hint.
    const bool visible = m_readingWindow->isVisible();
    const bool active = m_readingWindow->isActiveWindow();
    m_readingWindow->setWindowFlag(Qt::WindowCloseButtonHint, enabled);
    if (visible) {
        m_readingWindow->show();
        if (active)
            m_readingWindow->activateWindow();
    }
}

void ReadingWindowController::restoreMainWindow()
{
    if (!m_mainWindow)
        return;
    // Placed explicitly: a window manager otherwise places a window shown again anew,
    // as it did the first time it appeared.
    const bool placed = m_mainWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (m_mainGeometry.isValid() && !m_mainWindow->isVisible() && !placed)
        m_mainWindow->setGeometry(m_mainGeometry);
    bringToFront(m_mainWindow);
}

void ReadingWindowController::finish()
{
    // The main window first: the application never finds itself without a window.
    restoreMainWindow();
    if (m_readingWindow) {
        m_readingWindow->hide();
        // Later: the end of a session may come from inside the window's own handlers.
        m_readingWindow->deleteLater();
        m_readingWindow = nullptr;
    }
    m_mainWindow = nullptr;
    m_mainGeometry = QRect();
}
