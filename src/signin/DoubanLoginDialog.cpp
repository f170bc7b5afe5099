// The dialog's frame: the header, the method tabs, the content area, the footer, and
// what follows the model. Each pane of the content area is built and refreshed in a
// file of its own (DoubanLogin*Pane.cpp).
#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginDialogParts.h"

#include "ui/SoftShadow.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/PillTabBar.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using namespace DoubanLoginDialogParts;

// The widget is larger than the visible panel by these margins. The constructor adds them to the
// layout's insets and panelRect() takes them off again, so both must keep using this one value.
// Across, the content is 440 - 2 * 32 = 376 wide, which with insets and shadow margins makes a
// widget 520 wide.
const QMargins DoubanLoginDialog::kShadowMargins(40, 56, 40, 56);
const QColor DoubanLoginDialog::kQRGreen = QColor::fromRgbF(0.31f, 0.39f, 0.18f);

namespace {

// A tab's position is the mode's index in allModes(), the same list that supplies the tab titles
// and turns a clicked index back into a mode. A mode absent from that list gives -1.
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

// Everything is built before the first refresh, because refresh() and refreshColors() use the pane
// pointers without null checks.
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
    // The dialog takes the layout's size hint as its fixed size, so it resizes by itself when
    // refresh() changes the content height or hides the footer.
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
    // The order of insertion carries no meaning: refresh() selects a pane by its pointer, not by
    // its stack index.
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
    // The fixed height reserves room for wrapped text, so a longer message does not resize the
    // panel.
    m_message->setFixedHeight(42);
    m_message->setFixedWidth(kPanelWidth - 2 * kInsetX);
    footer->addWidget(m_message);
    auto *cancel = new TextButton(u"取消"_s, fontOf(13), QMargins(20, 6, 20, 6), m_footer);
    cancel->setObjectName(u"cancel"_s);
    cancel->setColor(&AppTheme::secondaryText);
    m_cancel = cancel;
    forwardToModel(m_cancel, &QAbstractButton::clicked, this, m_model, &DoubanLoginModel::cancel);
    footer->addWidget(m_cancel, 0, Qt::AlignHCenter);
    stack->addWidget(m_footer);

    // Escape cancels the attempt, also during the captcha step.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut works while the focus is on the dialog or one of its children, and leaves
    // Escape alone elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    forwardToModel(escape, &QShortcut::activated, this, m_model, &DoubanLoginModel::cancel);

    // The timer has to exist before the first refresh(), which reaches refreshSmsButton() and
    // starts or stops it there.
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

    // setPalette() inside refreshColors() delivers a palette change at once, and changeEvent()
    // then calls refresh(). Neither call may therefore move above the building of the panes or the
    // countdown timer.
    refreshColors();
    refresh();
}

