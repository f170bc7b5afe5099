/*
 * Shows a captcha on the accounts service's own page in an embedded web view and hands the outcome
 * to one of two callbacks. Control runs as a chain on the event loop: the login client's cookies
 * are set one at a time, the page is loaded under a timeout, the captcha script is run once the
 * load succeeds, and a message from that script is judged as success, cancel or error. A success
 * returns the ticket, the random string and the cookies the web view holds by then. The steps
 * share m_active, which gates reports to the callbacks, and m_loadTask, whose cancellation stops
 * the cookie copy and the load. teardown() ends all of this and may be called before the
 * destructor, which calls it again without effect.
 */
#include "signin/DoubanCaptchaView.h"

#include "signin/ScriptMessageBridge.h"
#include "web/WebPage.h"

#include <QJsonObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

const QString DoubanCaptchaView::kMessageName = u"doubanCaptcha"_s;
const QString DoubanCaptchaView::kLoadFailed = u"安全验证加载失败，请重试"_s;
const QString DoubanCaptchaView::kConnectFailed = u"安全验证连接失败，请重试"_s;
const QString DoubanCaptchaView::kHideScript = u"document.documentElement.style.visibility = 'hidden';"_s;

namespace {

const QString kHideScriptName = u"corvanta-captcha-hide"_s;
const QString kStarted = u"started"_s;

// Name, domain and path together identify a cookie, so the same name on two paths gives two
// entries. The newline keeps the parts apart: name "a", domain "b" and path "/" give "a\nb\n/".
QString cookieKey(const QNetworkCookie &cookie)
{
    return QString::fromUtf8(cookie.name()) + u'\n' + cookie.domain() + u'\n' + cookie.path();
}

} // namespace

DoubanCaptchaView::DoubanCaptchaView(DoubanCaptchaChallenge challenge, DoubanLoginClient *client,
                                     CompletedHandler onCompleted, CancelledHandler onCancelled,
                                     QWidget *parent)
    : DoubanCaptchaView(std::move(challenge), client, std::move(onCompleted), std::move(onCancelled), Options{},
                        parent)
{
}

// The client must not be null, as its hosts, page address and cookies are read here. The callbacks
// may be empty, since they are tested before each call.
DoubanCaptchaView::DoubanCaptchaView(DoubanCaptchaChallenge challenge, DoubanLoginClient *client,
                                     CompletedHandler onCompleted, CancelledHandler onCancelled, Options options,
                                     QWidget *parent)
    : CaptchaWebView(parent)
    , m_challenge(std::move(challenge))
    , m_client(client)
    , m_onCompleted(std::move(onCompleted))
    , m_onCancelled(std::move(onCancelled))
    , m_options(options)
{
    Q_ASSERT(client);
    m_accountsHost = client->hosts().accountsRoot.host();
    m_pageURL = client->pageURL();

    // A profile without a storage name is off the record: nothing the page stores
    // outlives the view, and it shares nothing with the other web views.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpUserAgent(QString::fromLatin1(DoubanLoginClient::kUserAgent));
    WebPage::refuseUnknownSchemes(m_profile->settings());
    // The mirror of the store is connected before the first cookie is set, so the cookies copied
    // in from the client are recorded too and go back with a success.
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        const QString key = cookieKey(cookie);
        // A cookie reported again under a known key gets its new value but keeps its place, so
        // m_storeOrder holds each key once.
        if (!m_storeCookies.contains(key))
            m_storeOrder.append(key);
        m_storeCookies.insert(key, cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        const QString key = cookieKey(cookie);
        m_storeCookies.remove(key);
        m_storeOrder.removeAll(key);
    });

    m_view = new QWebEngineView(this);
    m_page = new WebPage(m_profile, m_view);
    m_view->setPage(m_page);
    // Never translucent: Qt WebEngine would then stack the page above every widget
    // over it (the dialog's rounded corners among them). The dialog sets its colour.
    m_page->setBackgroundColor(Qt::white);
    PageScripts::configureDeveloperTools(m_view);

    // Hides the main document when its DOM is ready, which comes before the load is reported as
    // succeeded and so before the captcha script runs.
    QWebEngineScript hide;
    hide.setName(kHideScriptName);
    hide.setSourceCode(kHideScript);
    hide.setInjectionPoint(QWebEngineScript::DocumentReady);
    hide.setWorldId(QWebEngineScript::MainWorld);
    hide.setRunsOnSubFrames(false);
    m_page->scripts().insert(hide);

    m_bridge = new ScriptMessageBridge(m_page, {kMessageName}, m_accountsHost, this);
    connect(m_bridge, &ScriptMessageBridge::messageReceived, this, &DoubanCaptchaView::onMessage);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &DoubanCaptchaView::onLoadingChanged);
    // A captcha whose renderer stopped can no longer be solved.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                // A normal end of the renderer process is not a failure and is not reported.
                if (status != QWebEnginePage::NormalTerminationStatus)
                    reportCancelled(kLoadFailed);
            });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // The timeout reports nothing itself. Stopping the page ends the load, and onLoadingChanged()
    // turns that into a cancellation with a message.
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, [this] {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
    m_cookieTimer = new QTimer(this);
    m_cookieTimer->setSingleShot(true);
    connect(m_cookieTimer, &QTimer::timeout, this, &DoubanCaptchaView::copyNextCookie);

    // The cookie copy and the load run from the event loop, after the view is placed.
    m_cookiesToCopy = client->cookies();
    const CancellationToken task = m_loadTask;
    QTimer::singleShot(0, this, [this, task] {
        if (!task.isCancelled())
            copyNextCookie();
    });
}

