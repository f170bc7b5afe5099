#pragma once

#include <QtGlobal>

class QNetworkReply;

// Douban answers are pages and small JSON documents. A larger answer is no answer
// Douban meant: it is cut off as soon as it shows its size, so that neither memory nor
// the page reader spends time on it, and the read reports an unrecognisable answer.
namespace DoubanAnswerLimit {

constexpr qint64 kMaxBytes = 5 * 1024 * 1024;

// Aborts `reply` once its announced or received size passes `maxBytes`.
void watch(QNetworkReply *reply, qint64 maxBytes = kMaxBytes);
// True when watch() cut the reply off.
bool exceeded(const QNetworkReply &reply);

} // namespace DoubanAnswerLimit
