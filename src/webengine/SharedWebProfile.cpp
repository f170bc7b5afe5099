#include "webengine/SharedWebProfile.h"

#include "core/CheckedFile.h"
#include "web/WebPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>

namespace {

QWebEngineProfile *g_profile = nullptr;

std::function<void(QWebEngineProfile *)> &createdHandler()
{
    static std::function<void(QWebEngineProfile *)> handler;
    return handler;
}

// Earlier versions kept the profile's cookies on disk, a signed-in session among them
// in clear text. The database goes the first time the profile comes up without it.
void removeEarlierCookieDatabase(const QString &storagePath)
{
    if (storagePath.isEmpty())
        return;
    const QDir folder(storagePath);
    for (const char *name : {"Cookies", "Cookies-journal"})
        QFile::remove(folder.filePath(QLatin1String(name)));
}

// What the profile keeps on disk (local storage of pages, visited links) is the
// reader's alone, also in a folder an earlier version made open to everyone.
void makeStoragePrivate(const QString &storagePath)
{
    if (storagePath.isEmpty())
        return;
    if (!CheckedFile::makeFolder(storagePath)
        || !QFile::setPermissions(storagePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qWarning("The web profile's folder could not be made private");
}

} // namespace

namespace SharedWebProfile {

QWebEngineProfile *shared()
{
    if (!g_profile) {
        // A named profile: other site data may persist, cookies and cache may not.
        g_profile = new QWebEngineProfile(QStringLiteral("corvanta"), QCoreApplication::instance());
        g_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        // Pages come from outside and link anywhere: no address leaves for another program.
        WebPage::refuseUnknownSchemes(g_profile->settings());
        makeStoragePrivate(g_profile->persistentStoragePath());
        removeEarlierCookieDatabase(g_profile->persistentStoragePath());
        if (createdHandler())
            createdHandler()(g_profile);
    }
    return g_profile;
}

bool exists()
{
    return g_profile != nullptr;
}

void setCreatedHandler(std::function<void(QWebEngineProfile *)> handler)
{
    createdHandler() = std::move(handler);
}

} // namespace SharedWebProfile
