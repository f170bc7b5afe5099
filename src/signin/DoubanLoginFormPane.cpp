// The sign-in dialog's form pane: the SMS form (area code, phone, code and its send
// button) or the password form (account, password), the primary button and the
// links below it.

#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginDialogParts.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;
using namespace DoubanLoginDialogParts;

// The boxes of both forms share one column, and refreshFormPane() shows one pair at a time; hidden
// boxes take no room in the layout. Keyboard focus moves in the order in which the widgets are
// created here.
QWidget *DoubanLoginDialog::buildFormPane()
{
    const auto [pane, column, caption] = makePane(u"formPane"_s, 16, true, u"formCaption"_s);
    m_formCaption = caption;
    column->addSpacing(8 - 0);

    // A field writes the model's value as it is typed; Return submits.
    const auto bind = [this](QLineEdit *edit, void (DoubanLoginModel::*setter)(const QString &)) {
        // textEdited comes only from the user's typing, not from setText(), so syncField() can
        // write the model's value into the field without sending it back to the model.
        connect(edit, &QLineEdit::textEdited, this, [this, setter](const QString &text) {
            if (m_model)
                (m_model.data()->*setter)(text);
        });
        forwardToModel(edit, &QLineEdit::returnPressed, this, m_model, &DoubanLoginModel::submit);
    };
    // A box of the form; its fields go in its row before it joins the column.
    const auto makeBox = [pane](const QString &name) {
        auto *box = new FieldBox(pane);
        box->setObjectName(name);
        return box;
    };

    auto *phoneBox = makeBox(u"phoneBox"_s);
    m_phoneBox = phoneBox;
    m_areaCode = makeField(u"areaCode"_s, u"+86"_s, phoneBox);
    // makeField() has used the placeholder as the accessible name, and "+86" alone would not tell
    // a screen reader what the field is for.
    m_areaCode->setAccessibleName(u"国家或地区区号"_s);
    m_areaCode->setFixedWidth(40);
    auto *divider = new QWidget(phoneBox);
    divider->setObjectName(u"divider"_s);
    divider->setFixedSize(1, 18);
    // A plain widget does not paint its background role unless auto-fill is on; without it the
    // divider would be invisible.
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

    auto *codeBox = makeBox(u"codeBox"_s);
    m_codeBox = codeBox;
    m_code = makeField(u"code"_s, u"短信验证码"_s, codeBox);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    // The idle title comes from the function that also words the countdown. The button must stay a
    // TextButton, because refreshSmsButton() casts it back to that type.
    auto *sms = new TextButton(smsButtonTitle(0), fontOf(12, QFont::Medium), QMargins(), codeBox);
    sms->setObjectName(u"smsButton"_s);
    m_smsButton = sms;
    forwardToModel(m_smsButton, &QAbstractButton::clicked, this, m_model, &DoubanLoginModel::sendSMS);
    codeBox->row()->addWidget(m_code, 1);
    codeBox->row()->addWidget(m_smsButton);
    bind(m_code, &DoubanLoginModel::setCode);
    column->addWidget(codeBox);

    // The password form: one field a box.
    const auto addSingleField = [&](const QString &boxName, const QString &fieldName, const QString &placeholder,
                                    void (DoubanLoginModel::*setter)(const QString &)) {
        auto *box = makeBox(boxName);
        QLineEdit *field = makeField(fieldName, placeholder, box);
        box->row()->addWidget(field, 1);
        bind(field, setter);
        column->addWidget(box);
        return std::pair<QWidget *, QLineEdit *>(box, field);
    };
    std::tie(m_accountBox, m_account) =
        addSingleField(u"accountBox"_s, u"account"_s, u"手机号 / 邮箱"_s, &DoubanLoginModel::setAccount);
    std::tie(m_passwordBox, m_password) =
        addSingleField(u"passwordBox"_s, u"password"_s, u"密码"_s, &DoubanLoginModel::setPassword);
    m_password->setEchoMode(QLineEdit::Password);

    // The text stays empty here, since refreshFormPane() sets it according to the busy state.
    m_primary = new PrimaryButton({}, pane);
    m_primary->setObjectName(u"primary"_s);
    forwardToModel(m_primary, &QAbstractButton::clicked, this, m_model, &DoubanLoginModel::submit);
    column->addWidget(m_primary);

    auto *links = new QVBoxLayout;
    links->setSpacing(4);
    auto *agreement = new TextButton(u"豆瓣使用协议与隐私政策"_s, fontOf(11), QMargins(2, 1, 2, 1), pane);
    agreement->setObjectName(u"agreement"_s);
    agreement->setColor(&AppTheme::secondaryText);
    m_agreement = agreement;
    // The address is worked out at the click, so it follows the model's hosts at that moment.
    connect(m_agreement, &QAbstractButton::clicked, this, [this] { openLink(agreementURL()); });
    links->addWidget(m_agreement, 0, Qt::AlignHCenter);
    m_smsHelp = new TextButton(u"收不到验证码？"_s, fontOf(11), QMargins(2, 1, 2, 1), pane);
    m_smsHelp->setObjectName(u"smsHelp"_s);
    connect(m_smsHelp, &QAbstractButton::clicked, this, [this] { openLink(smsHelpURL()); });
    links->addWidget(m_smsHelp, 0, Qt::AlignHCenter);
    column->addLayout(links);
    // Closes the stretch that makePane() opened for a centred pane; the two together keep the form
    // in the vertical middle.
    column->addStretch();
    return pane;
}

