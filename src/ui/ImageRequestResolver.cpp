/*
 * Turns a source text into a request in two steps: resolvedURL() picks an address, then request()
 * refuses unchosen local files and sets the headers. The settings and the set of chosen files each
 * live in a function-local static, so they last for the whole process. allowLocalFile() has to run
 * before request() for the same file, or the answer is none.
 */
#include "ui/ImageRequestResolver.h"

#include "core/DoubanSites.h"
#include "core/Network.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace ImageRequestResolver {

namespace {

Settings &current()
{
    static Settings value = defaultSettings();
    return value;
}

// The files the reader chose since the application started, by clean absolute path.
QSet<QString> &allowedFiles()
{
    static QSet<QString> files;
    return files;
}

QString normalizedPath(const QString &path)
{
    // Makes spellings comparable: "/a/./b/../c.png" and "/a/c.png" give the same entry. Symbolic
    // links are not resolved, so a link and its target count as two files.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

Settings defaultSettings()
{
    Settings result;
    // The literals are joined at compile time, so the host macro must itself be a string literal.
    result.storageOrigin = QUrl(QStringLiteral("https://" CORVANTA_OBJECT_STORAGE_HOST));
    result.doubanReferer = DoubanSites::installed().bookSite;
    result.refererHostMarkers = {QStringLiteral("douban")};
    return result;
}

Settings settings()
{
    return current();
}

void setSettings(const Settings &settings)
{
    current() = settings;
}

QUrl storageBaseURL()
{
    QUrl base = current().storageOrigin;
    // The closing slash lets resolvedURL() append a source directly.
    base.setPath(QStringLiteral("/storage/v1/object/public/zdmr/"));
    return base;
}

QUrl resolvedURL(const QString &source)
{
    if (source.isNull())
        return {};
    const QString text = source.trimmed();
    if (text.isEmpty())
        return {};

    const QUrl parsed(text, QUrl::TolerantMode);
    if (parsed.isValid()) {
        // "covers/a.jpg" parses as valid but has no scheme, so it goes on to the bucket, as does
        // text with some other scheme.
        const QString scheme = parsed.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
            return parsed;
    }
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);

    // A path in the bucket: decoded mode percent-encodes what a path may not hold
    // (spaces, "?", "#", "%"), while "/" keeps separating components.
    QUrl url = storageBaseURL();
    url.setPath(url.path() + text, QUrl::DecodedMode);
    return url;
}

std::optional<QNetworkRequest> request(const QString &source)
{
    const QUrl url = resolvedURL(source);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    // ImageLoader checks this again when a fetch starts, since load() accepts requests built
    // elsewhere.
    if (url.isLocalFile() && !isAllowedLocalFile(url))
        return std::nullopt;

    QNetworkRequest request = Network::makeRequest(url, Network::RequestPolicy::images());
    request.setRawHeader("Accept", "image/*");

    const QString host = url.host();
    if (!url.isLocalFile() && !host.isEmpty()) {
        for (const auto &marker : current().refererHostMarkers) {
            // An empty marker is contained in every host name, so without the first test it would
            // send the Referer everywhere.
            if (!marker.isEmpty() && host.contains(marker, Qt::CaseInsensitive)) {
                request.setRawHeader("Referer", current().doubanReferer.toEncoded());
                break;
            }
        }
    }
    return request;
}

void allowLocalFile(const QString &path)
{
    if (!path.isEmpty())
        allowedFiles().insert(normalizedPath(path));
}

bool isAllowedLocalFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    return !path.isEmpty() && allowedFiles().contains(normalizedPath(path));
}

} // namespace ImageRequestResolver
