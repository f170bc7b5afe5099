#include "signin/DoubanLoginDialog.h"

#include "ui/SoftShadow.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/PillTabBar.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

const QMargins DoubanLoginDialog::kShadowMargins(40, 56, 40, 56);
const QColor DoubanLoginDialog::kQRGreen = QColor::fromRgbF(0.31f, 0.39f, 0.18f);

namespace {

constexpr int kInsetX = 32;
constexpr int kInsetY = 24;
constexpr int kRadius = 26;
constexpr int kContentHeight = 290;
constexpr int kCaptchaContentHeight = 416;
constexpr int kCardSide = 244;

QFont fontOf(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *makeLabel(const QString &name, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    QLabel *label = makePlainLabel({}, parent);
    label->setObjectName(name);
    label->setFont(fontOf(pixelSize, weight));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *makeSymbol(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color)
{
    label->setPixmap(Symbols::pixmap(symbol, size, color, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
}

QLineEdit *makeField(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFrame(false);
    edit->setFont(fontOf(14));
    edit->setFixedHeight(40);
    return edit;
}

// The QR picture, scaled to fit without smoothing so its modules stay sharp.
class QRPicture : public QWidget {
public:
    QRPicture(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"qrImage"_s);
        setAccessibleName(u"豆瓣登录二维码"_s);
    }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF box = QRectF(rect()).adjusted(18, 18, -18, -18);
        QSizeF size = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(box.center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// Rounds the corners of the captcha's web view: paints the panel's colour outside a
// rounded rectangle over it (a mask does not clip the view's texture).
class RoundedCorners : public QWidget {
public:
    RoundedCorners(QWidget *view) : QWidget(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        view->installEventFilter(this);
        setGeometry(view->rect());
        raise();
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(outside.subtracted(inside), m_color);
    }

private:
    QColor m_color;
};

// The panel's fill: opaque, so nothing of the page below shows through the form.
QColor panelFill()
{
    return AppTheme::background();
}

int modeIndex(DoubanLoginModel::Mode mode)
{
    return int(DoubanLoginModel::allModes().indexOf(mode));
}

} // namespace

// ---- construction ----------------------------------------------------------------------

DoubanLoginDialog::DoubanLoginDialog(DoubanLoginModel *model, QWidget *parent)
    : DoubanLoginDialog(model, Options{}, parent)
{
}

DoubanLoginDialog::DoubanLoginDialog(DoubanLoginModel *model, Options options, QWidget *parent)
    : QWidget(parent), m_model(model), m_options(std::move(options))
{
    Q_ASSERT(model);
    setObjectName(u"doubanLoginDialog"_s);
    setAccessibleName(u"豆瓣登录弹窗"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kShadowMargins.left() + kInsetX, kShadowMargins.top() + kInsetY,
                              kShadowMargins.right() + kInsetX, kShadowMargins.bottom() + kInsetY);
    stack->setSpacing(18);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // Header
    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    m_title = makeLabel(u"title"_s, 24, QFont::DemiBold, this);
    m_subtitle = makeLabel(u"subtitle"_s, 12, QFont::Normal, this);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    stack->addLayout(header);

    // Method tabs
    QStringList titles;
    for (const auto mode : DoubanLoginModel::allModes())
        titles << DoubanLoginModel::rawValue(mode);
    m_tabs = new PillTabBar(titles, u"登录方式"_s, true, this);
    m_tabs->setObjectName(u"tabs"_s);
    connect(m_tabs, &PillTabBar::activated, this, [this](int index) {
        const auto modes = DoubanLoginModel::allModes();
        if (m_model && index >= 0 && index < modes.size())
            m_model->select(modes.at(index));
        refresh(); // the bar shows the model's mode, also when the choice was refused
    });
    stack->addWidget(m_tabs, 0, Qt::AlignHCenter);

    // Content area
    m_content = new QStackedWidget(this);
    m_content->setObjectName(u"content"_s);
    m_content->setFixedSize(kPanelWidth - 2 * kInsetX, kContentHeight);
    m_qrPane = buildQRPane();
    m_formPane = buildFormPane();
    m_signedInPane = buildSignedInPane();
    m_captchaPane = buildCaptchaPane();
    m_content->addWidget(m_qrPane);
    m_content->addWidget(m_formPane);
    m_content->addWidget(m_signedInPane);
    m_content->addWidget(m_captchaPane);
    stack->addWidget(m_content);

    // Footer
    m_footer = new QWidget(this);
    m_footer->setObjectName(u"footer"_s);
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    m_message = makeLabel(u"message"_s, 12, QFont::Normal, m_footer);
    m_message->setWordWrap(true);
    m_message->setFixedHeight(42);
    m_message->setFixedWidth(kPanelWidth - 2 * kInsetX);
    footer->addWidget(m_message);
    auto *cancel = new TextButton(u"取消"_s, fontOf(13), QMargins(20, 6, 20, 6), m_footer);
    cancel->setObjectName(u"cancel"_s);
    cancel->setColor(&AppTheme::secondaryText);
    m_cancel = cancel;
    connect(m_cancel, &QAbstractButton::clicked, this, [model = m_model] {
        if (model)
            model->cancel();
    });
    footer->addWidget(m_cancel, 0, Qt::AlignHCenter);
    stack->addWidget(m_footer);

    // Escape cancels the attempt, also during the captcha step.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [model = m_model] {
        if (model)
            model->cancel();
    });

    m_countdown = new QTimer(this);
    m_countdown->setInterval(m_options.countdownInterval);
    connect(m_countdown, &QTimer::timeout, this, &DoubanLoginDialog::refreshSmsButton);

    // Every published value of the model redraws the panel.
    for (const auto signal : {&DoubanLoginModel::modeChanged, &DoubanLoginModel::phoneChanged,
                              &DoubanLoginModel::areaCodeChanged, &DoubanLoginModel::codeChanged,
                              &DoubanLoginModel::accountChanged, &DoubanLoginModel::passwordChanged,
                              &DoubanLoginModel::qrImageChanged, &DoubanLoginModel::qrStateChanged,
                              &DoubanLoginModel::isBusyChanged, &DoubanLoginModel::errorMessageChanged,
                              &DoubanLoginModel::infoMessageChanged, &DoubanLoginModel::smsRetryAtChanged,
                              &DoubanLoginModel::challengeChanged, &DoubanLoginModel::authenticatedChanged})
        connect(model, signal, this, &DoubanLoginDialog::refresh);

    refreshColors();
    refresh();
}

DoubanLoginDialog::~DoubanLoginDialog()
{
    if (m_captcha)
        m_captcha->teardown();
    // Leaving the screen ends the attempt; from the event loop, since the owner may
    // react by deleting views.
    if (m_model)
        QMetaObject::invokeMethod(m_model.data(), &DoubanLoginModel::cancel, Qt::QueuedConnection);
}

QWidget *DoubanLoginDialog::buildQRPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(u"qrPane"_s);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addStretch();
    m_qrCaption = makeLabel(u"qrCaption"_s, 14, QFont::Normal, pane);
    column->addWidget(m_qrCaption);
    auto *card = new RoundedCard(20, pane);
    card->setObjectName(u"qrCard"_s);
    card->setFixedSize(kCardSide, kCardSide);
    // White in both appearances: a code needs contrast to be read.
    card->setFill([] { return QColor(Qt::white); });
    m_qrCard = card;
    column->addWidget(m_qrCard, 0, Qt::AlignHCenter);
    column->addStretch();

    auto *overlay = new QVBoxLayout(m_qrCard);
    overlay->setContentsMargins(0, 0, 0, 0);
    m_qrStates = new QStackedWidget(m_qrCard);
    overlay->addWidget(m_qrStates);

    // loading
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner(20, loading);
    spinner->setObjectName(u"qrSpinner"_s);
    m_qrSpinner = spinner;
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_qrStates->addWidget(loading);

    // scanned
    m_qrScanned = new QWidget;
    m_qrScanned->setObjectName(u"qrScanned"_s);
    auto *scanned = new QVBoxLayout(m_qrScanned);
    scanned->setSpacing(16);
    scanned->addStretch();
    m_qrScannedIcon = makeSymbol(u"qrScannedIcon"_s, m_qrScanned);
    scanned->addWidget(m_qrScannedIcon, 0, Qt::AlignHCenter);
    m_qrScannedText = makeLabel(u"qrScannedText"_s, 14, QFont::Medium, m_qrScanned);
    m_qrScannedText->setText(u"等待手机确认"_s);
    scanned->addWidget(m_qrScannedText);
    scanned->addStretch();
    m_qrStates->addWidget(m_qrScanned);

    // expired or failed
    m_qrProblem = new QWidget;
    m_qrProblem->setObjectName(u"qrProblem"_s);
    auto *problem = new QVBoxLayout(m_qrProblem);
    problem->setSpacing(16);
    problem->addStretch();
    m_qrProblemIcon = makeSymbol(u"qrProblemIcon"_s, m_qrProblem);
    problem->addWidget(m_qrProblemIcon, 0, Qt::AlignHCenter);
    m_qrProblemText = makeLabel(u"qrProblemText"_s, 13, QFont::Normal, m_qrProblem);
    problem->addWidget(m_qrProblemText);
    auto *refreshButton = new DialogButton(u"刷新二维码"_s, DialogButton::Role::Accent, m_qrProblem);
    refreshButton->setObjectName(u"qrRefresh"_s);
    // The QR card stays white in both appearances: its button keeps the card's green.
    refreshButton->setColors([] { return kQRGreen; }, [] { return QColor(Qt::white); });
    refreshButton->setCursor(Qt::PointingHandCursor);
    refreshButton->setAutoDefault(false);
    connect(refreshButton, &QPushButton::clicked, this, [model = m_model] {
        if (model)
            model->refreshQR();
    });
    problem->addWidget(refreshButton, 0, Qt::AlignHCenter);
    problem->addStretch();
    m_qrStates->addWidget(m_qrProblem);

    // waiting
    m_qrImage = new QRPicture(nullptr);
    m_qrStates->addWidget(m_qrImage);
    return pane;
}

QWidget *DoubanLoginDialog::buildFormPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(u"formPane"_s);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch();

    m_formCaption = makeLabel(u"formCaption"_s, 14, QFont::Normal, pane);
    column->addWidget(m_formCaption);
    column->addSpacing(8 - 0);

    const auto bind = [this](QLineEdit *edit, void (DoubanLoginModel::*setter)(const QString &)) {
        connect(edit, &QLineEdit::textEdited, this, [this, setter](const QString &text) {
            if (m_model)
                (m_model.data()->*setter)(text);
        });
        connect(edit, &QLineEdit::returnPressed, this, [model = m_model] {
            if (model)
                model->submit();
        });
    };

    auto *phoneBox = new FieldBox(pane);
    phoneBox->setObjectName(u"phoneBox"_s);
    m_phoneBox = phoneBox;
    m_areaCode = makeField(u"areaCode"_s, u"+86"_s, phoneBox);
    m_areaCode->setAccessibleName(u"国家或地区区号"_s);
    m_areaCode->setFixedWidth(40);
    auto *divider = new QWidget(phoneBox);
    divider->setObjectName(u"divider"_s);
    divider->setFixedSize(1, 18);
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Mid);
    m_phone = makeField(u"phone"_s, u"手机号"_s, phoneBox);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phoneBox->row()->addWidget(m_areaCode);
    phoneBox->row()->addWidget(divider, 0, Qt::AlignVCenter);
    phoneBox->row()->addWidget(m_phone, 1);
    bind(m_areaCode, &DoubanLoginModel::setAreaCode);
    bind(m_phone, &DoubanLoginModel::setPhone);
    column->addWidget(phoneBox);

