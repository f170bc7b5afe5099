/*
 * Percent-encodes texts and joins the encoded pairs into one form string.
 */
#include "core/UrlEncoding.h"

#include <QStringList>
#include <QUrl>

namespace UrlEncoding {

QString component(const QString &text)
{
    // The escaped bytes are pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString formEncode(const QList<QPair<QString, QString>> &items)
{
    QStringList pairs;
    pairs.reserve(items.size());
    // Escaped before joining, so a name "a&b" stays whole as a%26b.
    for (const auto &[name, value] : items)
        pairs.append(component(name) + QLatin1Char('=') + component(value));
    return pairs.join(QLatin1Char('&'));
}

} // namespace UrlEncoding
