#pragma once

#include "core/Cancellation.h"
#include "signin/DoubanLoginClient.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// One Douban sign-in attempt: the state the sign-in dialog shows and the flows behind
// its controls (QR code, SMS code, account and password, a captcha when Douban asks).
// Lives on the GUI thread. Long work runs in one worker coroutine at a time; every
// new action, change of method and cancellation stops the running worker and renews
// the generation, and a worker writes nothing once its generation is stale, so a late
// answer of a superseded step never lands.
//
// The attempt ends exactly once: finish() reports success through `onFinished` (null
// error) after `onAuthenticated` accepted the cookies, cancel() reports CancelledError.
// The owner may destroy the model inside `onFinished`. Destroying the model while it
// is active stops its work without calling `onFinished`.
class DoubanLoginModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(DoubanLoginModel::Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString areaCode READ areaCode WRITE setAreaCode NOTIFY areaCodeChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QImage qrImage READ qrImage NOTIFY qrImageChanged)
    Q_PROPERTY(DoubanLoginModel::QRState qrState READ qrState NOTIFY qrStateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> infoMessage READ infoMessage NOTIFY infoMessageChanged)
    Q_PROPERTY(std::optional<QDateTime> smsRetryAt READ smsRetryAt NOTIFY smsRetryAtChanged)
    Q_PROPERTY(std::optional<DoubanCaptchaChallenge> challenge READ challenge NOTIFY challengeChanged)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY authenticatedChanged)