    auto *codeBox = new FieldBox(pane);
    codeBox->setObjectName(u"codeBox"_s);
    m_codeBox = codeBox;
    m_code = makeField(u"code"_s, u"短信验证码"_s, codeBox);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *sms = new TextButton(smsButtonTitle(0), fontOf(12, QFont::Medium), QMargins(), codeBox);
    sms->setObjectName(u"smsButton"_s);
    m_smsButton = sms;
    connect(m_smsButton, &QAbstractButton::clicked, this, [model = m_model] {
        if (model)
            model->sendSMS();
    });
    codeBox->row()->addWidget(m_code, 1);
    codeBox->row()->addWidget(m_smsButton);
    bind(m_code, &DoubanLoginModel::setCode);
    column->addWidget(codeBox);

    auto *accountBox = new FieldBox(pane);
    accountBox->setObjectName(u"accountBox"_s);
    m_accountBox = accountBox;
    m_account = makeField(u"account"_s, u"手机号 / 邮箱"_s, accountBox);
    accountBox->row()->addWidget(m_account, 1);
    bind(m_account, &DoubanLoginModel::setAccount);
    column->addWidget(accountBox);

    auto *passwordBox = new FieldBox(pane);
    passwordBox->setObjectName(u"passwordBox"_s);
    m_passwordBox = passwordBox;
    m_password = makeField(u"password"_s, u"密码"_s, passwordBox);
    m_password->setEchoMode(QLineEdit::Password);
    passwordBox->row()->addWidget(m_password, 1);
    bind(m_password, &DoubanLoginModel::setPassword);
    column->addWidget(passwordBox);

