#include "app/AppAppearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPalette>

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalInterface = "org.freedesktop.portal.Settings";

QColor rgb(quint32 value)
{
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// The theme's colours for one appearance (the same values as AppTheme's).
QColor themed(bool dark, quint32 light, quint32 darkValue)
{
    return rgb(dark ? darkValue : light);
}

QPalette paletteFor(bool dark)
{
    const QColor window = themed(dark, 0xFEFFFF, 0x212121);
    const QColor text = themed(dark, 0x111827, 0xF3F4F6);
    const QColor accent = themed(dark, 0x4F642F, 0xA9BF83);
    const QColor secondary = themed(dark, 0x667085, 0x98A2B3);
    const QColor border = themed(dark, 0xE4E7EC, 0x242934);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xF6, 0xF7, 0xF4));
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(0x33, 0x33, 0x33) : QColor(0xFF, 0xFF, 0xF2));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(0x2C, 0x2C, 0x2C) : QColor(0xF4, 0xF5, 0xF2));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, dark ? QColor(0x11, 0x18, 0x27) : Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, accent.darker(120));
    palette.setColor(QPalette::Mid, border);
    palette.setColor(QPalette::Midlight, border);
    palette.setColor(QPalette::Dark, dark ? QColor(0x15, 0x15, 0x15) : QColor(0xA0, 0xA4, 0xAB));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary);
    return palette;
}

} // namespace

AppAppearance *AppAppearance::instance()
{
    static AppAppearance *appearance = new AppAppearance;
    return appearance;
}

AppAppearance::AppAppearance()
    : QObject(QCoreApplication::instance())
{
    // Until the portal answers, the platform palette says what the desktop prefers.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_systemDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    m_dark = m_systemDark;
    watchPortal();
}

void AppAppearance::apply(const QString &appearance)
{
    AppAppearance *self = instance();
    self->m_choice = appearance;
    self->m_applied = true;
    self->update();
}

void AppAppearance::setSystemPrefersDark(bool dark)
{
    m_systemDark = dark;
    update();
}

void AppAppearance::update()
{
    const bool dark = m_choice == QLatin1String("dark")    ? true
                      : m_choice == QLatin1String("light") ? false
                                                           : m_systemDark;
    const bool changedValue = dark != m_dark;
    m_dark = dark;
    if (m_applied && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setPalette(paletteFor(dark));
    if (changedValue)
        Q_EMIT changed(dark);
}

void AppAppearance::watchPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kPortalInterface),
                QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kPortalInterface), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Asynchronous: start-up never waits for a portal that is not there.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            takePortalValue(reply.value());
        call->deleteLater();
    });
}

void AppAppearance::takePortalValue(const QVariant &value)
{
    // Read() wraps the value in one or two variants; 1 prefers dark, 2 prefers light.
    QVariant inner = value;
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (ok && (scheme == 1 || scheme == 2))
        setSystemPrefersDark(scheme == 1);
}

void AppAppearance::onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        takePortalValue(value.variant());
}
