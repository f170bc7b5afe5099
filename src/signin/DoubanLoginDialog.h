#pragma once

#include "signin/DoubanCaptchaView.h"
#include "signin/DoubanLoginModel.h"

#include <QDateTime>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>

class PillTabBar;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

// The panel in which the reader signs in to Douban. It shows one open
// DoubanLoginModel and keeps no state of its own: every text, enabled state and step
// follows from the model's values, and every control calls one model operation. The
// content area shows, by priority, the captcha step (a DoubanCaptchaView per
// challenge), the signed-in step, the QR pane, or the SMS or password form.
//
// The widget is the panel plus a transparent margin for its shadow (see
// kShadowMargins); the application shell centres it over its veil. Showing it starts
// the QR method (the model's start()); hiding it, Escape and "取消" cancel the attempt.
// The model may end inside those calls: its owner should delete the dialog with
// deleteLater().
//
// Each pane is built and refreshed in a file of its own (DoubanLoginQRPane.cpp,
// DoubanLoginFormPane.cpp, DoubanLoginSignedInPane.cpp, DoubanLoginCaptchaPane.cpp);
// this class's own file holds the frame around them.
class DoubanLoginDialog : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The current time for the SMS countdown; the wall clock when empty.
        std::function<QDateTime()> clock;
        // How often the countdown is redrawn.
        std::chrono::milliseconds countdownInterval{1000};
        // Opens the dialog's links; the default browser when empty.
        std::function<void(const QUrl &)> openLink;
        // Root address of the Douban help site.
        QUrl helpRoot = installedHelpRoot();
        DoubanCaptchaView::Options captcha;
    };

    // The steps of the content area.
    enum class Step { QR, Form, Captcha, SignedIn };

    static constexpr int kPanelWidth = 440;
    static const QMargins kShadowMargins; // room around the panel for its shadow
    static const QColor kQRGreen;         // sRGB 0.31, 0.39, 0.18

    DoubanLoginDialog(DoubanLoginModel *model, Options options, QWidget *parent = nullptr);
    explicit DoubanLoginDialog(DoubanLoginModel *model, QWidget *parent = nullptr);
    ~DoubanLoginDialog() override;

    DoubanLoginModel *model() const { return m_model; }
    // The panel inside the widget (without the shadow's margin).
    QRect panelRect() const;
    Step step() const;
    // The captcha view of the pending challenge; null without one.
    // (The web engine module makes every captcha view a DoubanCaptchaView.)
    DoubanCaptchaView *captchaView() const { return static_cast<DoubanCaptchaView *>(m_captcha.data()); }

    QUrl agreementURL() const; // accounts service "/passport/agreement?hide_accept=1"
    QUrl smsHelpURL() const;   // help site "/account?app=1#t1-q5"

    // Whole seconds until `retryAt`, rounded up; 0 at or after it (and below one).
    static int secondsLeft(const QDateTime &retryAt, const QDateTime &now);
    // "获取验证码" at 0 seconds, else e.g. "42 秒后重发".
    static QString smsButtonTitle(int seconds);
    static QUrl installedHelpRoot();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildQRPane();
    QWidget *buildFormPane();
    QWidget *buildSignedInPane();
    QWidget *buildCaptchaPane();

    void refresh();
    void refreshQRPane();
    void refreshFormPane();
    void refreshSignedInPane();
    void refreshColors();
    void refreshSmsButton();
    void syncCaptchaView();
    // The captcha view's surface and corners in the panel's fill.
    void refreshCaptchaSurface();
    void syncField(QLineEdit *edit, const QString &value);
    void openLink(const QUrl &url);
    QDateTime now() const;

    QPointer<DoubanLoginModel> m_model;
    Options m_options;

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    PillTabBar *m_tabs = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_cancel = nullptr;

    // QR pane
    QWidget *m_qrPane = nullptr;
    QLabel *m_qrCaption = nullptr;
    QWidget *m_qrCard = nullptr;
    QStackedWidget *m_qrStates = nullptr;
    QWidget *m_qrSpinner = nullptr;
    QWidget *m_qrScanned = nullptr;
    QLabel *m_qrScannedIcon = nullptr;
    QLabel *m_qrScannedText = nullptr;
    QWidget *m_qrProblem = nullptr;
    QLabel *m_qrProblemIcon = nullptr;
    QLabel *m_qrProblemText = nullptr;
    QWidget *m_qrImage = nullptr;

    // forms
    QWidget *m_formPane = nullptr;
    QLabel *m_formCaption = nullptr;
    QWidget *m_phoneBox = nullptr;
    QWidget *m_codeBox = nullptr;
    QWidget *m_accountBox = nullptr;
    QWidget *m_passwordBox = nullptr;
    QLineEdit *m_areaCode = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QAbstractButton *m_smsButton = nullptr;
    QAbstractButton *m_primary = nullptr;
    QAbstractButton *m_agreement = nullptr;
    QAbstractButton *m_smsHelp = nullptr;
    QTimer *m_countdown = nullptr;

    // signed in
    QWidget *m_signedInPane = nullptr;
    QLabel *m_signedInIcon = nullptr;
    QLabel *m_signedInText = nullptr;
    QWidget *m_signedInSpinner = nullptr;
    QAbstractButton *m_retry = nullptr;

    // captcha
    QWidget *m_captchaPane = nullptr;
    QLabel *m_captchaCaption = nullptr;
    QVBoxLayout *m_captchaHolder = nullptr;
    QPointer<CaptchaWebView> m_captcha;
    QAbstractButton *m_backToLogin = nullptr;

    bool m_refreshingColors = false;
};
