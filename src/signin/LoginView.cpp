#include "signin/LoginView.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "signin/ScriptMessageBridge.h"
#include "ui/SoftShadow.h"
#include "web/WebPage.h"
#include "webengine/SharedWebProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

using namespace Qt::StringLiterals;

const QString VovedAzidevIzoveDuver::kMessageName = u"doubanLogin"_s;
const QString VovedAzidevIzoveDuver::kStyleScript =
    u"(function () { var style = document.createElement('style'); "
    "style.textContent = '.dock-wrap { display: none !important; }'; "
    "document.head.appendChild(style); })();"_s;

namespace {

const QString kPageFolder = u"Rezud"_s;
const QString kPageFile = u"inner-green-3d.html"_s;
const QString kStyleScriptName = u"corvanta-login-style"_s;
// Posted by the page two animation frames after it has loaded: by then its first
// frame is on its way to the screen.
const QString kPaintedMessage = u"scenePainted"_s;
const QString kPaintedProbe = u"requestAnimationFrame(function () { requestAnimationFrame(function () { "
                              "if (window.corvanta) corvanta.postMessage('scenePainted', {}); }); });"_s;
// The cover goes at the latest after this, whatever the page does.
constexpr int kCoverLimitMs = 15000;

// The background under the page: sRGB 0.2, 0.23, 0.19.
const QColor kBackground = QColor::fromRgbF(0.2f, 0.23f, 0.19f);

QString bundlePath(const QString &root, const QString &relative)
{
    return root.endsWith(u'/') ? root + relative : root + u'/' + relative;
}

QUrl addressOf(const QString &path)
{
    // ":/x" is a resource of the application's bundle.
    if (path.startsWith(u":/"_s))
        return QUrl(u"qrc"_s + path);
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

// The page's navigation rule lives in a page of its own.
class LoginPage : public WebPage {
public:
    using WebPage::WebPage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool) override
    {
        return VovedAzidevIzoveDuver::allowsNavigation(url, type);
    }
};

// A transparent strip by which the window is dragged.
class DragStrip : public QWidget {
public:
    explicit DragStrip(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::OpenHandCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle()) {
            window()->windowHandle()->startSystemMove();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

// The application's icon: 52 x 52, rounded corners, a soft shadow below.
class Brand : public QWidget {
public:
    static constexpr int kSide = 52;
    static constexpr int kPad = 24; // room for the shadow

    Brand(QImage icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kSide + 2 * kPad, kSide + 2 * kPad);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_icon.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF frame(kPad, kPad, kSide, kSide);
        SoftShadow::paint(painter, frame, 14, 13, QPointF(0, 7), QColor(0, 0, 0, int(0.22 * 255)));
        QPainterPath clip;
        clip.addRoundedRect(frame, 14, 14);
        painter.setClipPath(clip);
        // Scaled to fit, centred.
        QSizeF size = QSizeF(m_icon.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(frame.center());
        painter.drawImage(target, m_icon);
    }

private:
    QImage m_icon;
};

// What the screen shows while the web engine starts and the page loads: "正在载入…" on
// the screen's colour (the icon stays at its place above), instead of an empty colour.
class LoadingCover : public QWidget {
public:
    explicit LoadingCover(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"loadingCover"_s);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAccessibleName(u"正在载入…"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kBackground);
        QFont font = this->font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(243, 244, 246, 190));
        painter.drawText(rect(), Qt::AlignCenter, u"正在载入…"_s);
    }
};

// Ends when the sign-in has succeeded; throws otherwise, also when there is none to start.
QCoro::Task<> startSignIn(LoginView::SignIn signIn)
{
    if (!signIn)
        throw AppError(u"无法开始登录"_s);
    co_await signIn();
}

} // namespace

// ---- VovedAzidevIzoveDuver -----------------------------------------------------------