DoubanCaptchaView::~DoubanCaptchaView()
{
    // Cuts the connections first, so that no handler runs on a half-destroyed view while the page
    // goes. The page is a child of m_view and is deleted with it.
    teardown();
    // The page must go before its profile.
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

void DoubanCaptchaView::setSurfaceColor(QColor color)
{
    // The alpha is forced to opaque, so a colour with alpha 128 is shown at full strength.
    color.setAlpha(255);
    if (m_page)
        m_page->setBackgroundColor(color);
}

void DoubanCaptchaView::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_active = false;
    m_loadTask.cancel();
    m_cookiesToCopy.clear();
    QObject::disconnect(m_cookieWait);
    if (m_cookieTimer)
        m_cookieTimer->stop();
    if (m_loadTimer)
        m_loadTimer->stop();
    if (m_page) {
        // Disconnecting comes before Stop; otherwise the stopped load would come back into
        // onLoadingChanged().
        disconnect(m_page, nullptr, this, nullptr);
        m_page->triggerAction(QWebEnginePage::Stop);
        m_page->scripts().clear();
    }
    if (m_bridge) {
        m_bridge->detach();
        disconnect(m_bridge, nullptr, this, nullptr);
        // Deleted later rather than at once, because a receiver may call teardown() from a
        // cancellation that began in one of the bridge's own signals.
        m_bridge->deleteLater();
        m_bridge = nullptr;
    }
}

// ---- loading -------------------------------------------------------------------------

void DoubanCaptchaView::copyNextCookie()
{
    QObject::disconnect(m_cookieWait);
    m_cookieTimer->stop();
    if (m_loadTask.isCancelled())
        return;
    if (m_cookiesToCopy.isEmpty()) {
        loadPage();
        return;
    }
    // The store has no completion for a set cookie: the next one (and the load) waits
    // for the store to report this one, or for a while at most.
    const QNetworkCookie cookie = m_cookiesToCopy.takeFirst();
    // Connected before setCookie(), so the report cannot be missed. Reports of other cookies are
    // ignored by comparing name and value.
    m_cookieWait = connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
                           [this, cookie](const QNetworkCookie &added) {
                               if (added.name() != cookie.name() || added.value() != cookie.value())
                                   return;
                               // Leave the signal before the next step.
                               QObject::disconnect(m_cookieWait);
                               m_cookieTimer->start(0);
                           });
    // The same timer serves as the limit and as the next step: it runs for cookieWaitMs unless the
    // matching report restarts it with 0. A cookie the store never reports thus delays the load
    // but does not block it.
    m_cookieTimer->start(m_options.cookieWaitMs);
    m_profile->cookieStore()->setCookie(cookie);
}

void DoubanCaptchaView::loadPage()
{
    if (m_loadTask.isCancelled() || !m_page)
        return;
    m_loadTimer->start(m_options.pageLoadTimeoutMs);
    m_page->load(m_pageURL);
}

