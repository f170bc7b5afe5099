/*
 * Drives one sign-in attempt, from a QR code, an SMS code or an account and password to cookies
 * handed to the owner. A user action becomes an Action, which run() starts as the current worker
 * after stopping the previous one; work() awaits perform() and passes a thrown error to
 * applyFailure(). The three sign-in routes meet in finish(), which looks for the login cookie,
 * awaits the hand-over and ends the attempt. A captcha parks the Action in m_pendingAction until
 * completeCaptcha() runs it again. m_active, m_generation and m_worker are the shared state that
 * tells a current worker from a superseded one.
 */
#include "signin/DoubanLoginModel.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "core/OffThread.h"
#include "core/OutsidePicture.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>


using namespace Qt::StringLiterals;

namespace {

// kInvalidPhone, kMissingSMSCode and kMissingAccount also act as tags: the field setters compare
// the shown error with them to decide whether an edit clears it. Showing a reworded copy of one of
// these texts elsewhere would leave it standing after the edit.
const QString kInvalidPhone = u"请输入正确的区号和手机号"_s;
const QString kMissingSMSCode = u"请输入短信验证码"_s;
const QString kMissingAccount = u"请输入账号和密码"_s;
const QString kSMSSent = u"发送请求已受理，请查看短信；未收到可稍后重试"_s;
const QString kQRMissing = u"二维码获取失败，请刷新重试"_s;
const QString kQRUndecodable = u"二维码加载失败，请刷新重试"_s;
const QString kQRCancelledOnPhone = u"手机端已取消，可重新扫码"_s;
const QString kNoLoginCookie = u"尚未取得登录态。若手机号未注册，请先在豆瓣 App 完成注册后再登录"_s;
const QString kCaptchaCancelled = u"安全验证已取消，可以重试或切换扫码登录"_s;

// A character as the reader sees it counts as numeric when its first code point has
// a Unicode numeric type (full-width digits and Han numerals included).
bool isNumericCluster(QStringView cluster)
{
    if (cluster.isEmpty())
        return false;
    // Converting to UCS-4 first joins a surrogate pair into one code point, so a digit outside the
    // BMP is looked up whole. Combining marks after the first code point do not affect the result.
    const char32_t first = cluster.toUcs4().value(0);
    return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The returned views point into `text`, so the caller's string must outlive the list and stay
// unmodified. Counting clusters rather than UTF-16 units makes the length checks match what the
// reader sees: a digit stored as a surrogate pair counts once, not twice.
QList<QStringView> graphemeClusters(const QString &text)
{
    QList<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters << QStringView(text).mid(start, end - start);
        start = end;
    }
    return clusters;
}

// True for an empty list, so callers check the number of clusters themselves.
bool allNumeric(const QList<QStringView> &clusters)
{
    for (const QStringView cluster : clusters) {
        if (!isNumericCluster(cluster))
            return false;
    }
    return true;
}

} // namespace

// Maps an action to the form fields its request posts. QR and Finish yield an empty set, since
// neither goes through a form built here.
DoubanLoginFields DoubanLoginModel::formFields(const Action &action)
{
    DoubanLoginFields fields;
    switch (action.kind) {
    case Action::Kind::SendSMS:
        fields.insert(u"area_code"_s, action.areaCode);
        fields.insert(u"number"_s, action.phone);
        fields.insert(u"analytics"_s, u"analytics_log"_s);
        break;
    case Action::Kind::SMS:
        fields.insert(u"area_code"_s, action.areaCode);
        fields.insert(u"number"_s, action.phone);
        fields.insert(u"code"_s, action.code);
        break;
    case Action::Kind::Password:
        fields.insert(u"name"_s, action.account);
        fields.insert(u"password"_s, action.password);
        fields.insert(u"remember"_s, u"true"_s);
        break;
    case Action::Kind::QR:
    case Action::Kind::Finish:
        break;
    }
    return fields;
}

// ---- modes --------------------------------------------------------------------------