DoubanLoginDialog::~DoubanLoginDialog()
{
    // The captcha view is torn down while the dialog is still whole; the base class deletes the
    // child widgets only after this body has run.
    if (m_captcha)
        m_captcha->teardown();
    // Leaving the screen ends the attempt; from the event loop, since the owner may
    // react by deleting views.
    if (m_model)
        QMetaObject::invokeMethod(m_model.data(), &DoubanLoginModel::cancel, Qt::QueuedConnection);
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
    // Without a model the installed accounts root stands in. Only the scheme and authority of the
    // root are kept, so a path or query configured there does not end up in the link.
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
    // Rounding up keeps the button locked until the time is really reached: 41200 ms left gives
    // 42, 1 ms gives 1, and 0 or a time already past gives 0.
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
    // The order of the tests is the priority: a pending challenge wins over an authenticated
    // model, and both win over the mode. Form serves the SMS and password modes, and also a model
    // that is gone.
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

// Rebuilds the whole visible state from the model, so it may run at any time and repeatedly. Once
// the model is gone the dialog keeps its last appearance.
void DoubanLoginDialog::refresh()
{
    if (!m_model)
        return;
    DoubanLoginModel *model = m_model;
    const bool hasChallenge = model->challenge().has_value();
    const bool busy = model->isBusy();
    const bool qrMode = model->mode() == DoubanLoginModel::Mode::QR;

    // Header and tabs
    m_title->setText(hasChallenge ? u"安全验证"_s : u"登录豆瓣"_s);
    m_subtitle->setText(hasChallenge ? u"完成验证后继续登录豆瓣"_s : u"让喜欢的书，在这里相遇"_s);
    m_tabs->setVisible(!hasChallenge);
    m_tabs->setSelectedIndex(modeIndex(model->mode()));
    // The method cannot be changed while a request runs, a challenge is pending or the sign-in has
    // succeeded.
    m_tabs->setEnabled(!busy && !hasChallenge && !model->authenticated());

    // Content
    m_content->setFixedHeight(hasChallenge ? kCaptchaContentHeight : kContentHeight);
    syncCaptchaView();
    // The enumerator's value is the array index: Captcha is 2 and picks m_captchaPane, although
    // that pane was added to the stack last. A change to Step must be repeated here, or the wrong
    // pane shows.
    QWidget *const panes[] = {m_qrPane, m_formPane, m_captchaPane, m_signedInPane}; // in the order of Step
    m_content->setCurrentWidget(panes[int(step())]);

    // The panes
    refreshQRPane();
    refreshFormPane();
    refreshSignedInPane();

    // Footer
    m_footer->setVisible(!hasChallenge);
    QColor messageColor;
    // An error hides an info message when both are set; the standing hint for the mode appears
    // only without either.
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
    // The panel and the QR card's shadow are painted by the dialog itself, and the shadow depends
    // on the current pane, so changes in the children alone are not enough.
    update();
}

void DoubanLoginDialog::refreshColors()
{
    // Setting the dialog's palette below sends a palette change straight back through
    // changeEvent() to this method; the flag ends that recursion.
    if (m_refreshingColors)
        return;
    m_refreshingColors = true;
    // Children that do not set these roles themselves inherit the accent from the dialog's
    // palette.
    QPalette accent = palette();
    accent.setColor(QPalette::Highlight, AppTheme::button());
    accent.setColor(QPalette::Link, AppTheme::button());
    setPalette(accent);

    const std::pair<QWidget *, QColor> tones[] = {
        {m_title, AppTheme::text()},
        {m_subtitle, AppTheme::secondaryText()},
        {m_qrCaption, AppTheme::secondaryText()},
        {m_formCaption, AppTheme::secondaryText()},
        {m_captchaCaption, AppTheme::secondaryText()},
        // The QR card is white in both appearances: its texts keep the card's green.
        {m_qrScannedText, kQRGreen},
        {m_qrProblemText, kQRGreen},
        {m_qrProblem, kQRGreen},
    };
    for (const auto &[widget, color] : tones)
        setTextColor(widget, color);
    for (QLineEdit *edit : {m_areaCode, m_phone, m_code, m_account, m_password}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, AppTheme::text());
        // The transparent base lets the surrounding box show through the field.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Highlight, AppTheme::button());
        edit->setPalette(palette);
    }
    // Symbols are pixmaps with their colour drawn in, so a new appearance needs them rendered
    // again.
    setSymbol(m_qrScannedIcon, u"iphone.gen3.radiowaves.left.and.right"_s, 42, kQRGreen);
    setSymbol(m_qrProblemIcon, u"arrow.clockwise"_s, 26, kQRGreen);
    setSymbol(m_signedInIcon, u"checkmark.seal"_s, 42, AppTheme::button());
    refreshCaptchaSurface();
    m_refreshingColors = false;
}

// ---- events ----------------------------------------------------------------------------

void DoubanLoginDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    // Painting goes from back to front: panel shadow, fill, card shadow, then the border. The
    // shadow's alpha is 0.2 * 255 = 51.
    SoftShadow::paint(painter, panel, kRadius, 40, QPointF(0, 20), QColor(0, 0, 0, int(0.2 * 255)));
    QPainterPath shape;
    shape.addRoundedRect(panel, kRadius, kRadius);
    painter.fillPath(shape, panelFill());

    // The QR card's own shadow, drawn here so the content area does not clip it.
    if (m_content->currentWidget() == m_qrPane && m_qrCard->isVisible()) {
        // The card lies deeper in the widget tree, so its corner is mapped into the dialog's
        // coordinates first.
        const QRectF card(m_qrCard->mapTo(this, QPoint(0, 0)), m_qrCard->size());
        SoftShadow::paint(painter, card, 20, 16, QPointF(0, 5), QColor(0, 0, 0, int(0.06 * 255)));
    }

    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 0.8), 1));
    // Half a pixel of inset centres the 1-wide pen inside the panel's edge, so the line does not
    // straddle two pixel rows.
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void DoubanLoginDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; they must not start the attempt again.
    if (!event->spontaneous() && m_model)
        m_model->start();
}

void DoubanLoginDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The queued call runs after the hide event has returned, so an owner that reacts by deleting
    // the dialog does not do so in the middle of it. If the model is deleted first, Qt drops the
    // call.
    if (!event->spontaneous() && m_model)
        QMetaObject::invokeMethod(m_model.data(), &DoubanLoginModel::cancel, Qt::QueuedConnection);
}

void DoubanLoginDialog::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours come first, then refresh(), which sets those that depend on the model, such as the
    // message's and the SMS button's.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        refreshColors();
        refresh();
    }
}
