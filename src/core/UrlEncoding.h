#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace UrlEncoding {

// One name or value as UTF-8 with every byte outside the unreserved characters
// (letters, digits, "-", ".", "_", "~") escaped: a blank is %20 and "+" is %2B, so
// a form-decoding server reads back exactly what was sent.
QString component(const QString &text);

// "name=value&…" in the given order, each side encoded as above.
QString formEncode(const QList<QPair<QString, QString>> &items);

} // namespace UrlEncoding