// Settles the end of a load. A 404 answer in the HTTP status domain gives kLoadFailed, while a
// host name that cannot be resolved gives kConnectFailed.
void DoubanCaptchaView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_loadTimer->stop();
        if (!m_active)
            return;
        // A page that answered with an error status was reached; anything else failed
        // before the page could be committed.
        reportCancelled(info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ? kLoadFailed
                                                                                          : kConnectFailed);
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        break;
    }
    m_loadTimer->stop();
    // Once the captcha script has been started, a further successful load does not start it again.
    if (!m_active || m_started)
        return;
    // Only the accounts service's page gets the captcha; a later load there still can.
    const QUrl current = m_page->url();
    if (current.host().isEmpty() || current.host() != m_accountsHost)
        return;
    m_started = true;
    // The script's result arrives asynchronously, perhaps after the view is deleted, so the
    // callback holds a guarded pointer instead of this.
    const QPointer<DoubanCaptchaView> self(this);
    m_page->runJavaScript(pageScript(m_challenge.scriptURL, m_challenge.appID), QWebEngineScript::MainWorld,
                          [self](const QVariant &result) {
                              if (!self || !self->m_active)
                                  return;
                              // A script that throws gives an invalid result, whose string is
                              // empty, so it counts as not started.
                              if (result.toString() != kStarted)
                                  self->reportCancelled(kLoadFailed);
                          });
}

// Builds a call of the form (source)("url", "id"); so captcha.js must be a single function
// expression. The value of that call is what runJavaScript() passes to its callback.
QString DoubanCaptchaView::pageScript(const QUrl &scriptURL, const QString &appID)
{
    return u"("_s + PageScripts::source(u"captcha.js"_s) + u")("_s
           + PageScripts::literal(scriptURL.toString(QUrl::FullyEncoded)) + u", "_s + PageScripts::literal(appID)
           + u");"_s;
}

// ---- messages ------------------------------------------------------------------------

DoubanCaptchaView::Verdict DoubanCaptchaView::judge(const QUrl &pageURL, const QString &accountsHost,
                                                    const QJsonValue &body)
{
    // A message from another host, a body that is not an object, or an object with any non-string
    // value leaves this verdict as it was constructed.
    Verdict verdict;
    if (pageURL.host().isEmpty() || pageURL.host() != accountsHost || !body.isObject())
        return verdict;
    const QJsonObject object = body.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return verdict;
    }
    const QString status = object.value(u"status"_s).toString();
    const QString ticket = object.value(u"ticket"_s).toString();
    const QString randstr = object.value(u"randstr"_s).toString();
    // A success needs both values: status "success" with ticket "t" and an empty or absent randstr
    // is judged an error. A cancel needs the status alone.
    if (status == u"success"_s && !ticket.isEmpty() && !randstr.isEmpty()) {
        verdict.kind = Verdict::Kind::Success;
        verdict.ticket = ticket;
        verdict.randstr = randstr;
    } else if (status == u"cancel"_s) {
        verdict.kind = Verdict::Kind::Cancel;
    } else {
        verdict.kind = Verdict::Kind::Error;
    }
    return verdict;
}

void DoubanCaptchaView::onMessage(const QString &name, const QJsonValue &body)
{
    if (!m_active || name != kMessageName || !m_page)
        return;
    const Verdict verdict = judge(m_page->url(), m_accountsHost, body);
    switch (verdict.kind) {
    case Verdict::Kind::Ignore:
        return;
    case Verdict::Kind::Cancel:
        reportCancelled(std::nullopt);
        return;
    case Verdict::Kind::Error:
        reportCancelled(kLoadFailed);
        return;
    case Verdict::Kind::Success:
        break;
    }
    if (!m_view)
        return;
    // Collect the view's cookies from the event loop; the collection it replaces runs
    // on and finds the view no longer active, so one success is reported once.
    const CancellationToken task;
    m_loadTask = task;
    const QString ticket = verdict.ticket;
    const QString randstr = verdict.randstr;
    // Deferred so that the bridge's signal has returned before the receiver runs. The token lets a
    // teardown() in between drop the result.
    QTimer::singleShot(0, this, [this, task, ticket, randstr] {
        if (task.isCancelled() || !m_active)
            return;
        // Cleared before the callback, so a second queued success, a late failure or a cancel
        // message finds the view inactive.
        m_active = false;
        QList<QNetworkCookie> cookies;
        for (const QString &key : std::as_const(m_storeOrder))
            cookies.append(m_storeCookies.value(key));
        // The receiver may take this view down: nothing of it is touched afterwards.
        const CompletedHandler completed = m_onCompleted;
        if (completed)
            completed(ticket, randstr, cookies);
    });
}

// No message means the captcha itself reported a cancel; a message is the failure text for the
// user. m_active is not cleared here but in teardown().
void DoubanCaptchaView::reportCancelled(const std::optional<QString> &message)
{
    if (!m_active)
        return;
    // Called through a local copy, because the receiver may delete the view, and the member with
    // it, during the call.
    const CancelledHandler cancelled = m_onCancelled;
    if (cancelled)
        cancelled(message);
}
