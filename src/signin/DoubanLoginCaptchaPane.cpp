// The sign-in dialog's captcha pane: the web view of the pending challenge, made
// anew for each challenge, and "返回登录".

#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginDialogParts.h"

#include "ui/Controls.h"
#include "web/WebEngineModule.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace DoubanLoginDialogParts;

namespace {

// Rounds the corners of the captcha's web view: paints the panel's colour outside a
// rounded rectangle over it (a mask does not clip the view's texture).
class RoundedCorners : public QWidget {
    Q_OBJECT
public:
    // The overlay is a child of the view it covers, so it is deleted together with that view and
    // needs no owner of its own.
    RoundedCorners(QWidget *view) : QWidget(view)
    {
        // The overlay covers the whole view, so without this it would swallow the clicks and drags
        // meant for the captcha.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // No layout manages the overlay; watching the view's events is how it keeps the same size.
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
        // Show is handled as well as Resize, so the overlay is fitted and back on top of its
        // siblings each time the view appears.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        // The events are only observed; returning true would keep them from the view.
        return false;
    }

    // Fills only the four corner areas: the full rectangle minus one with a 14-pixel radius. The
    // middle stays unpainted, so the page shows through.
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

} // namespace

// The holder starts empty; syncCaptchaView puts a view into it when a challenge is pending.
QWidget *DoubanLoginDialog::buildCaptchaPane()
{
    const auto [pane, column, caption] = makePane(u"captchaPane"_s, 12, false, u"captchaCaption"_s, 13);
    m_captchaCaption = caption;
    m_captchaCaption->setText(u"请完成豆瓣安全验证"_s);
    m_captchaHolder = new QVBoxLayout;
    m_captchaHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_captchaHolder, 1);
    auto *back = new TextButton(u"返回登录"_s, fontOf(13), QMargins(8, 0, 8, 0), pane);
    back->setObjectName(u"backToLogin"_s);
    m_backToLogin = back;
    // No text is passed, because going back is the reader's choice and not a failure to report.
    forwardToModel(m_backToLogin, &QAbstractButton::clicked, this, m_model,
                   [](DoubanLoginModel &model) { model.cancelCaptcha(std::nullopt); });
    column->addWidget(m_backToLogin, 0, Qt::AlignHCenter);
    return pane;
}

// Brings the view in line with the model's challenge. Repeated calls with the same challenge id
// keep the existing view, so a captcha in progress is not restarted.
void DoubanLoginDialog::syncCaptchaView()
{
    const auto &challenge = m_model->challenge();
    if (m_captcha && (!challenge || challenge->id != m_captcha->challengeID())) {
        // The view may be inside one of its own reports: it goes from the event loop.
        CaptchaWebView *old = m_captcha;
        m_captcha = nullptr;
        old->teardown();
        old->hide();
        old->deleteLater();
    }
    if (!challenge || m_captcha)
        return;
    const QUuid id = challenge->id;
    const QPointer<DoubanLoginModel> model = m_model;
    // The id is captured by value and compared again on report, so a late result from a replaced
    // view cannot complete or cancel a newer challenge.
    auto completed = [model, id](QString ticket, QString randstr, QList<QNetworkCookie> cookies) {
        if (model && model->challenge() && model->challenge()->id == id)
            model->completeCaptcha(ticket, randstr, cookies);
    };
    auto cancelled = [model, id](std::optional<QString> message) {
        if (model && model->challenge() && model->challenge()->id == id)
            model->cancelCaptcha(message);
    };
    WebEngine *engine = WebEngineModule::engine();
    if (!engine) {
        // No web page can be shown: the step ends with the reason, from the event loop.
        QTimer::singleShot(0, model, [cancelled] { cancelled(WebEngineModule::errorText()); });
        return;
    }
    m_captcha = engine->makeCaptchaView(*challenge, model->client(), completed, cancelled,
                                        m_options.captcha.cookieWaitMs, m_options.captcha.pageLoadTimeoutMs,
                                        m_captchaPane);
    m_captcha->setObjectName(u"captchaView"_s);
    m_captcha->setMinimumHeight(320);
    m_captcha->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    new RoundedCorners(m_captcha);
    // Must follow the creation of the overlay, which is looked up among the view's children to
    // receive its colour.
    refreshCaptchaSurface();
    m_captchaHolder->addWidget(m_captcha);
}

// Gives the page background and the painted corners the same panel colour, so the corners blend
// into the panel. Does nothing while no view exists.
void DoubanLoginDialog::refreshCaptchaSurface()
{
    if (!m_captcha)
        return;
    m_captcha->setSurfaceColor(panelFill());
    if (auto *corners = m_captcha->findChild<RoundedCorners *>())
        corners->setColor(panelFill());
}

#include "DoubanLoginCaptchaPane.moc"
