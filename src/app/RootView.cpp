#include "app/RootView.h"

#include "state/AppState.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "core/AppError.h"
#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginModel.h"
#include "ui/StatusBanner.h"
#include "web/WebEngine.h"
#include "web/WebEngineModule.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace {
constexpr int kBannerAnimationMs = 300;
constexpr qreal kVeilOpacity = 0.24;

// The application's windows, the one last shown or activated first: a sign-in shows
// over the window the reader works in. A window just opened may not be active yet
// (activation is a round trip to the window system), so being shown counts too.
class RecentWindows : public QObject {
public:
    static RecentWindows &instance()
    {
        // One per application object (it goes with it).
        static QPointer<RecentWindows> recent;
        if (!recent) {
            recent = new RecentWindows(qApp);
            qApp->installEventFilter(recent);
        }
        return *recent;
    }

    QWidget *front() const
    {
        for (const QPointer<QWidget> &window : m_windows) {
            if (window && window->isVisible() && !window->isMinimized())
                return window;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::WindowActivate)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
            return false;
        m_windows.removeIf([widget](const QPointer<QWidget> &entry) { return !entry || entry == widget; });
        m_windows.prepend(widget);
        return false;
    }

private:
    using QObject::QObject;
    QList<QPointer<QWidget>> m_windows;
};

} // namespace

// ---- veil ------------------------------------------------------------------------------

SignInVeil::SignInVeil(QWidget *dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog), m_scroller(new QScrollArea(this))
{
    setObjectName(QStringLiteral("signInVeil"));
    setAttribute(Qt::WA_NoMousePropagation);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // The dialog scrolls when the window is lower than it (the minimum window is).
    m_scroller->setObjectName(QStringLiteral("signInScroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setWidgetResizable(false);
    m_scroller->setAlignment(Qt::AlignCenter);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_scroller->setAutoFillBackground(false);
    if (dialog) {
        m_scroller->setWidget(dialog);
        // QScrollArea fills its widget's background; the dialog's margin around its
        // panel (the shadow) must stay see-through to the veil.
        dialog->setAutoFillBackground(false);
        dialog->show();
    } else {
        m_scroller->hide();
    }
}

bool SignInVeil::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // A shade stays above what its parent adds later (a page's toolbar items).
        else if (event->type() == QEvent::ChildAdded && !m_dialog)
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SignInVeil::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kVeilOpacity)));
}

void SignInVeil::resizeEvent(QResizeEvent *)
{
    placeDialog();
}

void SignInVeil::placeDialog()
{
    if (!m_dialog)
        return;
    QSize size = m_dialog->sizeHint().expandedTo(m_dialog->minimumSize());
    if (m_dialog->minimumSize() == m_dialog->maximumSize())
        size = m_dialog->minimumSize();
    m_dialog->resize(size);
    // The scroller only as large as the dialog, centred: outside it the veil itself
    // takes the clicks. Lower than the dialog, it takes the whole height and scrolls.
    const bool scrolls = size.height() > height();
    const int barWidth = scrolls ? m_scroller->verticalScrollBar()->sizeHint().width() : 0;
    const QSize area(std::min(width(), size.width() + barWidth), std::min(height(), size.height()));
    m_scroller->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroller->setGeometry(QRect(QPoint((width() - area.width()) / 2, (height() - area.height()) / 2), area));
}

// Every pointer event ends here: nothing reaches the content below.
void SignInVeil::mousePressEvent(QMouseEvent *event) { event->accept(); }
void SignInVeil::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void SignInVeil::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
void SignInVeil::mouseMoveEvent(QMouseEvent *event) { event->accept(); }
void SignInVeil::wheelEvent(QWheelEvent *event) { event->accept(); }

// ---- banner area -----------------------------------------------------------------------

BannerArea::BannerArea(QWidget *parent) : QWidget(parent), m_banner(new ErrorBanner(QString(), QString(), {}, this))
{
    setObjectName(QStringLiteral("bannerArea"));
    setAttribute(Qt::WA_NoMousePropagation);
    setCursor(Qt::PointingHandCursor);
    // The banner's own children take no clicks: the whole area is one target.
    m_banner->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BannerArea::setMessage(const QString &text)
{
    m_banner->setMessage(text);
    resizeEvent(nullptr);
    if (m_fade < 1)
        m_picture = m_banner->grab();
}

void BannerArea::setFade(qreal opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_fade)
        return;
    if (opacity < 1 && m_picture.isNull())
        m_picture = m_banner->grab();
    m_fade = opacity;
    m_banner->setVisible(opacity >= 1);
    if (opacity >= 1)
        m_picture = QPixmap();
    update();
}