    m_primary = new PrimaryButton({}, pane);
    m_primary->setObjectName(u"primary"_s);
    connect(m_primary, &QAbstractButton::clicked, this, [model = m_model] {
        if (model)
            model->submit();
    });
    column->addWidget(m_primary);

    auto *links = new QVBoxLayout;
    links->setSpacing(4);
    auto *agreement = new TextButton(u"豆瓣使用协议与隐私政策"_s, fontOf(11), QMargins(2, 1, 2, 1), pane);
    agreement->setObjectName(u"agreement"_s);
    agreement->setColor(&AppTheme::secondaryText);
    m_agreement = agreement;
    connect(m_agreement, &QAbstractButton::clicked, this, [this] { openLink(agreementURL()); });
    links->addWidget(m_agreement, 0, Qt::AlignHCenter);
    m_smsHelp = new TextButton(u"收不到验证码？"_s, fontOf(11), QMargins(2, 1, 2, 1), pane);
    m_smsHelp->setObjectName(u"smsHelp"_s);
    connect(m_smsHelp, &QAbstractButton::clicked, this, [this] { openLink(smsHelpURL()); });
    links->addWidget(m_smsHelp, 0, Qt::AlignHCenter);
    column->addLayout(links);
    column->addStretch();
    return pane;
}