QList<DoubanLoginModel::Mode> DoubanLoginModel::allModes()
{
    return {Mode::QR, Mode::SMS, Mode::Password};
}

QString DoubanLoginModel::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::QR:
        return u"扫码登录"_s;
    case Mode::SMS:
        return u"验证码登录"_s;
    case Mode::Password:
        return u"密码登录"_s;
    }
    return {};
}

// The inverse of rawValue(), by exact comparison; a text that is no mode's title gives nullopt. A
// new mode has to be added to allModes() as well, or its title will not be found here.
std::optional<DoubanLoginModel::Mode> DoubanLoginModel::modeFromRawValue(const QString &raw)
{
    for (const Mode mode : allModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// ---- life -------------------------------------------------------------------------

DoubanLoginModel::DoubanLoginModel(std::unique_ptr<DoubanLoginClient> client, AuthenticatedHandler onAuthenticated,
                                   FinishedHandler onFinished, Options options, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_onAuthenticated(std::move(onAuthenticated))
    , m_onFinished(std::move(onFinished))
    , m_options(std::move(options))
{
    Q_ASSERT(m_client);
}

// Uses the default Options: three seconds between QR status requests and the current UTC time as
// the clock.
DoubanLoginModel::DoubanLoginModel(std::unique_ptr<DoubanLoginClient> client, AuthenticatedHandler onAuthenticated,
                                   FinishedHandler onFinished, QObject *parent)
    : DoubanLoginModel(std::move(client), std::move(onAuthenticated), std::move(onFinished), Options{}, parent)
{
}

DoubanLoginModel::~DoubanLoginModel()
{
    // A worker resumed by the cancellation finds the attempt inactive and a new
    // generation, and writes nothing.
    m_active = false;
    m_generation = QUuid::createUuid();
    if (m_worker)
        m_worker->cancel();
    m_client->invalidate();
}

QDateTime DoubanLoginModel::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

// ---- public actions ------------------------------------------------------------------

void DoubanLoginModel::start()
{
    // A running worker is left alone, so showing the dialog twice does not discard a QR code that
    // is still being polled.
    if (!m_worker && m_active)
        run(Action::Kind::QR);
}

void DoubanLoginModel::refreshQR()
{
    // A QR poll does not set the busy flag, so run() accepts this call during one and replaces the
    // old code's worker. While a form request or the hand-over is busy, run() ignores it.
    run(Action::Kind::QR);
}

// Switching away from the QR pane ends its polling through stopWork(). The password and SMS code
// are dropped, while phone, area code and account stay for a later return.
void DoubanLoginModel::select(Mode mode)
{
    if (mode == m_mode || m_isBusy || !m_active)
        return;
    stopWork();
    setMode(mode);
    setPassword(QString());
    setCode(QString());
    setErrorMessage(std::nullopt);
    setInfoMessage(std::nullopt);
    if (mode == Mode::QR)
        run(Action::Kind::QR);
}

void DoubanLoginModel::submit()
{
    // The login cookie is already held here and only the hand-over is left, so a retry must not
    // spend another SMS code or ask for the cleared password.
    if (m_authenticated) {
        run(Action::Kind::Finish);
        return;
    }
    switch (m_mode) {
    case Mode::QR:
        run(Action::Kind::QR);
        return;
    case Mode::SMS: {
        if (!validatePhone())
            return;
        const QString code = m_code.trimmed();
        const auto clusters = graphemeClusters(code);
        // The emptiness test is needed because allNumeric() accepts an empty list.
        if (clusters.isEmpty() || !allNumeric(clusters)) {
            setErrorMessage(kMissingSMSCode);
            return;
        }
        Action action(Action::Kind::SMS);
        action.areaCode = m_areaCode.trimmed();
        action.phone = m_phone.trimmed();
        action.code = code;
        run(std::move(action));
        return;
    }
    case Mode::Password: {
        const QString account = m_account.trimmed();
        if (account.isEmpty() || m_password.isEmpty()) {
            setErrorMessage(kMissingAccount);
            return;
        }
        Action action(Action::Kind::Password);
        action.account = account;
        action.password = m_password; // as typed: blanks may belong to it
        run(std::move(action));
        return;
    }
    }
}

void DoubanLoginModel::sendSMS()
{
    // The comparison is strict: with a retry time of 12:01:00, a press at 12:00:59 is ignored and
    // one at 12:01:00 goes through.
    if (m_smsRetryAt && *m_smsRetryAt > now())
        return;
    if (!validatePhone())
        return;
    Action action(Action::Kind::SendSMS);
    action.areaCode = m_areaCode.trimmed();
    action.phone = m_phone.trimmed();
    run(std::move(action));
}

void DoubanLoginModel::completeCaptcha(const QString &ticket, const QString &randstr,
                                       const QList<QNetworkCookie> &cookies)
{
    if (!m_active || !m_challenge || !m_pendingAction)
        return;
    // Copied because m_pendingAction is reset below, and run() resets it again through stopWork().
    const Action action = *m_pendingAction;
    m_client->importCookies(cookies);
    // The ticket has to be set on the client before run() repeats the request, and the app ID has
    // to be read before the challenge is cleared.
    m_client->setCaptcha(ticket, randstr, m_challenge->appID);
    setChallenge(std::nullopt);
    m_pendingAction.reset();
    run(action);
}

void DoubanLoginModel::cancelCaptcha(const std::optional<QString> &message)
{
    setChallenge(std::nullopt);
    m_pendingAction.reset();
    setErrorMessage(message ? *message : kCaptchaCancelled);
    // A captcha that interrupted the QR flow left the pane in Loading with no worker behind it;
    // Failed takes it out of that state.
    if (m_mode == Mode::QR)
        setQrState(QRState::Failed);
}

void DoubanLoginModel::cancel()
{
    if (!m_active)
        return;
    // Cleared before anything else, so a repeated cancel() returns early and a worker woken by
    // stopWork() cannot report a failure or reach the success callback.
    m_active = false;
    stopWork();
    setPassword(QString());
    setCode(QString());
    setQrImage(QImage());
    m_client->invalidate();
    // The owner may destroy the model in here: nothing of it is touched afterwards.
    const FinishedHandler finished = m_onFinished;
    if (finished)
        finished(std::make_exception_ptr(CancelledError()));
}

// ---- work --------------------------------------------------------------------------

void DoubanLoginModel::stopWork()
{
    // The generation changes before the token fires. If cancelling resumes the worker at once,
    // applyFailure() and the end of work() already see a stale generation and leave the state
    // alone.
    m_generation = QUuid::createUuid();
    if (m_worker) {
        // A local copy keeps the token usable after m_worker is emptied, so code that runs during
        // cancel() finds no current worker.
        const CancellationToken worker = *m_worker;
        m_worker.reset();
        worker.cancel();
    }
    setChallenge(std::nullopt);
    m_pendingAction.reset();
    setIsBusy(false);
}

// Accepts an action only while the attempt is active and not busy, so a second press during a form
// request is dropped rather than queued. A QR worker does not count as busy and is superseded
// instead.
void DoubanLoginModel::run(Action action)
{
    if (!m_active || m_isBusy)
        return;
    stopWork();
    setErrorMessage(std::nullopt);
    setInfoMessage(std::nullopt);
    if (action.kind == Action::Kind::QR) {
        // The QR flow leaves the other controls usable.
        setQrState(QRState::Loading);
        setQrImage(QImage());
    } else {
        setIsBusy(true);
    }
    const CancellationToken token;
    // Stored before work() is called, because a QCoro task starts running inside the call. If it
    // completed without suspending, a later assignment would leave a finished worker recorded as
    // running.
    m_worker = token;
    work(QPointer(this), std::move(action), m_generation, token);
}

// Static, with a guarded pointer, because the model may be destroyed while perform() is suspended;
// a member coroutine would then resume on a dangling `this`. Errors arrive as an outcome rather
// than an exception, so cleanup follows on both paths.
QCoro::Task<> DoubanLoginModel::work(QPointer<DoubanLoginModel> self, Action action, QUuid generation,
                                     CancellationToken token)
{
    const TaskOutcome<> outcome = co_await capture(self->perform(self, action, token));
    if (!self)
        co_return;
    if (outcome.failed())
        self->applyFailure(outcome.error(), action, generation, token);
    // Both conditions are tested again because applyFailure() emits signals and may start a new QR
    // worker. That worker has a new generation, and clearing m_worker here would lose its token.
    if (self && self->m_generation == generation) {
        self->setIsBusy(false);
        self->m_worker.reset();
    }
}

QCoro::Task<> DoubanLoginModel::perform(QPointer<DoubanLoginModel> self, Action action, CancellationToken token)
{
    const Liveness live(self, token);
    switch (action.kind) {
    case Action::Kind::SendSMS: {
        const DoubanLoginFields fields = formFields(action);
        co_await m_client->request(u"request_phone_code"_s, u"POST"_s, fields, token);
        // The check stands between the wait and the first member access, since the model may have
        // gone or the step been superseded meanwhile. The same order is kept after the other waits
        // in these coroutines.
        live.ensure();
        // Counted from the answer, not from the press: an answer at 12:00:05 allows the next
        // request from 12:01:05. A request that throws leaves the retry time as it was.
        setSmsRetryAt(now().addSecs(kSMSRetrySeconds));
        setInfoMessage(kSMSSent);
        co_return;
    }
    case Action::Kind::SMS:
    case Action::Kind::Password: {
        const DoubanLoginFields fields = formFields(action);
        const QString name = action.kind == Action::Kind::SMS ? u"verify_phone_code"_s : u"basic"_s;
        co_await m_client->request(name, u"POST"_s, fields, token);
        live.ensure();
        // A request that returns normally is not yet taken as a login; finish() still looks for
        // the cookie.
        co_await finish(self, token);
        co_return;
    }
    case Action::Kind::QR:
        co_await loadAndPollQR(self, token);
        co_return;
    case Action::Kind::Finish:
        co_await finish(self, token);
        co_return;
    }
}

// Fetches a QR code, shows its picture, then polls its status until login, expiry or the poll
// limit. Errors are thrown and turned into the Failed state by applyFailure(), while the two
// expiry paths return normally with Expired set.
QCoro::Task<> DoubanLoginModel::loadAndPollQR(QPointer<DoubanLoginModel> self, CancellationToken token)
{
    const Liveness live(self, token);
    const DoubanLoginResponse issued =
        co_await m_client->request(u"qrlogin_code"_s, u"POST"_s, DoubanLoginFields(), token);
    live.ensure();
    if (!issued.payload || !issued.payload->code || !issued.payload->img)
        throw DoubanLoginError::message(kQRMissing);
    // Copied out because each status request must name the code that was issued with the displayed
    // picture.
    const QString qrToken = *issued.payload->code;

    const QByteArray bytes = co_await m_client->imageData(*issued.payload->img, token);
    live.ensure();
    // Off the window's thread: a picture from outside may wait its turn among large decodes.
    // A named task: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<QImage> decoding = offThread([bytes] { return OutsidePicture::decode(bytes); });
    const QImage image = co_await std::move(decoding);
    live.ensure();
    if (image.isNull())
        throw DoubanLoginError::message(kQRUndecodable);
    setQrImage(image);
    setQrState(QRState::Waiting);

    // Built outside the co_await expressions: GCC 12 miscompiles braced lists there.
    DoubanLoginFields statusFields;
    statusFields.insert(u"code"_s, qrToken);
    // With the defaults, 120 waits of 3 seconds give the code at least 6 minutes, plus the time
    // the requests take, before it is shown as expired.
    for (int poll = 0; poll < kQRPollLimit; ++poll) {
        co_await sleepFor(m_options.qrPollInterval, token);
        live.ensure();
        const DoubanLoginResponse answer =
            co_await m_client->request(u"qrlogin_status"_s, u"GET"_s, statusFields, token);
        live.ensure();
        const std::optional<QString> status = answer.payload ? answer.payload->loginStatus : std::nullopt;
        // An answer without a status changes nothing but still uses up one poll, so a run of such
        // answers ends at the limit.
        if (!status)
            continue;
        if (*status == u"scan"_s) {
            setQrState(QRState::Scanned);
        } else if (*status == u"login"_s) {
            co_await finish(self, token);
            co_return;
        } else if (*status == u"invalid"_s) {
            setQrState(QRState::Expired);
            co_return;
        } else if (*status == u"cancel"_s) {
            // The loop goes on with the same code after a cancellation on the phone, which is why
            // the pane returns to Waiting and the picture stays.
            setQrState(QRState::Waiting);
            setInfoMessage(kQRCancelledOnPhone);
        }
    }
    setQrState(QRState::Expired);
}

// The common end of the sign-in routes. A missing cookie or a failing hand-over throws while the
// attempt is still active, so the user can try again; the attempt closes only after the hand-over
// returns.
QCoro::Task<> DoubanLoginModel::finish(QPointer<DoubanLoginModel> self, CancellationToken token)
{
    const Liveness live(self, token);
    live.ensure();
    if (!m_active)
        throw CancelledError();
    const auto hasLoginCookie = [](const QList<QNetworkCookie> &cookies) {
        return std::any_of(cookies.cbegin(), cookies.cend(),
                           [](const QNetworkCookie &cookie) { return cookie.name() == "dbcl2"; });
    };
    if (!hasLoginCookie(m_client->cookies()))
        throw DoubanLoginError::message(kNoLoginCookie);

    // Set before the hand-over and not undone when that fails, which makes the next submit()
    // repeat the hand-over alone.
    setAuthenticated(true);
    // The QR route arrives here without the busy flag. Setting it keeps select() and run() from
    // replacing the worker in the middle of the hand-over.
    setIsBusy(true);
    setPassword(QString());
    setCode(QString());

    // A copy: the handler must outlive its own call even if the model goes away.
    const AuthenticatedHandler handOver = m_onAuthenticated;
    if (handOver)
        co_await handOver(m_client->cookies());
    live.ensure();

    // A cancel() during the hand-over has already called the finished handler, so going on would
    // report the end twice.
    if (!m_active)
        co_return;
    // Cleared before the handler is called, so a cancel() made from inside it returns at once.
    m_active = false;
    setQrImage(QImage());
    m_client->invalidate();
    // The owner may destroy the model in here: nothing of it is touched afterwards.
    const FinishedHandler finished = m_onFinished;
    if (finished)
        finished(nullptr);
}

// Turns a worker's error into state: a captcha to solve, a move to the QR method, or a message.
// Failures of an ended attempt, an older generation or a cancelled token are dropped.
void DoubanLoginModel::applyFailure(const std::exception_ptr &error, const Action &action, const QUuid &generation,
                                    const CancellationToken &token)
{
    if (!m_active || m_generation != generation || token.isCancelled())
        return;
    try {
        std::rethrow_exception(error);
    } catch (const DoubanLoginError &loginError) {
        // A captcha error that carries no challenge cannot be solved in the web view, so it falls
        // through to the ordinary message. With a challenge, work() then clears the busy flag,
        // which lets completeCaptcha() start the action again.
        if (loginError.kind() == DoubanLoginError::Kind::Captcha && loginError.challenge()) {
            m_pendingAction = action;
            setChallenge(loginError.challenge());
            return;
        }
        if (loginError.kind() == DoubanLoginError::Kind::RequiresQR) {
            // run() refuses to start while busy, and the failed form request still holds the flag
            // at this point.
            setIsBusy(false);
            setMode(Mode::QR);
            run(Action::Kind::QR);
            // Set after run(), which clears both messages as it starts.
            setInfoMessage(loginError.message());
            return;
        }
    } catch (...) {
    }
    // A cancellation that nobody asked for here (the hand-over's owner went away) is
    // not shown; the QR pane still offers its refresh.
    if (!isRequestCancellation(error))
        setErrorMessage(::errorMessage(error));
    if (m_mode == Mode::QR)
        setQrState(QRState::Failed);
}

// The area code is a plus sign and one to four numeric characters: "+86" has three clusters and
// passes, "+" alone has one and fails. The number has 5 to 15 numeric characters, narrowed to
// exactly 11 for "+86", so a ten-character number passes with "+1" but not with "+86".
bool DoubanLoginModel::validatePhone()
{
    const QString areaCode = m_areaCode.trimmed();
    const QString phone = m_phone.trimmed();
    const auto areaClusters = graphemeClusters(areaCode);
    const auto phoneClusters = graphemeClusters(phone);

    bool valid = areaCode.startsWith(u'+') && areaClusters.size() >= 2 && areaClusters.size() <= 5
                 && allNumeric(areaClusters.mid(1)) && phoneClusters.size() >= 5 && phoneClusters.size() <= 15
                 && allNumeric(phoneClusters);
    if (valid && areaCode == u"+86"_s)
        valid = phoneClusters.size() == 11;
    if (!valid)
        setErrorMessage(kInvalidPhone);
    return valid;
}

// ---- setters -----------------------------------------------------------------------

#define CORVANTA_SETTER(Name, member, Type, signal)                                                                    \
    void DoubanLoginModel::Name(Type value)                                                                            \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

// A field's setter: a message that asks for that field goes once the field changes,
// so it does not stay beside text that the reader has just typed.
#define CORVANTA_FIELD_SETTER(Name, member, signal, message)                                                           \
    void DoubanLoginModel::Name(const QString &value)                                                                  \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
        if (m_errorMessage == message)                                                                                 \
            setErrorMessage(std::nullopt);                                                                             \
    }

// Phone and area code share one message, so editing either field clears it. Other errors, such as
// one from a failed request, stay until something else replaces or clears them.
CORVANTA_FIELD_SETTER(setPhone, m_phone, phoneChanged, kInvalidPhone)
CORVANTA_FIELD_SETTER(setAreaCode, m_areaCode, areaCodeChanged, kInvalidPhone)
CORVANTA_FIELD_SETTER(setCode, m_code, codeChanged, kMissingSMSCode)
CORVANTA_FIELD_SETTER(setAccount, m_account, accountChanged, kMissingAccount)
CORVANTA_FIELD_SETTER(setPassword, m_password, passwordChanged, kMissingAccount)
CORVANTA_SETTER(setMode, m_mode, Mode, modeChanged)
CORVANTA_SETTER(setQrState, m_qrState, QRState, qrStateChanged)
CORVANTA_SETTER(setIsBusy, m_isBusy, bool, isBusyChanged)
CORVANTA_SETTER(setErrorMessage, m_errorMessage, const std::optional<QString> &, errorMessageChanged)
CORVANTA_SETTER(setInfoMessage, m_infoMessage, const std::optional<QString> &, infoMessageChanged)
CORVANTA_SETTER(setSmsRetryAt, m_smsRetryAt, const std::optional<QDateTime> &, smsRetryAtChanged)
CORVANTA_SETTER(setChallenge, m_challenge, const std::optional<DoubanCaptchaChallenge> &, challengeChanged)
CORVANTA_SETTER(setAuthenticated, m_authenticated, bool, authenticatedChanged)

#undef CORVANTA_SETTER

void DoubanLoginModel::setQrImage(const QImage &image)
{
    // Only null replacing null is skipped. Comparing two real pictures would go through their
    // pixels, so setting the same picture again does emit the signal.
    if (m_qrImage.isNull() && image.isNull())
        return;
    m_qrImage = image;
    Q_EMIT qrImageChanged();
}