void BannerArea::paintEvent(QPaintEvent *)
{
    if (m_fade >= 1 || m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_fade);
    painter.drawPixmap(m_banner->pos(), m_picture);
}

QSize BannerArea::sizeFor(int available) const
{
    const int frame = std::max(0, std::min(kMaxBannerWidth, available - 2 * kSidePadding));
    const int bannerWidth = std::min(frame, std::max(m_banner->sizeHint().width(), 120));
    const int bannerHeight = m_banner->hasHeightForWidth() ? m_banner->heightForWidth(bannerWidth)
                                                           : m_banner->sizeHint().height();
    return {frame + 2 * kSidePadding, kTopPadding + std::max(bannerHeight, m_banner->minimumSizeHint().height())};
}

void BannerArea::resizeEvent(QResizeEvent *)
{
    // The banner at its own width (at most the frame's), centred in the frame.
    const int frame = width() - 2 * kSidePadding;
    const int bannerWidth = std::min(frame, std::max(m_banner->sizeHint().width(), 120));
    m_banner->setGeometry((width() - bannerWidth) / 2, kTopPadding, bannerWidth, height() - kTopPadding);
}

void BannerArea::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void BannerArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

// ---- root view -------------------------------------------------------------------------

RootView::RootView(AppState *appState, QSettings *defaults, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_defaults(defaults), m_bannerArea(new BannerArea(this)),
      m_bannerAnimation(new QPropertyAnimation(m_bannerArea, "pos", this))
{
    setObjectName(QStringLiteral("rootView"));
    RecentWindows::instance();
    m_bannerArea->hide();
    m_bannerArea->setFade(0);
    m_bannerAnimation->setDuration(kBannerAnimationMs);
    m_bannerAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_bannerAnimation, &QPropertyAnimation::valueChanged, this, [this] {
        // Opacity follows the slide: fully opaque at its resting place.
        const QRect shown = bannerRect(true);
        const qreal travel = std::max(1, shown.height());
        m_bannerArea->setFade(std::clamp(1.0 - (shown.y() - m_bannerArea->y()) / travel, 0.0, 0.99));
    });
    connect(m_bannerAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!m_bannerShown)
            m_bannerArea->hide();
        else
            m_bannerArea->setFade(1);
    });
    connect(m_bannerArea, &BannerArea::clicked, appState, &AppState::dismissAPIError);

    connect(appState, &AppState::authUserChanged, this, [this] {
        // The presence of a user picks the screen; another user keeps the content,
        // which follows the account itself.
        if (m_appState->authUser().has_value() != m_signedIn)
            rebuildBase();
    });
    connect(appState, &AppState::doubanLoginChanged, this, &RootView::updateSignIn);
    connect(appState, &AppState::activeErrorMessageChanged, this, &RootView::updateBanner);

    rebuildBase();
    updateSignIn();
    updateBanner();
}

ContentView *RootView::contentView() const
{
    return qobject_cast<ContentView *>(m_base.data());
}

namespace {

// The signed-out page's sign-in: a plain coroutine, so no widget is touched after it waits.
QCoro::Task<> signInThrough(QPointer<AppState> state)
{
    if (!state)
        throw CancelledError();
    co_await state->loginWithDouban();
}

RootView::ScreenFactory &signedOutScreenFactory()
{
    static RootView::ScreenFactory factory;
    return factory;
}

} // namespace

void RootView::setSignedOutScreenFactory(ScreenFactory factory)
{
    signedOutScreenFactory() = std::move(factory);
}

QWidget *RootView::makeSignedOutScreen()
{
    if (signedOutScreenFactory())
        return signedOutScreenFactory()(this);
    // The signed-out page (LoginView) is a web page: it opens the web engine module.
    WebEngine *engine = WebEngineModule::engine();
    if (!engine)
        return WebEngineModule::makeUnavailableNotice(this);
    const QPointer<AppState> state(m_appState);
    return engine->makeLoginView([state] { return signInThrough(state); },
                                 [state](const QString &text) {
                                     if (state)
                                         state->showAPIError(text);
                                 },
                                 this);
}

QWidget *RootView::makeSignInDialog(DoubanLoginPort *login)
{
    if (DoubanLoginModel *model = login->model())
        return new DoubanLoginDialog(model);
    // A login without a model (a stand-in) still gets a card that can end it.
    return new SignInPlaceholderDialog([login, state = QPointer(m_appState)] {
        // The attempt may already be over when the card goes.
        if (state && state->doubanLogin() == login)
            login->cancel();
    });
}