QWidget *DoubanLoginDialog::buildSignedInPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(u"signedInPane"_s);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addStretch();
    m_signedInIcon = makeSymbol(u"signedInIcon"_s, pane);
    column->addWidget(m_signedInIcon, 0, Qt::AlignHCenter);
    m_signedInText = makeLabel(u"signedInText"_s, 15, QFont::Medium, pane);
    column->addWidget(m_signedInText);
    auto *spinner = new Spinner(16, pane);
    spinner->setObjectName(u"signedInSpinner"_s);
    m_signedInSpinner = spinner;
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *retry = new PrimaryButton(u"重试进入书屋"_s, pane);
    retry->setObjectName(u"retry"_s);
    m_retry = retry;
    connect(m_retry, &QAbstractButton::clicked, this, [model = m_model] {
        if (model)
            model->submit();
    });
    column->addWidget(m_retry);
    column->addStretch();
    return pane;
}

QWidget *DoubanLoginDialog::buildCaptchaPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(u"captchaPane"_s);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_captchaCaption = makeLabel(u"captchaCaption"_s, 13, QFont::Normal, pane);
    m_captchaCaption->setText(u"请完成豆瓣安全验证"_s);
    column->addWidget(m_captchaCaption);
    m_captchaHolder = new QVBoxLayout;
    m_captchaHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_captchaHolder, 1);
    auto *back = new TextButton(u"返回登录"_s, fontOf(13), QMargins(8, 0, 8, 0), pane);
    back->setObjectName(u"backToLogin"_s);
    m_backToLogin = back;
    connect(m_backToLogin, &QAbstractButton::clicked, this, [model = m_model] {
        if (model)
            model->cancelCaptcha(std::nullopt);
    });
    column->addWidget(m_backToLogin, 0, Qt::AlignHCenter);
    return pane;
}