// Expects a live model: refresh() has checked the pointer before it calls this.
void DoubanLoginDialog::refreshFormPane()
{
    DoubanLoginModel *model = m_model;
    const bool busy = model->isBusy();
    // Every mode other than SMS selects the password boxes, QR included, but in QR mode this pane
    // is not the one in front.
    const bool smsMode = model->mode() == DoubanLoginModel::Mode::SMS;
    m_formCaption->setText(smsMode ? u"使用手机号验证登录"_s : u"使用豆瓣账号和密码登录"_s);
    for (QWidget *box : {m_phoneBox, m_codeBox})
        box->setVisible(smsMode);
    for (QWidget *box : {m_accountBox, m_passwordBox})
        box->setVisible(!smsMode);
    const std::pair<QLineEdit *, QString> fields[] = {{m_areaCode, model->areaCode()}, {m_phone, model->phone()},
                                                      {m_code, model->code()},         {m_account, model->account()},
                                                      {m_password, model->password()}};
    for (const auto &[edit, value] : fields)
        syncField(edit, value);
    // Disabling the pane locks its fields and links together while a request runs.
    m_formPane->setEnabled(!busy);
    m_primary->setText(busy ? u"正在连接…"_s : u"登录"_s);
    m_primary->setEnabled(!busy);
    // The help link appears once a retry time is set and stays after the countdown has ended, for
    // as long as the model keeps that time.
    m_smsHelp->setVisible(smsMode && model->smsRetryAt().has_value());
    refreshSmsButton();
}

// Called by refresh() and by each tick of the countdown. The seconds are computed afresh from the
// clock instead of being counted down, so a late tick corrects itself.
void DoubanLoginDialog::refreshSmsButton()
{
    if (!m_model)
        return;
    const auto &retryAt = m_model->smsRetryAt();
    const QDateTime current = now();
    const int seconds = retryAt ? secondsLeft(*retryAt, current) : 0;
    // The countdown runs while the retry time lies ahead.
    if (seconds > 0) {
        // Starting a running timer would begin its interval anew, and refreshes arriving in quick
        // succession, as during typing, could hold back the next tick.
        if (!m_countdown->isActive())
            m_countdown->start();
    } else {
        m_countdown->stop();
    }
    auto *button = static_cast<TextButton *>(m_smsButton);
    // With 41.2 seconds left the title reads "42 秒后重发" in the secondary colour and the button is
    // disabled; at 0 the idle title and accent colour return.
    button->setText(smsButtonTitle(seconds));
    button->setColor(seconds > 0 ? &AppTheme::secondaryText : &AppTheme::button);
    // The button has its own busy check because a tick can arrive during a request.
    button->setEnabled(seconds == 0 && !m_model->isBusy());
}

void DoubanLoginDialog::syncField(QLineEdit *edit, const QString &value)
{
    // setText() moves the cursor to the end, so writing back an equal value would disturb someone
    // typing in the middle of the text. When the model holds a different value, the field follows
    // it.
    if (edit->text() != value)
        edit->setText(value);
}
