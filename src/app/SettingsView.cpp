/*
 * Builds the settings page as one scrolling column of cards and keeps it in step with the stored
 * choices, the signed-in user, the Exa key and the disk cache. Each card is made by section(), and
 * the picks go to the settings file as soon as they are made. Labels carry only a tone;
 * applyColors turns tones into colours, so it has to run after labels are added and again when the
 * palette changes. Account changes come in through authUserChanged and rebuild just the account
 * row. Clearing the cache and signing out first ask through a confirmation, one of each at a time.
 */
#include "app/SettingsView.h"
#include "ui/Labels.h"

#include "app/AppAppearance.h"
#include "app/AppResources.h"
#include "state/AppState.h"
#include "app/ShellAlerts.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "app/UserAvatar.h"
#include "core/Network.h"
#include "core/SettingsFile.h"
#include "reading/StatisticsDisplayMode.h"
#include "subscriptions/ExaKeySettings.h"
#include "ui/Symbols.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

// Both storedAppearance and chooseAppearance use this key; with another name, choices already
// stored would no longer be found.
const QString SettingsView::kAppearanceKey = QStringLiteral("appearance");
const QString SettingsView::kStatisticsDisplayModeKey = QStringLiteral("statisticsDisplayMode");

namespace {

// One entry of a picker: `value` is what gets stored and compared, `label` is what the reader
// sees. A label can be reworded freely, while a changed value no longer matches settings already
// written.
struct Option {
    QString value;
    QString label;
};

// Built on the first call and kept, so the returned reference stays valid for callers that iterate
// over it.
const QList<Option> &appearanceOptions()
{
    static const QList<Option> options{{QStringLiteral("system"), QStringLiteral("跟随系统")},
                                       {QStringLiteral("light"), QStringLiteral("亮色")},
                                       {QStringLiteral("dark"), QStringLiteral("暗色")}};
    return options;
}

// The values must be the ones StatisticsDisplayMode stores and returns, since the constructor
// looks its stored mode up among them.
const QList<Option> &statisticsOptions()
{
    static const QList<Option> options{{QStringLiteral("chart"), QStringLiteral("图表")},
                                       {QStringLiteral("text"), QStringLiteral("文字排行")}};
    return options;
}

// Which colour a label takes; read again when the appearance changes.
enum class Tone { Text, Secondary, Destructive };
// Name of the dynamic property that holds a label's Tone as an int. applyColors skips labels
// without it.
constexpr char kTone[] = "settingsTone";

// Only records the tone; the colour itself comes with the next applyColors. Returns the label so
// that the call can be nested.
QLabel *toned(QLabel *label, Tone tone)
{
    label->setProperty(kTone, int(tone));
    return label;
}

QLabel *tonedLabel(const QString &text, QWidget *parent, Tone tone = Tone::Text)
{
    return toned(makePlainLabel(text, parent), tone);
}

// Asks AppTheme on every call, so the result fits the appearance of that moment. Text leaves the
// switch for the common return below, which would also serve a number outside the enum.
QColor colorOf(Tone tone)
{
    switch (tone) {
    case Tone::Secondary: return AppTheme::secondaryText();
    case Tone::Destructive: return AppTheme::destructive();
    case Tone::Text: break;
    }
    return AppTheme::text();
}

// A hairline between the rows of a card.
class RowSeparator : public QWidget {
public:
    explicit RowSeparator(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Starts 14 in from the left and runs to the right edge: in a row 300 wide the line covers
        // x = 14 to 299.
        painter.fillRect(rect().adjusted(14, 0, 0, 0), AppTheme::separator());
    }
};

// The page behind the cards.
class FormPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::groupedBackground());
    }
};

// Writes a number with at most `decimals` places and no idle zeros: 2.0 becomes "2", 1.50 becomes
// "1.5". The C locale guarantees the "." that the trimming looks for, whatever the system
// language.
QString trimmedNumber(double value, int decimals)
{
    QString text = QLocale::c().toString(value, 'f', decimals);
    // Without a point the zeros belong to the number: 100 with no decimals must stay "100".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// `side` and `radius` are in logical pixels. The pixmap holds side × dpr real ones, so 58 at a
// ratio of 2 gives 116 × 116 and stays sharp.
QPixmap roundedIcon(const QImage &image, int side, qreal radius, qreal dpr)
{
    QPixmap result(QSize(side, side) * dpr);
    // A new pixmap has undefined contents; the corners outside the clip are never painted and
    // would show them.
    result.fill(Qt::transparent);
    // Set before the painter opens, so that it draws in logical coordinates and the rectangles
    // below need no scaling.
    result.setDevicePixelRatio(dpr);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(0, 0, side, side), image);
    return result;
}

} // namespace

