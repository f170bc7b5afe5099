#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Turns an image source text (a web address, an absolute file path or a path in the
// public bucket of the object storage) into the request that loads it. The one way
// image requests are made. A null QString stands for a missing source.
namespace ImageRequestResolver {

struct Settings {
    // Scheme, host and port of the object storage; relative sources are read below
    // its public-object path.
    QUrl storageOrigin;
    // Sent as Referer to image hosts whose name contains one of the markers.
    QUrl doubanReferer;
    QStringList refererHostMarkers;
};

// The built-in values of the installation.
Settings defaultSettings();
Settings settings();
// Tests point the storage at a local server; the application keeps the defaults.
void setSettings(const Settings &settings);

// The storage origin followed by "/storage/v1/object/public/zdmr/".
QUrl storageBaseURL();

// The address of a source; an invalid QUrl when there is none (missing or blank).
QUrl resolvedURL(const QString &source);

// GET for the resolved address under the images' request policy (60-second time-out,
// the HTTP cache, a 64 MiB cap), "Accept: image/*" and, for Douban image hosts, the
// Douban book site as Referer. None for a missing source, and none for a local file
// the reader has not chosen: a cover text from outside never reads a local file.
std::optional<QNetworkRequest> request(const QString &source);

// The reader chose this file (a cover to upload, a photo) in this run of the
// application: from now on it may be shown by its path or file address.
void allowLocalFile(const QString &path);
// Whether `url` is a file address the reader has chosen.
bool isAllowedLocalFile(const QUrl &url);

} // namespace ImageRequestResolver
