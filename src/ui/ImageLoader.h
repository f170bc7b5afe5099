#pragma once

#include "core/Cancellation.h"
#include "core/OutsidePicture.h"
#include "ui/ImagePhase.h"

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <variant>

class ImageLoader;

// A caller's interest in one image load. Releasing it (or destroying it) means the
// callback will never run; when no interest in a download is left, it is aborted.
class ImageTicket {
public:
    ImageTicket() = default;
    ImageTicket(ImageTicket &&other) noexcept;
    ImageTicket &operator=(ImageTicket &&other) noexcept;
    ImageTicket(const ImageTicket &) = delete;
    ImageTicket &operator=(const ImageTicket &) = delete;
    ~ImageTicket();

    void release();
    bool isActive() const;

private:
    friend class ImageLoader;
    ImageTicket(ImageLoader *loader, quint64 id) : m_loader(loader), m_id(id) {}

    QPointer<ImageLoader> m_loader;
    quint64 m_id = 0;
};

// Loads and decodes pictures for every remote image view of the process.
// - One fetch per address at a time: views asking for an address that is already
//   being fetched join that fetch instead of sending another request.
// - Answers go through the shared network manager, so its HTTP disk cache holds them.
// - Answers are capped at kMaxBytes while they arrive (the images' request policy).
// - Local files are read only when the reader chose them (ImageRequestResolver), on a
//   small pool of their own; every picture is decoded on another pool, never on the
//   GUI thread; pictures are decoded scaled to the target size the view shows.
// - Decoded pictures enter RemoteImageCache; callbacks run on the GUI thread.
// - A remote address that failed (an error answer, a broken picture, no connection)
//   fails again at once without a request until forgetFailures(): a page of broken
//   covers costs one request each per session, not one per visit.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const ImagePhase &result)>;

    // Larger files and answers are refused rather than read into memory (the images'
    // request policy caps answers at the same size): no picture from outside is larger.
    static constexpr qint64 kMaxBytes = OutsidePicture::kLargestPicture;

    static ImageLoader *shared();

    explicit ImageLoader(QObject *parent = nullptr);
    ~ImageLoader() override;

    // Starts (or joins) the load of `request`'s address, decoded to cover `target`
    // device pixels (an invalid size decodes the original size). `done` receives a
    // success or a failure, once, unless the ticket was released first.
    [[nodiscard]] ImageTicket load(const QNetworkRequest &request, const QSize &target, Callback done);

    // Rounds a view's pixel size up so that near sizes share decoded pictures.
    static QSize normalizedTarget(const QSize &devicePixels);

    // The smallest size of `original`'s aspect that covers `box` (never larger than
    // the original).
    static QSize coverSize(const QSize &original, const QSize &box);

    // Decodes `bytes` to cover `target`; pure, runs on any thread. Raster formats only
    // (OutsidePicture): an SVG is an unreadable picture. Up to OutsidePicture::kPhotoBound,
    // a decode past kCardBound in its turn among such decodes; `abandoned` set ends the
    // wait for that turn (a failure).
    static ImagePhase decode(const QByteArray &bytes, const QSize &target,
                             const std::atomic<bool> *abandoned = nullptr);

    // Reads a regular file of at most `maxBytes`; anything else (a device, a pipe, a
    // folder, a larger file) is refused without blocking. Runs on any thread.
    static std::variant<QByteArray, ImageError> readLocalFile(const QString &path, qint64 maxBytes = kMaxBytes);

    // Lets every remembered failure be tried again: the reader reloaded a page.
    void forgetFailures();

    // Counters for measurements and tests.
    int networkRequestsStarted() const { return m_networkRequests; }
    int decodesStarted() const { return m_decodes; }
    int fetchesInFlight() const { return int(m_fetches.size()); }

    // Blocks until the worker pools are idle (tests and shutdown).
    void waitForWorkers();
    // The pool that reads local files (for tests that occupy it).
    QThreadPool *fileReadPool() { return &m_filePool; }
    // The pool that decodes (for tests that size it).
    QThreadPool *decodePool() { return &m_pool; }

private:
    using FetchResult = std::variant<QByteArray, ImageError>;

    struct Waiter {
        QString fetchKey; // empty once the fetch has finished
        QSize target;
        Callback done;
    };
    struct Fetch {
        QUrl url;
        CancellationToken token;
        QList<quint64> waiters;
    };

    friend class ImageTicket;
    void release(quint64 id);
    void startFetch(const QString &key, const QNetworkRequest &request, const CancellationToken &token);
    QCoro::Task<> download(QString key, QNetworkRequest request, CancellationToken token);
    void finishFetch(const QString &key, const CancellationToken &token, FetchResult result);
    void deliver(const QList<quint64> &ids, const ImagePhase &result);

    QThreadPool m_pool;     // decoding
    QThreadPool m_filePool; // reading local files
    std::atomic<bool> m_leaving = false; // decodes waiting for their turn give up
    QHash<QString, Fetch> m_fetches;
    QHash<quint64, Waiter> m_waiters;
    QHash<QString, ImageError> m_failures; // by fetch key; remote addresses only
    quint64 m_nextId = 0;
    int m_networkRequests = 0;
    int m_decodes = 0;
};