// ---- state -----------------------------------------------------------------------------

QDateTime DoubanLoginDialog::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

QUrl DoubanLoginDialog::installedHelpRoot()
{
    return QUrl(QStringLiteral(CORVANTA_DOUBAN_HELP_ROOT));
}

QUrl DoubanLoginDialog::agreementURL() const
{
    const QUrl root = m_model ? m_model->client()->hosts().accountsRoot : DoubanAccountsHosts::installed().accountsRoot;
    QString text = root.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    return QUrl(text + u"/passport/agreement?hide_accept=1"_s);
}

QUrl DoubanLoginDialog::smsHelpURL() const
{
    const QString text = m_options.helpRoot.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                     | QUrl::StripTrailingSlash);
    return QUrl(text + u"/account?app=1#t1-q5"_s);
}

int DoubanLoginDialog::secondsLeft(const QDateTime &retryAt, const QDateTime &now)
{
    const qint64 ms = now.msecsTo(retryAt);
    if (ms <= 0)
        return 0;
    const auto seconds = qint64(std::ceil(double(ms) / 1000.0));
    return seconds < 1 ? 0 : int(seconds);
}

QString DoubanLoginDialog::smsButtonTitle(int seconds)
{
    if (seconds <= 0)
        return u"获取验证码"_s;
    return QString::number(seconds) + u" 秒后重发"_s;
}

DoubanLoginDialog::Step DoubanLoginDialog::step() const
{
    if (!m_model)
        return Step::Form;
    if (m_model->challenge())
        return Step::Captcha;
    if (m_model->authenticated())
        return Step::SignedIn;
    if (m_model->mode() == DoubanLoginModel::Mode::QR)
        return Step::QR;
    return Step::Form;
}

QRect DoubanLoginDialog::panelRect() const
{
    return rect().marginsRemoved(kShadowMargins);
}

void DoubanLoginDialog::openLink(const QUrl &url)
{
    if (m_options.openLink)
        m_options.openLink(url);
    else
        QDesktopServices::openUrl(url);
}

void DoubanLoginDialog::syncField(QLineEdit *edit, const QString &value)
{
    if (edit->text() != value)
        edit->setText(value);
}