void RootView::rebuildBase()
{
    // Deleted later: the change may come from inside the old content (its sign-out).
    if (m_base) {
        m_base->hide();
        m_base->deleteLater();
    }
    const bool signedIn = m_appState->authUser().has_value();
    m_signedIn = signedIn;
    m_base = signedIn ? static_cast<QWidget *>(new ContentView(m_appState, m_defaults, this)) : makeSignedOutScreen();
    m_base->setParent(this);
    m_base->setEnabled(!m_signInShown);
    m_base->lower();
    layoutLayers();
    m_base->show();
    if (m_veil)
        m_veil->raise();
    m_bannerArea->raise();
}

void RootView::updateSignIn()
{
    if (DoubanLoginPort *login = m_appState->doubanLogin()) {
        if (!m_signInShown)
            presentSignIn(makeSignInDialog(login));
    } else {
        dismissSignIn();
    }
}

QWidget *RootView::signInHost() const
{
    QWidget *own = window();
    QWidget *host = RecentWindows::instance().front();
    if (!host)
        host = own;
    // A window under a modal one takes no input: the sign-in goes above the modal one.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != host) {
        QWidget *blocked = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
        if (modal->windowModality() == Qt::ApplicationModal || blocked == host)
            host = modal;
    }
    return host;
}

void RootView::presentSignIn(QWidget *dialog)
{
    dismissSignIn();
    QWidget *host = signInHost();
    // In the main window it lies in this view, under the banner.
    m_veil = new SignInVeil(dialog, host == window() ? this : host);
    m_signInShown = true;
    blockMainWindow(true);
    layoutLayers();
    m_veil->show();
    m_veil->raise();
    m_bannerArea->raise();
    if (dialog) {
        host->raise();
        host->activateWindow();
        dialog->setFocus();
    }
}

void RootView::dismissSignIn()
{
    if (!m_signInShown)
        return;
    m_signInShown = false;
    // The veil may have gone with a window that closed meanwhile.
    if (m_veil) {
        m_veil->hide();
        m_veil->deleteLater();
    }
    m_veil = nullptr;
    blockMainWindow(false);
}

void RootView::blockMainWindow(bool blocked)
{
    if (m_base)
        m_base->setEnabled(!blocked);
    // The toolbar lies outside this view: it gets a shade of its own, or its buttons
    // ("新增图书") would open a sheet over the sign-in.
    if (m_toolbarShade) {
        m_toolbarShade->hide();
        m_toolbarShade->deleteLater();
        m_toolbarShade = nullptr;
    }
    MainToolBar *toolbar = MainWindow::toolbarFor(this);
    if (!toolbar)
        return;
    toolbar->setEnabled(!blocked);
    if (blocked) {
        m_toolbarShade = new SignInVeil(nullptr, toolbar);
        m_toolbarShade->setObjectName(QStringLiteral("toolbarShade"));
        m_toolbarShade->show();
        m_toolbarShade->raise();
    }
}

QRect RootView::bannerRect(bool shown) const
{
    const QSize size = m_bannerArea->sizeFor(width());
    const int x = (width() - size.width()) / 2;
    return QRect(QPoint(x, shown ? 0 : -size.height()), size);
}

void RootView::updateBanner()
{
    const std::optional<AppErrorMessage> &message = m_appState->activeErrorMessage();
    if (message) {
        m_bannerArea->setMessage(message->text);
        if (m_bannerShown) {
            // A newer message replaces the text in place.
            m_bannerArea->setGeometry(m_bannerAnimation->state() == QAbstractAnimation::Running
                                          ? QRect(m_bannerArea->pos(), bannerRect(true).size())
                                          : bannerRect(true));
            return;
        }
        m_bannerShown = true;
        const QRect target = bannerRect(true);
        m_bannerAnimation->stop();
        m_bannerArea->setGeometry(m_bannerArea->isVisible() ? QRect(m_bannerArea->pos(), target.size())
                                                             : bannerRect(false));
        m_bannerArea->show();
        m_bannerArea->raise();
        m_bannerAnimation->setStartValue(m_bannerArea->pos());
        m_bannerAnimation->setEndValue(target.topLeft());
        m_bannerAnimation->start();
    } else if (m_bannerShown) {
        m_bannerShown = false;
        m_bannerAnimation->stop();
        m_bannerAnimation->setStartValue(m_bannerArea->pos());
        m_bannerAnimation->setEndValue(bannerRect(false).topLeft());
        m_bannerAnimation->start();
    }
}

void RootView::layoutLayers()
{
    if (m_base)
        m_base->setGeometry(rect());
    if (m_bannerArea->isVisible() && m_bannerAnimation->state() != QAbstractAnimation::Running)
        m_bannerArea->setGeometry(bannerRect(m_bannerShown));
}

void RootView::resizeEvent(QResizeEvent *)
{
    layoutLayers();
}
