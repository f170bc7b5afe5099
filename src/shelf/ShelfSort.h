#pragma once

#include "shelf/ShelfItem.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The shelf's index order: titles are filed by a Latin sort key (Han characters by
// their pinyin) under an initial "A" to "Z", or "#" for everything else.
//
// Keys are computed once per distinct text for the whole process and kept, and kept
// on disk between runs; the shelf computes the keys of a new snapshot's titles on the
// thread pool before it sorts.
namespace ShelfSort {

// The sort key of a title, from the process-wide cache (computed and kept on a miss).
QString key(const QString &title);
// "A" to "Z", or "#".
QString initial(const QString &title);

// The key pipeline itself, without the cache: Any-Latin, decomposition without
// nonspacing marks, case folding, upper case, leading non-alphanumerics dropped,
// composed again. Thread-safe (one transliterator per thread).
QString computeKey(const QString &title);
// The same pipeline through ICU's own Any-Latin, one title at a time under a lock:
// what computeKey is held to in tests and benchmarks.
QString referenceKey(const QString &title);
// Whether computeKey maps Han characters one at a time (see ShelfSort.cpp); false
// where this ICU's Han-Latin rules have another form and ICU's own transform runs.
bool transliteratesByCharacter();
// What Han-Latin's mapping step makes of `c` alone: as computeKey reads it from the
// table made of the step's rules, and as the step itself gives it. None where
// computeKey runs ICU's own transform (transliteratesByCharacter() is false).
std::optional<QString> tableReading(char32_t c);
std::optional<QString> stepReading(char32_t c);
// Sets ICU's transforms up on the pool (a first use compiles ICU's Han rules, about
// 0.1 s), so that the first keys need not wait for it.
QFuture<void> warmUp();

// The titles whose keys are not cached yet, each once.
QStringList uncachedTitles(const QStringList &titles);
// Gives every one of `titles` its key in the cache: each distinct text not cached yet
// is computed once, across the background pool; blocks. With a `keyFile`, the keys
// an earlier run kept there are taken first (the file is read once per process).
// True when the file should be written again with keepKeys: anything was computed, or
// the file could not be used (missing, damaged, or made by another pipeline or ICU).
bool prepareKeysNow(const QStringList &titles, const QString &keyFile = {});
// The same, giving the keys of `titles` in their order (each title looked up once),
// and whether the file should be written again in `rewriteFile`.
QStringList keysNow(const QStringList &titles, const QString &keyFile = {}, bool *rewriteFile = nullptr);
// Writes the keys of `titles` (cached by prepareKeysNow) to `keyFile`, through the
// checked writer, private to the reader.
void keepKeys(const QStringList &titles, const QString &keyFile);
// Reads `keyFile` into the cache on the pool, unless this process read it already:
// started when the shelf's store is made, so that the keys are in memory by the time
// its first snapshot arrives (prepareKeysNow waits for a read under way).
QFuture<void> readKeyFileAhead(const QString &keyFile);
// Both, on the pool.
QFuture<void> prepareKeys(const QStringList &titles, const QString &keyFile = {});
// Forgets every cached key and which key files were read (benchmarks and tests start
// cold with it).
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
// The texts the order is made of: the books' titles, then the groups' names, in the
// snapshot's order.
QStringList sortTitles(const ShelfSnapshot &snapshot);
// The same with the keys known: those of the books' titles, then of the groups' names,
// in the snapshot's order (as ShelfSort::keysNow gives them).
QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot, const QStringList &keys);

// The books of one group in the group sheet's order: stably by key alone.
QList<UserBook> groupBooks(const ShelfSnapshot &snapshot, const QString &groupID);

} // namespace ShelfOrder