void DoubanLoginDialog::refresh()
{
    if (!m_model)
        return;
    DoubanLoginModel *model = m_model;
    const bool hasChallenge = model->challenge().has_value();
    const bool busy = model->isBusy();
    const bool qrMode = model->mode() == DoubanLoginModel::Mode::QR;
    const bool smsMode = model->mode() == DoubanLoginModel::Mode::SMS;

    // Header and tabs
    m_title->setText(hasChallenge ? u"安全验证"_s : u"登录豆瓣"_s);
    m_subtitle->setText(hasChallenge ? u"完成验证后继续登录豆瓣"_s : u"让喜欢的书，在这里相遇"_s);
    m_tabs->setVisible(!hasChallenge);
    m_tabs->setSelectedIndex(modeIndex(model->mode()));
    m_tabs->setEnabled(!busy && !hasChallenge && !model->authenticated());

    // Content
    m_content->setFixedHeight(hasChallenge ? kCaptchaContentHeight : kContentHeight);
    syncCaptchaView();
    switch (step()) {
    case Step::Captcha:
        m_content->setCurrentWidget(m_captchaPane);
        break;
    case Step::SignedIn:
        m_content->setCurrentWidget(m_signedInPane);
        break;
    case Step::QR:
        m_content->setCurrentWidget(m_qrPane);
        break;
    case Step::Form:
        m_content->setCurrentWidget(m_formPane);
        break;
    }

    // QR pane
    const auto qrState = model->qrState();
    m_qrCaption->setText(qrState == DoubanLoginModel::QRState::Scanned ? u"扫码成功，请在手机上确认"_s
                                                                        : u"使用豆瓣 App 扫码登录"_s);
    switch (qrState) {
    case DoubanLoginModel::QRState::Loading:
        m_qrStates->setCurrentWidget(m_qrSpinner->parentWidget());
        break;
    case DoubanLoginModel::QRState::Scanned:
        m_qrStates->setCurrentWidget(m_qrScanned);
        break;
    case DoubanLoginModel::QRState::Expired:
    case DoubanLoginModel::QRState::Failed:
        m_qrProblemText->setText(qrState == DoubanLoginModel::QRState::Expired ? u"二维码已过期"_s
                                                                               : u"二维码加载失败"_s);
        m_qrStates->setCurrentWidget(m_qrProblem);
        break;
    case DoubanLoginModel::QRState::Waiting:
        m_qrStates->setCurrentWidget(m_qrImage);
        break;
    }
    static_cast<QRPicture *>(m_qrImage)->setImage(model->qrImage());

    // Forms
    m_formCaption->setText(smsMode ? u"使用手机号验证登录"_s : u"使用豆瓣账号和密码登录"_s);
    m_phoneBox->setVisible(smsMode);
    m_codeBox->setVisible(smsMode);
    m_accountBox->setVisible(!smsMode);
    m_passwordBox->setVisible(!smsMode);
    syncField(m_areaCode, model->areaCode());
    syncField(m_phone, model->phone());
    syncField(m_code, model->code());
    syncField(m_account, model->account());
    syncField(m_password, model->password());
    m_formPane->setEnabled(!busy);
    m_primary->setText(busy ? u"正在连接…"_s : u"登录"_s);
    m_primary->setEnabled(!busy);
    m_smsHelp->setVisible(smsMode && model->smsRetryAt().has_value());
    refreshSmsButton();

    // Signed in
    m_signedInText->setText(busy ? u"正在进入书屋…"_s : u"豆瓣已登录"_s);
    m_signedInSpinner->setVisible(busy);
    m_retry->setVisible(!busy);

    // Footer
    m_footer->setVisible(!hasChallenge);
    QColor messageColor;
    if (model->errorMessage()) {
        m_message->setText(*model->errorMessage());
        messageColor = AppTheme::systemRed();
    } else if (model->infoMessage()) {
        m_message->setText(*model->infoMessage());
        messageColor = AppTheme::button();
    } else {
        m_message->setText(qrMode ? u"打开豆瓣 App，扫一扫登录"_s : u"账号信息仅用于向豆瓣验证登录"_s);
        messageColor = AppTheme::secondaryText();
    }
    setTextColor(m_message, messageColor);
    m_message->setProperty("tone", messageColor.name());
    update();
}

void DoubanLoginDialog::refreshSmsButton()
{
    if (!m_model)
        return;
    const auto &retryAt = m_model->smsRetryAt();
    const QDateTime current = now();
    const int seconds = retryAt ? secondsLeft(*retryAt, current) : 0;
    // The countdown runs while the retry time lies ahead.
    if (seconds > 0) {
        if (!m_countdown->isActive())
            m_countdown->start();
    } else {
        m_countdown->stop();
    }
    auto *button = static_cast<TextButton *>(m_smsButton);
    button->setText(smsButtonTitle(seconds));
    button->setColor(seconds > 0 ? &AppTheme::secondaryText : &AppTheme::button);
    button->setEnabled(seconds == 0 && !m_model->isBusy());
}

