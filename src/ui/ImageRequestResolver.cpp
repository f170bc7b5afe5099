#include "ui/ImageRequestResolver.h"

namespace ImageRequestResolver {

namespace {

constexpr int kTimeoutMs = 60'000;

Settings &current()
{
    static Settings value = defaultSettings();
    return value;
}

} // namespace

Settings defaultSettings()
{
    Settings result;
    result.storageOrigin = QUrl(QStringLiteral("https://" CORVANTA_OBJECT_STORAGE_HOST));
    result.doubanReferer = QUrl(QStringLiteral("https://" CORVANTA_DOUBAN_BOOK_HOST "/"));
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

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setTransferTimeout(kTimeoutMs);
    request.setRawHeader("Accept", "image/*");

    const QString host = url.host();
    if (!url.isLocalFile() && !host.isEmpty()) {
        for (const auto &marker : current().refererHostMarkers) {
            if (!marker.isEmpty() && host.contains(marker, Qt::CaseInsensitive)) {
                request.setRawHeader("Referer", current().doubanReferer.toEncoded());
                break;
            }
        }
    }
    return request;
}

} // namespace ImageRequestResolver