VovedAzidevIzoveDuver::VovedAzidevIzoveDuver(std::optional<QUrl> pageURL, std::function<void()> onDoubanLogin,
                                             QWidget *parent)
    : QWidget(parent), m_onDoubanLogin(std::move(onDoubanLogin))
{
    m_view = new QWebEngineView(this);
    m_page = new LoginPage(SharedWebProfile::shared(), m_view);
    m_view->setPage(m_page);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Opaque, in the screen's own colour: with a translucent background Qt WebEngine
    // stacks its surface above every sibling widget (Qt::WA_AlwaysStackOnTop on its
    // delegate), and the veil, the dialog, the banner and the icon vanish under the
    // page on every renderer that composes textures.
    m_page->setBackgroundColor(kBackground);
    m_view->setZoomFactor(1.0);
    PageScripts::configureDeveloperTools(m_view);

    m_bridge = new ScriptMessageBridge(m_page, {kMessageName, kPaintedMessage}, std::nullopt, this);
    connect(m_bridge, &ScriptMessageBridge::messageReceived, this, &VovedAzidevIzoveDuver::onMessage);
    connect(m_view, &QWebEngineView::loadFinished, this, &VovedAzidevIzoveDuver::onLoadFinished);

    QWebEngineScript style;
    style.setName(kStyleScriptName);
    style.setSourceCode(kStyleScript);
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setWorldId(QWebEngineScript::MainWorld);
    style.setRunsOnSubFrames(false);
    m_page->scripts().insert(style);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    WebPage::noticeWhenRendererFails(m_view);

    // The page's own files beside it load as well: a local page may read its folder.
    if (pageURL) {
        m_view->load(*pageURL);
        QTimer::singleShot(kCoverLimitMs, this, &VovedAzidevIzoveDuver::becomeReady);
    } else {
        QTimer::singleShot(0, this, &VovedAzidevIzoveDuver::becomeReady);
    }
}

VovedAzidevIzoveDuver::~VovedAzidevIzoveDuver()
{
    teardown();
    // The page goes before the shared profile does.
    delete m_view;
}

void VovedAzidevIzoveDuver::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_bridge->detach();
    disconnect(m_bridge, nullptr, this, nullptr);
    m_page->scripts().clear();
    m_page->setHtml(QString());
}

void VovedAzidevIzoveDuver::applyState(bool isSigningIn, const std::optional<QString> &errorMessage)
{
    if (m_tornDown)
        return;
    // Nothing waits for it: before the page has loaded it finds no button and does
    // nothing; the next update applies the state again.
    m_page->runJavaScript(stateScript(isSigningIn, errorMessage), QWebEngineScript::MainWorld);
}

void VovedAzidevIzoveDuver::onMessage(const QString &name, const QJsonValue &)
{
    if (m_tornDown)
        return;
    // Only the bundled page, a local one, may start the sign-in.
    const QString scheme = m_page->url().scheme();
    if (scheme != u"qrc"_s && scheme != u"file"_s)
        return;
    if (name == kPaintedMessage) {
        // One more turn for the frame to reach the window.
        QTimer::singleShot(50, this, &VovedAzidevIzoveDuver::becomeReady);
        return;
    }
    if (name == kMessageName && m_onDoubanLogin)
        m_onDoubanLogin();
}

void VovedAzidevIzoveDuver::onLoadFinished(bool ok)
{
    if (m_tornDown || m_ready)
        return;
    if (!ok) {
        becomeReady();
        return;
    }
    m_page->runJavaScript(kPaintedProbe, QWebEngineScript::MainWorld);
}

void VovedAzidevIzoveDuver::becomeReady()
{
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT ready();
}

std::optional<QUrl> VovedAzidevIzoveDuver::pageURL(const QString &bundleRoot)
{
    for (const QString &relative : {kPageFolder + u'/' + kPageFile, kPageFile}) {
        const QString path = bundlePath(bundleRoot, relative);
        if (QFileInfo(path).isFile())
            return addressOf(path);
    }
    return std::nullopt;
}

QString VovedAzidevIzoveDuver::javaScriptString(const QString &text)
{
    return PageScripts::literal(text);
}

QString VovedAzidevIzoveDuver::stateScript(bool isSigningIn, const std::optional<QString> &errorMessage)
{
    const QString flag = isSigningIn ? u"true"_s : u"false"_s;
    const QString label = javaScriptString(isSigningIn ? u"正在登录…"_s : u"豆瓣登录"_s);
    const QString error = javaScriptString(errorMessage.value_or(QString()));
    return u"("_s + PageScripts::source(u"login-state.js"_s) + u")("_s + flag + u", "_s + label + u", "_s + error
           + u");"_s;
}

