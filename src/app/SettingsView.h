#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class ExaKeySettings;
class ExaKeyStore;
class QComboBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QSettings;
class QVBoxLayout;

// The settings form: the signed-in account, the appearance, the statistics page's
// display mode, the Exa access key (only whether one is stored is shown), the size of
// the shared HTTP cache (and clearing it), a word about the application, and signing
// out. Shown as the settings page and in the Settings window.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // User-defaults keys and their defaults.
    static const QString kAppearanceKey;             // "appearance"
    static const QString kStatisticsDisplayModeKey;  // "statisticsDisplayMode"
    static constexpr int kWindowWidth = 520;

    // `exaKeys` null: the application's keychain item.
    SettingsView(AppState *appState, QSettings *defaults, QWidget *parent = nullptr,
                 std::shared_ptr<const ExaKeyStore> exaKeys = {});

    // "12 字节", "345 KB", "1.2 MB", "2.35 GB": decimal units as file sizes are shown.
    static QString formatByteCount(qint64 bytes);
    // The stored appearance ("system" when none).
    static QString storedAppearance(QSettings *defaults);
    // The banner's text when a choice cannot be saved: it holds until the application ends.
    static QString notSavedText();

    QComboBox *appearancePicker() const { return m_appearance; }
    QComboBox *statisticsPicker() const { return m_statistics; }
    qint64 cacheSize() const { return m_cacheSize; }
    QLabel *cacheSizeLabel() const { return m_cacheSizeLabel; }
    QPushButton *clearCacheButton() const { return m_clearCache; }
    QPushButton *logoutButton() const { return m_logout; }
    QMessageBox *clearCacheConfirmation() const { return m_clearCacheConfirmation; }
    QMessageBox *logoutConfirmation() const { return m_logoutConfirmation; }
    // The account row; null without a signed-in user.
    QWidget *accountRow() const { return m_accountRow; }
    // "尚未登录…", shown instead of the row without a signed-in user.
    QLabel *signedOutLine() const { return m_signedOutLine; }
    // The section holding "退出登录"; hidden without a signed-in user.
    QWidget *logoutSection() const { return m_logoutCard; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *section(const QString &title, QVBoxLayout *into, QVBoxLayout **body);
    void buildAccountRow();
    void chooseAppearance(int index);
    void chooseStatisticsMode(int index);
    void buildExaKeyRow(QVBoxLayout *into, std::shared_ptr<const ExaKeyStore> store);
    void showExaKeyState();
    void measureCache();
    void confirmClearCache();
    void confirmLogout();
    void applyColors();

    AppState *m_appState;
    QSettings *m_defaults;
    QWidget *m_form;
    QVBoxLayout *m_accountBody = nullptr;
    QWidget *m_accountRow = nullptr;
    QLabel *m_signedOutLine = nullptr;
    QWidget *m_logoutCard = nullptr;
    QComboBox *m_appearance;
    QComboBox *m_statistics;
    qint64 m_cacheSize = 0;
    QLabel *m_cacheSizeLabel;
    QPushButton *m_clearCache;
    QPushButton *m_logout;
    ExaKeySettings *m_exaKey = nullptr;
    QLineEdit *m_exaKeyField = nullptr;
    QPushButton *m_exaKeySave = nullptr;
    QPushButton *m_exaKeyRemove = nullptr;
    QLabel *m_exaKeyStatus = nullptr;
    QLabel *m_exaKeyError = nullptr;
    QPointer<QMessageBox> m_clearCacheConfirmation;
    QPointer<QMessageBox> m_logoutConfirmation;
};
