/*
 * Decides between the light and dark palettes from two inputs, the reader's choice and the
 * desktop's preference, and installs the result on the application. Both inputs end in update(),
 * which alone combines them and emits changed() when the outcome differs. The preference starts as
 * a guess from the platform palette, then comes from the desktop portal over D-Bus, first by one
 * query and later by its change signal. No palette is installed until apply() has been called
 * once.
 */
#include "app/AppAppearance.h"

#include "ui/AppTheme.h"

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

} // namespace

AppAppearance *AppAppearance::instance()
{
    // Created on first use and owned by the application object, which therefore has to exist by
    // then.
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
    AppTheme::setDesktopIsDark(m_systemDark);
    watchPortal();
}

void AppAppearance::apply(const QString &appearance)
{
    // The first call constructs the object, which reads the platform palette before update()
    // replaces it with one of ours.
    AppAppearance *self = instance();
    self->m_choice = appearance;
    self->m_applied = true;
    self->update();
}

void AppAppearance::setSystemPrefersDark(bool dark)
{
    m_systemDark = dark;
    AppTheme::setDesktopIsDark(dark);
    update();
}

void AppAppearance::update()
{
    // With "light" chosen on a dark desktop the result is false; an unknown text takes the
    // desktop's value.
    const bool dark = m_choice == QLatin1String("dark")    ? true
                      : m_choice == QLatin1String("light") ? false
                                                           : m_systemDark;
    const bool changedValue = dark != m_dark;
    m_dark = dark;
    if (m_applied && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setPalette(AppTheme::palette(dark));
    // Emitted after the palette is installed, so listeners already see the new colours.
    if (changedValue)
        Q_EMIT changed(dark);
}

void AppAppearance::watchPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the query is sent, so a change made in between is not missed.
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
        // On an error or timeout the guess from the platform palette stays in force.
        if (!reply.isError())
            takePortalValue(reply.value());
        call->deleteLater();
    });
}

void AppAppearance::takePortalValue(const QVariant &value)
{
    // Read() wraps the value in one or two variants; 1 prefers dark, 2 prefers light.
    QVariant inner = value;
    // Peels off each D-Bus wrapper: a variant holding a variant holding 1 comes out as 1, which
    // means dark.
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // Any other number, or a value that is no number, leaves the current preference alone.
    if (ok && (scheme == 1 || scheme == 2))
        setSystemPrefersDark(scheme == 1);
}

void AppAppearance::onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        takePortalValue(value.variant());
}