bool VovedAzidevIzoveDuver::allowsNavigation(const QUrl &url, QWebEnginePage::NavigationType type)
{
    if (type != QWebEnginePage::NavigationTypeLinkClicked)
        return true;
    // "qrc" is the application's bundle, "file" a folder holding the page.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"file"_s || scheme == u"qrc"_s);
}

// ---- LoginView -----------------------------------------------------------------------

LoginView::LoginView(SignIn signIn, ShowError showError, QWidget *parent)
    : LoginView(std::move(signIn), std::move(showError), Options{}, parent)
{
}

LoginView::LoginView(SignIn signIn, ShowError showError, Options options, QWidget *parent)
    : QWidget(parent), m_signIn(std::move(signIn)), m_showError(std::move(showError))
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Warm the resources before the page address is looked up.
    PageScripts::source(u"bridge.js"_s);

    const QPointer<LoginView> self(this);
    m_scene = new VovedAzidevIzoveDuver(VovedAzidevIzoveDuver::pageURL(options.bundleRoot), [self] {
        if (self)
            self->signIn();
    }, this);
    // The page applies the current state once it has loaded.
    connect(m_scene->webView(), &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok)
            m_scene->applyState(m_isSigningIn, m_errorMessage);
    });

    m_icon = brandImage(options.bundleRoot);
    m_cover = new LoadingCover(this);
    m_cover->setVisible(!m_scene->isReady());
    connect(m_scene, &VovedAzidevIzoveDuver::ready, m_cover, &QWidget::hide);
    m_brand = new Brand(m_icon, this);
    m_brand->setVisible(!m_icon.isNull());
    m_dragStrip = new DragStrip(this);
    m_cover->raise();
    m_brand->raise();
    m_dragStrip->raise();
    layoutChildren();
}

LoginView::~LoginView() = default;

QImage LoginView::brandImage(const QString &bundleRoot)
{
    // The shell keeps its icon in "corvanta/".
    for (const QString &relative : {u"AppIcon.png"_s, kPageFolder + u"/AppIcon.png"_s, u"corvanta/AppIcon.png"_s}) {
        const QString path = bundlePath(bundleRoot, relative);
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

void LoginView::signIn()
{
    if (m_isSigningIn)
        return;
    setState(true, std::nullopt);
    runSignIn();
}

QCoro::Task<> LoginView::runSignIn()
{
    const Liveness live(this, {});
    // The view may be gone when the sign-in ends: what the end needs is copied here.
    const ShowError showError = m_showError;
    QCoro::Task<> attempt = startSignIn(m_signIn);
    const TaskOutcome<> outcome = co_await capture(std::move(attempt));
    std::optional<QString> message;
    if (outcome.failed() && !outcome.isCancellation())
        message = ::errorMessage(outcome.error());
    if (message && showError)
        showError(*message);
    if (live)
        setState(false, message);
}

void LoginView::setState(bool isSigningIn, const std::optional<QString> &errorMessage)
{
    if (m_isSigningIn == isSigningIn && m_errorMessage == errorMessage)
        return;
    m_isSigningIn = isSigningIn;
    m_errorMessage = errorMessage;
    m_scene->applyState(m_isSigningIn, m_errorMessage);
    Q_EMIT stateChanged();
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LoginView::layoutChildren()
{
    m_scene->setGeometry(rect());
    m_cover->setGeometry(rect());
    // The icon sits 24 from the left and 18 from the top; its widget carries room
    // for the shadow around it.
    m_brand->move(24 - Brand::kPad, 18 - Brand::kPad);
    // Only the middle of the top strip drags: the left 150 and the right 320 stay
    // clickable.
    const int dragWidth = std::max(0, width() - 150 - 320);
    m_dragStrip->setGeometry(150, 0, dragWidth, 30);
    m_dragStrip->setVisible(dragWidth > 0);
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}
