#pragma once

#include "backend/BookDetail.h"

#include <QString>

#include <optional>

// Reads a Douban book page ("/subject/<id>/") into a BookDetail. Pure functions of
// their input: no network, no shared state, safe on any thread.
namespace BookPageReader {

// The page's book. Throws APIClientError::server("返回了无法识别的图书详情") when the
// page names no title, and HtmlDocumentError when libxml2 cannot read it or a
// table-of-contents query fails.
BookDetail parseDetail(const QString &html, const QString &subjectID, const std::optional<QString> &isbnHint);

// One labelled field ("作者", "ISBN", ...) of the markup of the information block,
// tags removed and "&nbsp;"/"&amp;" decoded; line breaks inside the value are kept.
// The label has no white space at its ends. Linear in the markup's length.
std::optional<QString> field(const QString &label, const QString &infoMarkup);

// The first decimal number in `text` ("12,345人评价" -> 12345); none without one.
std::optional<double> number(const std::optional<QString> &text);

} // namespace BookPageReader
