#pragma once

#include "shelf/ShelfItem.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

// The shelf's index order: titles are filed by a Latin sort key (Han characters by
// their pinyin) under an initial "A" to "Z", or "#" for everything else.
//
// Transliteration is slow (about 0.1 ms per Chinese title), so keys are computed
// once per title for the whole process and kept; the shelf computes the keys of a new
// snapshot's titles on the thread pool before it sorts.
namespace ShelfSort {

// The sort key of a title, from the process-wide cache (computed and kept on a miss).
QString key(const QString &title);
// "A" to "Z", or "#".
QString initial(const QString &title);

// The key pipeline itself, without the cache: Any-Latin, decomposition without
// nonspacing marks, case folding, upper case, leading non-alphanumerics dropped,
// composed again. Thread-safe (one transliterator per thread).
QString computeKey(const QString &title);

// The titles whose keys are not cached yet, each once.
QStringList uncachedTitles(const QStringList &titles);
// Computes and caches the keys of `titles` on the global thread pool.
QFuture<void> prepareKeys(const QStringList &titles);
// Forgets every cached key (benchmarks and tests start cold with it).
void clearKeyCache();

// Whether `a` comes before `b` in Unicode code-point order (QString::compare orders
// UTF-16 code units, which differs beyond the Basic Multilingual Plane).
bool codePointLess(const QString &a, const QString &b);

} // namespace ShelfSort

namespace ShelfOrder {

// The grid's items in display order: the snapshot's books outside any group of the
// snapshot (a book whose group the snapshot does not hold counts as ungrouped, so
// that no book goes missing), then its groups; sorted stably by initial ("#" after
// "Z"), key and id.
QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot);

// The books of one group in the group sheet's order: stably by key alone.
QList<UserBook> groupBooks(const ShelfSnapshot &snapshot, const QString &groupID);

} // namespace ShelfOrder
