#include "web/WebProfile.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

namespace {
QWebEngineProfile *g_profile = nullptr;
}

namespace WebProfile {

QWebEngineProfile *shared()
{
    if (!g_profile) {
        // A named profile stores cookies and site data on disk; Qt 6's default
        // profile is off the record.
        g_profile = new QWebEngineProfile(QStringLiteral("corvanta"), QCoreApplication::instance());
        g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    return g_profile;
}

bool exists()
{
    return g_profile != nullptr;
}

} // namespace WebProfile
