#pragma once

#include "backend/BookDetail.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads a Douban book page ("/subject/<id>/") into a BookDetail. Pure functions of
// their input: no network, no shared state, safe on any thread.
namespace BookPageReader {

// The page's book. Throws APIClientError::server("返回了无法识别的图书详情") when the
// page names no title, and HtmlDocumentError when libxml2 cannot read it or a
// table-of-contents query fails.
BookDetail parseDetail(const QString &html, const QString &subjectID, const std::optional<QString> &isbnHint);

// The same from the page's bytes as they came, read in place of their text: throws
// APIClientError::invalidResponse() when they are not strictly valid UTF-8, and a
// byte order mark at the start is dropped as a decoder drops it.
BookDetail parseDetailUtf8(const QByteArray &page, const QString &subjectID,
                           const std::optional<QString> &isbnHint);

// The page as the parser gets it, in one copy: every script block removed, then every
// style block of what is left, each as the pattern <name\b[^>]*>[\s\S]*?</name> removes
// it left to right, the name's ASCII case ignored (an HTML parser's match: "<ſcript>"
// starts no script and "</ſcript>" ends none) and \b following Unicode. Script and
// style blocks hold nothing the reader uses and can hold markup-like text. Linear.
QByteArray withoutScriptsAndStyles(QByteArrayView utf8);

// One labelled field ("作者", "ISBN", ...) of the markup of the information block,
// tags removed and "&nbsp;"/"&amp;" decoded; line breaks inside the value are kept.
// The label has no white space at its ends. Linear in the markup's length.
std::optional<QString> field(const QString &label, const QString &infoMarkup);

// The first decimal number in `text` ("12,345人评价" -> 12345); none without one.
std::optional<double> number(const std::optional<QString> &text);

} // namespace BookPageReader