void DoubanLoginDialog::syncCaptchaView()
{
    const auto &challenge = m_model->challenge();
    if (m_captcha && (!challenge || challenge->id != m_captcha->challenge().id)) {
        // The view may be inside one of its own reports: it goes from the event loop.
        DoubanCaptchaView *old = m_captcha;
        m_captcha = nullptr;
        old->teardown();
        old->hide();
        old->deleteLater();
    }
    if (!challenge || m_captcha)
        return;
    const QUuid id = challenge->id;
    const QPointer<DoubanLoginModel> model = m_model;
    auto completed = [model, id](QString ticket, QString randstr, QList<QNetworkCookie> cookies) {
        if (model && model->challenge() && model->challenge()->id == id)
            model->completeCaptcha(ticket, randstr, cookies);
    };
    auto cancelled = [model, id](std::optional<QString> message) {
        if (model && model->challenge() && model->challenge()->id == id)
            model->cancelCaptcha(message);
    };
    m_captcha = new DoubanCaptchaView(*challenge, model->client(), completed, cancelled, m_options.captcha,
                                      m_captchaPane);
    m_captcha->setObjectName(u"captchaView"_s);
    m_captcha->setMinimumHeight(320);
    m_captcha->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_captcha->setSurfaceColor(panelFill());
    auto *corners = new RoundedCorners(m_captcha);
    corners->setColor(panelFill());
    m_captchaHolder->addWidget(m_captcha);
}

void DoubanLoginDialog::refreshColors()
{
    if (m_refreshingColors)
        return;
    m_refreshingColors = true;
    QPalette accent = palette();
    accent.setColor(QPalette::Highlight, AppTheme::button());
    accent.setColor(QPalette::Link, AppTheme::button());
    setPalette(accent);

    setTextColor(m_title, AppTheme::text());
    setTextColor(m_subtitle, AppTheme::secondaryText());
    setTextColor(m_qrCaption, AppTheme::secondaryText());
    setTextColor(m_formCaption, AppTheme::secondaryText());
    setTextColor(m_captchaCaption, AppTheme::secondaryText());
    setTextColor(m_qrScannedText, kQRGreen);
    setTextColor(m_qrProblemText, kQRGreen);
    setTextColor(m_qrProblem, kQRGreen);
    for (QLineEdit *edit : {m_areaCode, m_phone, m_code, m_account, m_password}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, AppTheme::text());
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Highlight, AppTheme::button());
        edit->setPalette(palette);
    }
    setSymbol(m_qrScannedIcon, u"iphone.gen3.radiowaves.left.and.right"_s, 42, kQRGreen);
    setSymbol(m_qrProblemIcon, u"arrow.clockwise"_s, 26, kQRGreen);
    setSymbol(m_signedInIcon, u"checkmark.seal"_s, 42, AppTheme::button());
    if (m_captcha) {
        m_captcha->setSurfaceColor(panelFill());
        if (auto *corners = m_captcha->findChild<RoundedCorners *>())
            corners->setColor(panelFill());
    }
    m_refreshingColors = false;
}

// ---- events ----------------------------------------------------------------------------

void DoubanLoginDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    SoftShadow::paint(painter, panel, kRadius, 40, QPointF(0, 20), QColor(0, 0, 0, int(0.2 * 255)));
    QPainterPath shape;
    shape.addRoundedRect(panel, kRadius, kRadius);
    painter.fillPath(shape, panelFill());

    // The QR card's own shadow, drawn here so the content area does not clip it.
    if (m_content->currentWidget() == m_qrPane && m_qrCard->isVisible()) {
        const QRectF card(m_qrCard->mapTo(this, QPoint(0, 0)), m_qrCard->size());
        SoftShadow::paint(painter, card, 20, 16, QPointF(0, 5), QColor(0, 0, 0, int(0.06 * 255)));
    }

    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 0.8), 1));
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void DoubanLoginDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_model)
        m_model->start();
}

void DoubanLoginDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_model)
        QMetaObject::invokeMethod(m_model.data(), &DoubanLoginModel::cancel, Qt::QueuedConnection);
}

void DoubanLoginDialog::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        refreshColors();
        refresh();
    }
}
