#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>

// The process-wide memory cache of decoded pictures, looked up synchronously while
// drawing and before every load. An entry is one picture of one address decoded for
// one target size; its cost is the decoded byte size, since that is what it holds in
// memory. Entries are evicted least recently used once the limit is reached.
namespace RemoteImageCache {

constexpr qint64 kCostLimit = 100'663'296; // 96 MiB of decoded pixels

struct Hit {
    QImage image;
    bool fullSize = false;
    // The picture covers the asked target size (or is the whole original); a view can
    // show it without loading again. An inadequate hit is only a stand-in.
    bool adequate = false;
};

// Best picture for `url` at `target` device pixels (an empty target asks for the
// original size): the entry decoded for that target, else one that covers it, else
// the largest entry of the address as a stand-in. Null image when none exists.
Hit find(const QUrl &url, const QSize &target);

// True when `image` (decoded for another target, or the whole original when
// `fullSize`) is good enough for `target`.
bool covers(const QImage &image, bool fullSize, const QSize &target);

void insert(const QUrl &url, const QSize &target, const QImage &image, bool fullSize);

qint64 totalCost();
qint64 peakCost();
int count();
qint64 costLimit();

// For measurements and tests.
void resetPeak();
void setCostLimit(qint64 limit);
void clear();

} // namespace RemoteImageCache
