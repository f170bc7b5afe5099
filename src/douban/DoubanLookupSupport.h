#pragma once

#include "core/UrlEncoding.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringDecoder>
#include <QUrl>

#include <optional>
#include <utility>

// Helpers shared by the Douban lookups.
namespace DoubanLookupSupport {

// The text of strictly valid UTF-8; none otherwise.
inline std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// `site`'s `path` with the query items in the given order, every value fully
// percent-encoded ("+" included, which a form-decoding server would read as a blank).
inline QUrl addressWithQuery(const QUrl &site, const QString &path, const QList<QPair<QString, QString>> &items)
{
    QUrl url = site;
    url.setFragment(QString());
    url.setPath(path, QUrl::TolerantMode);
    url.setQuery(UrlEncoding::formEncode(items), QUrl::StrictMode);
    return url;
}

} // namespace DoubanLookupSupport