public:
    // The sign-in method; rawValue() is also the tab title.
    enum class Mode { QR, SMS, Password };
    Q_ENUM(Mode)
    enum class QRState { Loading, Waiting, Scanned, Expired, Failed };
    Q_ENUM(QRState)

    static QList<Mode> allModes();
    static QString rawValue(Mode mode); // "扫码登录", "验证码登录", "密码登录"
    static std::optional<Mode> modeFromRawValue(const QString &raw);

    // Exchanges the cookies for the backend sign-in; its failure is shown and the
    // hand-over can be retried. Write it as a plain function returning the task of a
    // coroutine that takes its arguments by value (no coroutine lambda capturing state).
    using AuthenticatedHandler = std::function<QCoro::Task<>(QList<QNetworkCookie> cookies)>;
    // The end of the attempt: a null error on success, else the error (CancelledError
    // for a cancellation). Called exactly once.
    using FinishedHandler = std::function<void(std::exception_ptr error)>;

    struct Options {
        // The wait before each QR status request (monotonic).
        std::chrono::milliseconds qrPollInterval{3000};
        // Wall clock of the SMS retry time; the current time when empty.
        std::function<QDateTime()> clock;
    };

    static constexpr int kQRPollLimit = 120;
    static constexpr int kSMSRetrySeconds = 60;

    DoubanLoginModel(std::unique_ptr<DoubanLoginClient> client, AuthenticatedHandler onAuthenticated,
                     FinishedHandler onFinished, Options options, QObject *parent = nullptr);
    DoubanLoginModel(std::unique_ptr<DoubanLoginClient> client, AuthenticatedHandler onAuthenticated,
                     FinishedHandler onFinished, QObject *parent = nullptr);
    ~DoubanLoginModel() override;

    const QUuid &id() const { return m_id; }
    // The attempt's transport, for the captcha web view.
    DoubanLoginClient *client() const { return m_client.get(); }
    bool isActive() const { return m_active; }

    Mode mode() const { return m_mode; }
    const QString &phone() const { return m_phone; }
    void setPhone(const QString &phone);
    const QString &areaCode() const { return m_areaCode; }
    void setAreaCode(const QString &areaCode);
    const QString &code() const { return m_code; }
    void setCode(const QString &code);
    const QString &account() const { return m_account; }
    void setAccount(const QString &account);
    const QString &password() const { return m_password; }
    void setPassword(const QString &password);

    const QImage &qrImage() const { return m_qrImage; }
    QRState qrState() const { return m_qrState; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &infoMessage() const { return m_infoMessage; }
    const std::optional<QDateTime> &smsRetryAt() const { return m_smsRetryAt; }
    const std::optional<DoubanCaptchaChallenge> &challenge() const { return m_challenge; }
    bool authenticated() const { return m_authenticated; }

    // The dialog was shown: fetches the first QR code unless work is running.
    void start();
    // Fetches a new QR code.
    void refreshQR();
    // Switches the method; ignored while busy, for the current mode, or once ended.
    void select(Mode mode);
    // The primary button: the hand-over again once authenticated, else the current
    // method's sign-in (after its field checks).
    void submit();
    // Asks for an SMS code, unless the retry time has not come yet.
    void sendSMS();
    // The captcha web view solved the pending challenge: repeats the interrupted action
    // with the captcha's fields and the web view's cookies.
    void completeCaptcha(const QString &ticket, const QString &randstr, const QList<QNetworkCookie> &cookies);
    // The captcha was given up (with the web view's message) or left (no message).
    void cancelCaptcha(const std::optional<QString> &message = std::nullopt);
    // Ends the attempt as cancelled: `onFinished` gets CancelledError.
    void cancel();

Q_SIGNALS:
    void modeChanged();
    void phoneChanged();
    void areaCodeChanged();
    void codeChanged();
    void accountChanged();
    void passwordChanged();
    void qrImageChanged();
    void qrStateChanged();
    void isBusyChanged();
    void errorMessageChanged();
    void infoMessageChanged();
    void smsRetryAtChanged();
    void challengeChanged();
    void authenticatedChanged();

private:
    struct Action {
        enum class Kind { SendSMS, SMS, Password, QR, Finish };
        Action(Kind k) : kind(k) {}
        Kind kind;
        QString areaCode;
        QString phone;
        QString code;
        QString account;
        QString password;
    };

    static DoubanLoginFields formFields(const Action &action);
    void stopWork();
    void run(Action action);
    bool validatePhone();
    QDateTime now() const;

    static QCoro::Task<> work(QPointer<DoubanLoginModel> self, Action action, QUuid generation,
                              CancellationToken token);
    QCoro::Task<> perform(QPointer<DoubanLoginModel> self, Action action, CancellationToken token);
    QCoro::Task<> loadAndPollQR(QPointer<DoubanLoginModel> self, CancellationToken token);
    QCoro::Task<> finish(QPointer<DoubanLoginModel> self, CancellationToken token);
    void applyFailure(const std::exception_ptr &error, const Action &action, const QUuid &generation,
                      const CancellationToken &token);

    void setMode(Mode mode);
    void setQrImage(const QImage &image);
    void setQrState(QRState state);
    void setIsBusy(bool busy);
    void setErrorMessage(const std::optional<QString> &message);
    void setInfoMessage(const std::optional<QString> &message);
    void setSmsRetryAt(const std::optional<QDateTime> &at);
    void setChallenge(const std::optional<DoubanCaptchaChallenge> &challenge);
    void setAuthenticated(bool authenticated);

    const QUuid m_id = QUuid::createUuid();
    Mode m_mode = Mode::QR;
    QString m_phone;
    QString m_areaCode = QStringLiteral("+86");
    QString m_code;
    QString m_account;
    QString m_password;
    QImage m_qrImage;
    QRState m_qrState = QRState::Loading;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    std::optional<QDateTime> m_smsRetryAt;
    std::optional<DoubanCaptchaChallenge> m_challenge;
    bool m_authenticated = false;

    std::unique_ptr<DoubanLoginClient> m_client;
    // The running worker's token; firing it stops the worker.
    std::optional<CancellationToken> m_worker;
    QUuid m_generation = QUuid::createUuid();
    bool m_active = true;
    std::optional<Action> m_pendingAction;
    AuthenticatedHandler m_onAuthenticated;
    FinishedHandler m_onFinished;
    Options m_options;
};