// Counts in steps of 1000, not 1024, with finer decimals for larger units: 999 gives "999 字节",
// 45,300 gives "45 KB", 2,000,000 gives "2 MB" and 1,250,000,000 gives "1.25 GB".
QString SettingsView::formatByteCount(qint64 bytes)
{
    // Zero reads as "0 KB" rather than as bytes; a negative size is shown the same way.
    if (bytes <= 0)
        return QStringLiteral("0 KB");
    if (bytes < 1000)
        return QStringLiteral("%1 字节").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(trimmedNumber(double(bytes) / 1e3, 0));
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(trimmedNumber(double(bytes) / 1e6, 1));
    return QStringLiteral("%1 GB").arg(trimmedNumber(double(bytes) / 1e9, 2));
}

QString SettingsView::notSavedText()
{
    return QStringLiteral("设置未能保存到磁盘，下次启动时会恢复原来的设置。");
}

// "system" stands in only when nothing is stored. A stored value is returned unchecked, even one
// that appearanceOptions does not list.
QString SettingsView::storedAppearance(QSettings *defaults)
{
    return defaults->value(kAppearanceKey, QStringLiteral("system")).toString();
}

// The pickers and both buttons are created in the initialiser list because buildAccountRow, called
// early below, can reach applyColors, which touches the buttons. The sections are then added from
// top to bottom.
SettingsView::SettingsView(AppState *appState, QSettings *defaults, QWidget *parent,
                           std::shared_ptr<const ExaKeyStore> exaKeys)
    : QWidget(parent), m_appState(appState), m_defaults(defaults), m_form(new FormPage),
      m_appearance(new QComboBox), m_statistics(new QComboBox), m_cacheSizeLabel(new QLabel),
      m_clearCache(new QPushButton(QStringLiteral("清理图片缓存"))), m_logout(new QPushButton(QStringLiteral("退出登录")))
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("设置"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the viewport's width, so long captions wrap; there is no horizontal bar to
    // reach text that runs wider.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(24, 20, 24, 24);
    form->setSpacing(6);
    auto *title = tonedLabel(QStringLiteral("设置"), m_form);
    title->setFont(AppTheme::font(font(), AppTheme::kTitle2, QFont::Bold));
    form->addWidget(title);
    form->addSpacing(6);

    // 1. Account.
    section(QStringLiteral("账户"), form, &m_accountBody);
    // Needs m_accountBody, which the section call just above fills in. It runs before the sign-out
    // card exists, so that card gets its visibility further down.
    buildAccountRow();

    // 2. Appearance.
    QVBoxLayout *display = nullptr;
    section(QStringLiteral("显示"), form, &display);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(tonedLabel(QStringLiteral("外观"), m_form));
        row->addStretch();
        // The stored value travels as the item's data. findData and chooseAppearance work with
        // that, not with the visible text.
        for (const Option &option : appearanceOptions())
            m_appearance->addItem(option.label, option.value);
        m_appearance->setObjectName(QStringLiteral("appearancePicker"));
        // Focus comes by Tab only; a click on the picker does not take it.
        m_appearance->setFocusPolicy(Qt::TabFocus);
        row->addWidget(m_appearance);
        display->addLayout(row);
        auto *caption = tonedLabel(QStringLiteral("选择显示风格，或让应用跟随系统自动切换。"), m_form, Tone::Secondary);
        caption->setFont(AppTheme::font(font(), AppTheme::kCaption + 1));
        caption->setWordWrap(true);
        display->addWidget(caption);
    }

    // 3. Statistics.
    QVBoxLayout *statistics = nullptr;
    section(QStringLiteral("藏书统计设置"), form, &statistics);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(tonedLabel(QStringLiteral("统计展示方式"), m_form));
        row->addStretch();
        for (const Option &option : statisticsOptions())
            m_statistics->addItem(option.label, option.value);
        m_statistics->setObjectName(QStringLiteral("statisticsPicker"));
        m_statistics->setFocusPolicy(Qt::TabFocus);
        row->addWidget(m_statistics);
        statistics->addLayout(row);
        auto *caption = tonedLabel(QStringLiteral("图表模式展示数据图表；文字模式展示排行和列表。"), m_form, Tone::Secondary);
        caption->setFont(AppTheme::font(font(), AppTheme::kCaption + 1));
        caption->setWordWrap(true);
        statistics->addWidget(caption);
    }

    // 4. The access key of the subscription feed's searches.
    QVBoxLayout *feed = nullptr;
    section(QStringLiteral("订阅动态"), form, &feed);
    // A null store is replaced by a default one, so buildExaKeyRow is always handed a store.
    buildExaKeyRow(feed, exaKeys ? std::move(exaKeys) : std::make_shared<const ExaKeyStore>());

    // 5. Storage.
    QVBoxLayout *storage = nullptr;
    section(QStringLiteral("存储空间"), form, &storage);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(tonedLabel(QStringLiteral("图片与网络缓存"), m_form));
        row->addStretch();
        // This label comes from the initialiser list and not from tonedLabel, so its tone and
        // plain text format are set by hand.
        toned(m_cacheSizeLabel, Tone::Secondary);
        m_cacheSizeLabel->setTextFormat(Qt::PlainText);
        m_cacheSizeLabel->setObjectName(QStringLiteral("cacheSize"));
        row->addWidget(m_cacheSizeLabel);
        storage->addLayout(row);
        storage->addWidget(new RowSeparator(m_form));
        m_clearCache->setObjectName(QStringLiteral("clearCache"));
        m_clearCache->setFlat(true);
        m_clearCache->setCursor(Qt::PointingHandCursor);
        // Holds no colour and is therefore set once; the sheet of m_logout names one and is
        // rebuilt in applyColors.
        m_clearCache->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 2px 0; border: none; }"));
        storage->addWidget(m_clearCache);
        connect(m_clearCache, &QPushButton::clicked, this, &SettingsView::confirmClearCache);
    }

    // 6. About.
    QVBoxLayout *about = nullptr;
    section(QStringLiteral("关于"), form, &about);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        const QImage icon = AppResources::appIcon();
        // Without an icon no label is added, and the text starts at the card's edge instead of
        // after a gap.
        if (!icon.isNull()) {
            auto *image = new QLabel(m_form);
            image->setObjectName(QStringLiteral("aboutIcon"));
            image->setFixedSize(58, 58);
            image->setPixmap(roundedIcon(icon, 58, 13, devicePixelRatioF()));
            row->addWidget(image, 0, Qt::AlignVCenter);
        }
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto *name = tonedLabel(QStringLiteral("青岚阁"), m_form);
        name->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::Bold));
        lines->addWidget(name);
        lines->addWidget(tonedLabel(QStringLiteral("一个安静的私人藏书空间"), m_form, Tone::Secondary));
        row->addLayout(lines, 1);
        about->addLayout(row);
        about->addWidget(new RowSeparator(m_form));
        auto *text = tonedLabel(
            QStringLiteral("用来记录、整理和回看属于你的每一本书。它不催你完成阅读，只是安静地保存这些细小的喜欢。"), m_form,
            Tone::Secondary);
        text->setWordWrap(true);
        about->addWidget(text);
    }

    // 7. Sign-out.
    QVBoxLayout *signOut = nullptr;
    // The card is kept so that the whole section can be hidden, not just its button.
    m_logoutCard = section(QString(), form, &signOut);
    {
        m_logout->setObjectName(QStringLiteral("settingsLogout"));
        m_logout->setFlat(true);
        m_logout->setCursor(Qt::PointingHandCursor);
        signOut->addWidget(m_logout);
        connect(m_logout, &QPushButton::clicked, this, &SettingsView::confirmLogout);
    }
    m_logoutCard->setVisible(appState->authUser().has_value());
    // Takes up spare height, so the cards stay together at the top of a tall window.
    form->addStretch();
    // Until here the form has no parent, and findChildren on this view does not reach its labels.
    // The applyColors at the end of the constructor must stay below this line.
    scroll->setWidget(m_form);

    // Stored choices; a value outside the options marks none.
    m_appearance->setCurrentIndex(m_appearance->findData(storedAppearance(defaults)));
    m_statistics->setCurrentIndex(
        m_statistics->findData(StatisticsDisplayMode::stored(defaults)));
    // Connected only now: filling a combo box selects its first item, and restoring the stored
    // choice moves the index again. Either would otherwise be stored and applied as if the reader
    // had picked it.
    connect(m_appearance, &QComboBox::currentIndexChanged, this, &SettingsView::chooseAppearance);
    connect(m_statistics, &QComboBox::currentIndexChanged, this, &SettingsView::chooseStatisticsMode);
    connect(appState, &AppState::authUserChanged, this, &SettingsView::buildAccountRow);

    measureCache();
    applyColors();
}

