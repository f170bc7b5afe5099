#pragma once

#include <QNetworkAccessManager>

class QNetworkDiskCache;

// The one place that configures network access. Everything lives on the GUI thread.
namespace Network {

// The process-wide manager ("the shared URL session"): redirects that lower security
// are refused, and its disk cache is the shared HTTP cache below.
QNetworkAccessManager *shared();

// The shared HTTP disk cache in the cache folder. Image answers are kept here; the
// settings show its size and can clear it. Backend answers never enter it.
QNetworkDiskCache *diskCache();

} // namespace Network
