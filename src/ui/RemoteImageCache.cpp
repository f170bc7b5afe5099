/*
 * Holds decoded pictures in a QCache keyed by address and target size, plus an index from each
 * address to its keys so that find() can fall back to another size. QCache evicts without telling
 * the index, so find() and insert() drop dead keys themselves. All functions share one State and
 * take no lock, so calls from different threads must not overlap.
 */
#include "ui/RemoteImageCache.h"

#include <QCache>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace RemoteImageCache {

namespace {

struct Entry {
    QImage image;
    bool fullSize = false;
};

struct State {
    QCache<QString, Entry> cache{kCostLimit};
    // Which keys each address has, to find other sizes of the same picture.
    QHash<QString, QStringList> keysByUrl;
    qint64 peak = 0;
};

State &state()
{
    static State value;
    return value;
}

QString urlKey(const QUrl &url)
{
    return QString::fromLatin1(url.toEncoded());
}

QString entryKey(const QString &url, const QSize &target)
{
    // An encoded address holds no raw newline, so the parts cannot run together. An invalid
    // default size ends in -1x-1.
    return url + QLatin1Char('\n') + QString::number(target.width()) + QLatin1Char('x')
           + QString::number(target.height());
}

} // namespace

bool covers(const QImage &image, bool fullSize, const QSize &target)
{
    if (image.isNull())
        return false;
    // The whole original has no more pixels to offer, so it covers even a larger target.
    if (fullSize)
        return true;
    // This target asks for the original, which a reduced picture cannot stand for.
    if (!target.isValid() || target.isEmpty())
        return false;
    // Decoding rounds; one pixel short still covers.
    return image.width() + 1 >= target.width() && image.height() + 1 >= target.height();
}

Hit find(const QUrl &url, const QSize &target)
{
    auto &s = state();
    const QString key = urlKey(url);
    // An exact match is adequate without asking covers(), so a picture that decoded smaller than
    // its target is not loaded again.
    if (const Entry *exact = s.cache.object(entryKey(key, target)))
        return {exact->image, exact->fullSize, true};

    auto it = s.keysByUrl.find(key);
    if (it == s.keysByUrl.end())
        return {};
    Hit best;
    QStringList alive;
    for (const auto &other : std::as_const(*it)) {
        // object() also marks the entry as recently used, so this scan refreshes the address's
        // other sizes too.
        const Entry *entry = s.cache.object(other);
        if (!entry)
            continue;
        alive.append(other);
        const bool adequate = covers(entry->image, entry->fullSize, target);
        const auto area = [](const QImage &image) { return qint64(image.width()) * image.height(); };
        // Prefer an adequate entry, and among those the smallest (cheapest to draw);
        // among stand-ins the largest.
        if (best.image.isNull() || (adequate && !best.adequate)
            || (adequate == best.adequate && (adequate ? area(entry->image) < area(best.image)
                                                       : area(entry->image) > area(best.image)))) {
            // For a 200 by 200 target and entries of 100, 800 and 300 pixels square, best goes
            // from 100 to 800, then to 300.
            best = {entry->image, entry->fullSize, adequate};
        }
    }
    if (alive.isEmpty())
        s.keysByUrl.erase(it);
    else
        *it = alive;
    return best;
}

void insert(const QUrl &url, const QSize &target, const QImage &image, bool fullSize)
{
    if (image.isNull())
        return;
    auto &s = state();
    const QString key = urlKey(url);
    const QString entry = entryKey(key, target);
    // The cache owns the new Entry from here and deletes it even when it refuses it.
    if (!s.cache.insert(entry, new Entry{image, fullSize}, std::max<qint64>(1, image.sizeInBytes())))
        return; // larger than the whole cache
    auto &keys = s.keysByUrl[key];
    if (!keys.contains(entry))
        keys.append(entry);
    s.peak = std::max<qint64>(s.peak, s.cache.totalCost());

    // Evicted entries leave their keys behind; sweep them now and then.
    if (s.keysByUrl.size() > 2 * s.cache.count() + 256) {
        // With 100 entries the sweep starts above 456 addresses, so its full walk is not paid on
        // every insert.
        for (auto it = s.keysByUrl.begin(); it != s.keysByUrl.end();) {
            it->removeIf([&](const QString &k) { return !s.cache.contains(k); });
            it = it->isEmpty() ? s.keysByUrl.erase(it) : std::next(it);
        }
    }
}

qint64 totalCost() { return state().cache.totalCost(); }
qint64 peakCost() { return state().peak; }
int count() { return int(state().cache.count()); }
qint64 costLimit() { return state().cache.maxCost(); }

// The entries stay, so the peak restarts from their present cost instead of zero.
void resetPeak() { state().peak = state().cache.totalCost(); }

void setCostLimit(qint64 limit) { state().cache.setMaxCost(limit); }

void clear()
{
    state().cache.clear();
    state().keysByUrl.clear();
    state().peak = 0;
}

} // namespace RemoteImageCache