// Adds a heading (or, for an empty title, a gap of 14) and a card to `into`. The layout to fill
// comes back through `body`, which must not be null; the card is returned for callers that hide it
// later.
QWidget *SettingsView::section(const QString &title, QVBoxLayout *into, QVBoxLayout **body)
{
    if (!title.isEmpty()) {
        auto *header = tonedLabel(title, m_form, Tone::Secondary);
        header->setFont(AppTheme::font(font(), AppTheme::kCaption + 1, QFont::DemiBold));
        header->setContentsMargins(4, 10, 0, 2);
        into->addWidget(header);
    } else {
        into->addSpacing(14);
    }
    auto *card = new RoundedCard(10, m_form);
    // The colour functions themselves are passed, not the colours they return at this moment.
    card->setFill(&AppTheme::cardBackground);
    card->setBorder(&AppTheme::border);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    into->addWidget(card);
    *body = layout;
    return card;
}

// Runs once from the constructor and again on every authUserChanged. The old row is always dropped
// and a new one made if there is a user, so name, ID and avatar cannot mix two accounts.
void SettingsView::buildAccountRow()
{
    if (m_accountRow) {
        // deleteLater leaves the row alive until the event loop runs again; hidden, it takes no
        // room beside its successor meanwhile.
        m_accountRow->hide();
        m_accountRow->deleteLater();
        m_accountRow = nullptr;
    }
    const std::optional<AuthUser> &user = m_appState->authUser();
    // Without a user the section says so, and there is nothing to sign out of.
    if (!m_signedOutLine) {
        // Made on the first call and afterwards only shown or hidden.
        m_signedOutLine = tonedLabel(QStringLiteral("尚未登录，登录后这里显示你的豆瓣账户。"), m_form, Tone::Secondary);
        m_signedOutLine->setObjectName(QStringLiteral("signedOutLine"));
        m_signedOutLine->setWordWrap(true);
        m_accountBody->addWidget(m_signedOutLine);
    }
    m_signedOutLine->setVisible(!user);
    // Still null on the first call, which comes before the sign-out section is built.
    if (m_logoutCard)
        m_logoutCard->setVisible(user.has_value());
    if (!user)
        return;
    QWidget *card = m_accountBody->parentWidget();
    // A widget of its own rather than a bare layout, so the next rebuild can hide and delete the
    // row with all its children in one go.
    m_accountRow = new QWidget(card);
    m_accountRow->setObjectName(QStringLiteral("accountRow"));
    auto *row = new QHBoxLayout(m_accountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(makeUserAvatar(user->avatar, 44, 0, m_accountRow), 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto *name = tonedLabel(user->name.isEmpty() ? QStringLiteral("用户") : user->name, m_accountRow);
    name->setObjectName(QStringLiteral("accountName"));
    name->setFont(AppTheme::font(font(), AppTheme::kHeadline, QFont::DemiBold));
    lines->addWidget(name);
    auto *id = tonedLabel(QStringLiteral("用户 ID：") + user->providerUserId, m_accountRow, Tone::Secondary);
    id->setObjectName(QStringLiteral("accountID"));
    id->setFont(AppTheme::font(font(), AppTheme::kCaption + 1));
    lines->addWidget(id);
    row->addLayout(lines, 1);
    m_accountBody->addWidget(m_accountRow);
    // The new labels carry just their tones so far. During construction this does not reach them
    // yet, and the constructor's last call colours them.
    applyColors();
}

// Lays out the key's entry row and ties it to ExaKeySettings, which does the storing. Buttons and
// Return send requests there; its signals bring the outcome back, and showExaKeyState redraws from
// it.
void SettingsView::buildExaKeyRow(QVBoxLayout *into, std::shared_ptr<const ExaKeyStore> store)
{
    m_exaKey = new ExaKeySettings(std::move(store), this);
    auto *header = new QHBoxLayout;
    header->addWidget(tonedLabel(QStringLiteral("Exa API Key"), m_form));
    header->addStretch();
    m_exaKeyStatus = tonedLabel(QString(), m_form, Tone::Secondary);
    m_exaKeyStatus->setObjectName(QStringLiteral("exaKeyStatus"));
    header->addWidget(m_exaKeyStatus);
    into->addLayout(header);

    auto *entry = new QHBoxLayout;
    m_exaKeyField = new QLineEdit(m_form);
    m_exaKeyField->setObjectName(QStringLiteral("exaKeyField"));
    // Never shown, never offered to copy, never remembered by an input method.
    m_exaKeyField->setEchoMode(QLineEdit::Password);
    m_exaKeyField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_exaKeyField->setPlaceholderText(QStringLiteral("粘贴新的 Exa API Key"));
    entry->addWidget(m_exaKeyField, 1);
    m_exaKeySave = new DialogButton(QStringLiteral("保存"), DialogButton::Role::Accent, m_form);
    m_exaKeySave->setObjectName(QStringLiteral("exaKeySave"));
    entry->addWidget(m_exaKeySave);
    m_exaKeyRemove = new DialogButton(QStringLiteral("移除"), DialogButton::Role::Plain, m_form);
    m_exaKeyRemove->setObjectName(QStringLiteral("exaKeyRemove"));
    entry->addWidget(m_exaKeyRemove);
    into->addLayout(entry);

    m_exaKeyError = tonedLabel(QString(), m_form, Tone::Destructive);
    m_exaKeyError->setObjectName(QStringLiteral("exaKeyError"));
    m_exaKeyError->setWordWrap(true);
    into->addWidget(m_exaKeyError);
    auto *caption = tonedLabel(QStringLiteral("用于查询订阅作家的动态，只保存在系统钥匙串中。"), m_form, Tone::Secondary);
    caption->setFont(AppTheme::font(font(), AppTheme::kCaption + 1));
    caption->setWordWrap(true);
    into->addWidget(caption);

    // Shared by the button and the Return key. The text is handed over as typed.
    const auto save = [this] { m_exaKey->save(m_exaKeyField->text()); };
    connect(m_exaKeySave, &QPushButton::clicked, this, save);
    connect(m_exaKeyField, &QLineEdit::returnPressed, this, save);
    connect(m_exaKeyField, &QLineEdit::textChanged, this, &SettingsView::showExaKeyState);
    connect(m_exaKeyRemove, &QPushButton::clicked, m_exaKey, &ExaKeySettings::remove);
    connect(m_exaKey, &ExaKeySettings::changed, this, &SettingsView::showExaKeyState);
    // The field is emptied on `saved` alone, so the typed key stays in place until then. Clearing
    // it also fires textChanged, which disables the save button again.
    connect(m_exaKey, &ExaKeySettings::saved, m_exaKeyField, &QLineEdit::clear);
    showExaKeyState();
    // Last, after the connections, so that no change it reports is missed.
    m_exaKey->refresh();
}

// Works everything out afresh from m_exaKey and the field and remembers nothing, so it can run
// after any change. All widgets of the key section must exist by then.
void SettingsView::showExaKeyState()
{
    const bool busy = m_exaKey->isBusy();
    switch (m_exaKey->status()) {
    case ExaKeySettings::Status::Stored:
        m_exaKeyStatus->setText(QStringLiteral("已保存"));
        break;
    case ExaKeySettings::Status::NotStored:
        m_exaKeyStatus->setText(QStringLiteral("未设置"));
        break;
    case ExaKeySettings::Status::Unknown:
        // An unknown status gets words only while work is under way; otherwise the label is left
        // blank.
        m_exaKeyStatus->setText(busy ? QStringLiteral("正在读取…") : QString());
        break;
    }
    // Blanks alone do not count as a key: "  " trims to nothing and leaves the button disabled.
    m_exaKeySave->setEnabled(!busy && !m_exaKeyField->text().trimmed().isEmpty());
    m_exaKeyRemove->setEnabled(!busy && m_exaKey->status() == ExaKeySettings::Status::Stored);
    m_exaKeyError->setText(m_exaKey->errorText());
    // Hidden when there is no error, so the empty label leaves no gap above the caption.
    m_exaKeyError->setVisible(!m_exaKey->errorText().isEmpty());
}

void SettingsView::chooseAppearance(int index)
{
    // A combo box reports -1 when nothing is selected; there is no value to store then.
    if (index < 0)
        return;
    // The item's data, not its text: the third entry gives "dark", not "暗色".
    const QString value = m_appearance->itemData(index).toString();
    // Stored first, then applied, so the new look shows at once.
    m_defaults->setValue(kAppearanceKey, value);
    const bool saved = SettingsFile::save(*m_defaults).ok;
    // Applied even when saving failed: the choice then holds for this run, and the message tells
    // the reader that it will not outlast it.
    AppAppearance::apply(value);
    if (!saved)
        m_appState->showAPIError(notSavedText());
}

// StatisticsDisplayMode::store writes the value and reports whether that worked; a false result
// becomes the same message as for the appearance.
void SettingsView::chooseStatisticsMode(int index)
{
    if (index < 0)
        return;
    // Through the notifier: an open statistics page follows at once.
    if (!StatisticsDisplayMode::store(m_defaults, m_statistics->itemData(index).toString()))
        m_appState->showAPIError(notSavedText());
}

void SettingsView::measureCache()
{
    QNetworkDiskCache *cache = Network::diskCache();
    // With no disk cache the size counts as 0 and is shown as "0 KB".
    m_cacheSize = cache ? cache->cacheSize() : 0;
    m_cacheSizeLabel->setText(formatByteCount(m_cacheSize));
}

void SettingsView::confirmClearCache()
{
    // A question is already open. The last callback below resets the pointer, and only then can a
    // new one be asked.
    if (m_clearCacheConfirmation)
        return;
    // The view can be destroyed while the question is open, so the callbacks hold a QPointer and
    // test it instead of capturing `this`.
    QPointer<SettingsView> self(this);
    m_clearCacheConfirmation = presentConfirmation(
        this, QStringLiteral("清理图片缓存？"), QStringLiteral("这只会删除已缓存的封面和网络图片，不会影响书籍数据。"),
        QStringLiteral("清理"),
        [self] {
            // Looked up when the reader confirms, not when the question opens. Clearing does not
            // need the view; only the new measurement after it does.
            if (QNetworkDiskCache *cache = Network::diskCache())
                cache->clear();
            if (self)
                self->measureCache();
        },
        [self] {
            if (self)
                self->m_clearCacheConfirmation = nullptr;
        });
}

void SettingsView::confirmLogout()
{
    if (m_logoutConfirmation)
        return;
    QPointer<SettingsView> self(this);
    // Guarded separately from the view: signing out needs just the AppState and still works if the
    // settings have gone in the meantime.
    QPointer<AppState> state(m_appState);
    m_logoutConfirmation = presentConfirmation(
        this, QStringLiteral("退出登录？"), QStringLiteral("退出后可以重新登录。"), QStringLiteral("退出"),
        [state] {
            if (state)
                state->logout();
        },
        [self] {
            if (self)
                self->m_logoutConfirmation = nullptr;
        });
}

// Gives every toned label and both buttons the colours of the current appearance. Safe to repeat,
// as each pass overwrites the last.
void SettingsView::applyColors()
{
    for (QLabel *label : findChildren<QLabel *>()) {
        const QVariant tone = label->property(kTone);
        // Labels without a tone, such as the icon in the about section, keep their own look.
        if (!tone.isValid())
            continue;
        setLabelColor(label, colorOf(Tone(tone.toInt())));
    }
    m_clearCache->setIcon(Symbols::icon(QStringLiteral("trash"), &AppTheme::button));
    // A copy of the button's palette with one role changed, so the others stay. Palettes are set
    // on the buttons and not on this view, where it would raise another PaletteChange and lead
    // back here.
    QPalette accent = m_clearCache->palette();
    accent.setColor(QPalette::ButtonText, AppTheme::button());
    m_clearCache->setPalette(accent);
    QPalette destructive = m_logout->palette();
    destructive.setColor(QPalette::ButtonText, AppTheme::destructive());
    m_logout->setPalette(destructive);
    // A flat button: its frame shows only as the focus ring.
    m_logout->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 2px 4px; border: 2px solid "
                                           "transparent; border-radius: 6px; } QPushButton:focus { border-color: %1; }")
                                .arg(AppTheme::button().name()));
    update();
}

// A switch of appearance arrives here as a palette change, which is when the tones are turned into
// colours again.
void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::groupedBackground());
}

// Asks the form, because a scroll area limits its own hint and would open the window too low.
// expandedTo takes the larger value in each direction: the width is at least kWindowWidth, and the
// 0 leaves the form's height as it is.
QSize SettingsView::sizeHint() const
{
    return m_form->sizeHint().expandedTo(QSize(kWindowWidth, 0));
}
