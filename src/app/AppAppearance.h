#pragma once

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QString>

// Applies the reader's appearance to the whole application by installing a light or a
// dark palette (AppTheme's colours follow the palette): "light", "dark", or, for
// any other text, whatever the desktop prefers (the freedesktop portal's colour
// scheme, else the lightness of the platform palette), followed as it changes.
class AppAppearance : public QObject {
    Q_OBJECT
public:
    static AppAppearance *instance();

    // Case matters: "Dark" follows the desktop.
    static void apply(const QString &appearance);

    bool isDark() const { return m_dark; }
    const QString &choice() const { return m_choice; }

    // What the desktop prefers when the reader left the choice to it. Tests set it.
    void setSystemPrefersDark(bool dark);

Q_SIGNALS:
    void changed(bool dark);

private:
    AppAppearance();
    void update();
    void watchPortal();
    void takePortalValue(const QVariant &value);

private Q_SLOTS:
    void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:

    QString m_choice = QStringLiteral("system");
    bool m_systemDark = false;
    bool m_dark = false;
    bool m_applied = false;
};
