#include "ui/ImageLoader.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "core/LocalFile.h"
#include "core/Network.h"
#include "core/OutsidePicture.h"
#include "ui/ImageRequestResolver.h"
#include "ui/RemoteImageCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

// ---- ImageTicket ----

ImageTicket::ImageTicket(ImageTicket &&other) noexcept
    : m_loader(std::move(other.m_loader)), m_id(std::exchange(other.m_id, 0))
{
}

ImageTicket &ImageTicket::operator=(ImageTicket &&other) noexcept
{
    if (this != &other) {
        release();
        m_loader = std::move(other.m_loader);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ImageTicket::~ImageTicket()
{
    release();
}

void ImageTicket::release()
{
    if (m_loader && m_id)
        m_loader->release(m_id);
    m_loader.clear();
    m_id = 0;
}

bool ImageTicket::isActive() const
{
    return m_loader && m_id && m_loader->m_waiters.contains(m_id);
}

// ---- ImageLoader ----

ImageLoader *ImageLoader::shared()
{
    static QPointer<ImageLoader> loader;
    if (!loader)
        loader = new ImageLoader(QCoreApplication::instance());
    return loader;
}

ImageLoader::ImageLoader(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Reads wait on the disk, decodes on the processor: a slow mount occupies these
    // two and never the decoders.
    m_filePool.setMaxThreadCount(2);
}

ImageLoader::~ImageLoader()
{
    // Waiters' callbacks must not run during destruction.
    m_waiters.clear();
    const auto fetches = std::exchange(m_fetches, {});
    for (const auto &fetch : fetches)
        fetch.token.cancel();
    // Queued work is dropped and waiting decodes give up: the way out waits for the
    // decodes and reads already running, not for a queue of covers.
    m_leaving = true;
    m_filePool.clear();
    m_pool.clear();
    OutsidePicture::wakeWaitingReads();
    m_filePool.waitForDone();
    m_pool.waitForDone();
}

void ImageLoader::waitForWorkers()
{
    m_filePool.waitForDone();
    m_pool.waitForDone();
}

QSize ImageLoader::normalizedTarget(const QSize &devicePixels)
{
    if (!devicePixels.isValid() || devicePixels.isEmpty())
        return {};
    const auto up = [](int v) { return (v + 15) / 16 * 16; };
    return {up(devicePixels.width()), up(devicePixels.height())};
}

QSize ImageLoader::coverSize(const QSize &original, const QSize &box)
{
    if (!original.isValid() || original.isEmpty() || !box.isValid() || box.isEmpty())
        return original;
    const double scale = std::max(double(box.width()) / original.width(), double(box.height()) / original.height());
    if (scale >= 1.0)
        return original;
    return {std::max(1, int(std::ceil(original.width() * scale))), std::max(1, int(std::ceil(original.height() * scale)))};
}

ImagePhase ImageLoader::decode(const QByteArray &bytes, const QSize &target, const std::atomic<bool> *abandoned)
{
    const auto invalid = [] { return ImagePhase::failure({ImageError::Kind::InvalidImage, {}}); };
    if (bytes.isEmpty())
        return invalid();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const bool wantsScaling = target.isValid() && !target.isEmpty();
    // Nothing a header declares reaches the decoder before it is checked against the
    // memory one picture may take. A card takes what a photo the reader picks takes: a
    // large progressive JPEG keeps its whole frame whatever size it is read at, and reads
    // that take more than the card bound run one at a time.
    OutsidePicture::BoundedRead bounded(reader, OutsidePicture::kPhotoBound);
    if (!bounded.isPicture())
        return invalid();
    reader.setAutoTransform(true);

    const QSize original = bounded.size();
    QSize scaled;
    if (wantsScaling) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        scaled = coverSize(original, turned ? target.transposed() : target);
    }
    if (!bounded.readAt(scaled))
        return invalid();
    // A picture too large to read whole within the bound is read smaller.
    const bool fullSize = !reader.scaledSize().isValid() || reader.scaledSize() == original;
    QImage image = bounded.read(abandoned);
    if (image.isNull())
        return invalid();
    // The formats the raster painter draws fastest.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return ImagePhase::success(std::move(image), fullSize);
}

std::variant<QByteArray, ImageError> ImageLoader::readLocalFile(const QString &path, qint64 maxBytes)
{
    LocalFile::ReadResult read = LocalFile::readRegularFile(path, maxBytes);
    QString why;
    switch (read.failure) {
    case LocalFile::ReadResult::Failure::None:
        return std::move(read.bytes);
    case LocalFile::ReadResult::Failure::Unreadable:
        why = read.reason;
        break;
    case LocalFile::ReadResult::Failure::NotRegularFile:
        why = QStringLiteral("不是普通文件");
        break;
    case LocalFile::ReadResult::Failure::TooLarge:
        why = QStringLiteral("文件过大");
        break;
    }
    return ImageError{ImageError::Kind::FileUnreadable, QStringLiteral("无法读取图片文件 %1：%2").arg(path, why)};
}

ImageTicket ImageLoader::load(const QNetworkRequest &request, const QSize &target, Callback done)
{
    const QUrl url = request.url();
    const QString key = QString::fromLatin1(url.toEncoded());
    const quint64 id = ++m_nextId;
    if (const auto failed = m_failures.constFind(key); failed != m_failures.cend()) {
        // Answered from the event loop like every other load, unless released first.
        m_waiters.insert(id, Waiter{QString(), target, std::move(done)});
        QMetaObject::invokeMethod(
            this, [this, id, error = *failed] { deliver({id}, ImagePhase::failure(error)); }, Qt::QueuedConnection);
        return ImageTicket(this, id);
    }
    m_waiters.insert(id, Waiter{key, target, std::move(done)});

    auto it = m_fetches.find(key);
    if (it == m_fetches.end()) {
        it = m_fetches.insert(key, Fetch{url, CancellationToken(), {}});
        it->waiters.append(id);
        startFetch(key, request, it->token);
    } else {
        it->waiters.append(id);
    }
    return ImageTicket(this, id);
}

void ImageLoader::forgetFailures()
{
    m_failures.clear();
}

void ImageLoader::release(quint64 id)
{
    const auto waiter = m_waiters.take(id);
    if (waiter.fetchKey.isEmpty())
        return; // unknown, delivered, or decoding: the decode result still fills the cache
    auto it = m_fetches.find(waiter.fetchKey);
    if (it == m_fetches.end())
        return;
    it->waiters.removeOne(id);
    if (it->waiters.isEmpty()) {
        // Nobody wants this picture any more (a cell scrolled away): stop fetching it.
        const CancellationToken token = it->token;
        m_fetches.erase(it);
        token.cancel();
    }
}

void ImageLoader::startFetch(const QString &key, const QNetworkRequest &request, const CancellationToken &token)
{
    if (request.url().isLocalFile()) {
        const QString path = request.url().toLocalFile();
        if (!ImageRequestResolver::isAllowedLocalFile(request.url())) {
            // Only files the reader chose are read; the answer still comes from the event loop.
            QMetaObject::invokeMethod(
                this,
                [this, key, token, path] {
                    if (!token.isCancelled())
                        finishFetch(key, token,
                                    ImageError{ImageError::Kind::FileUnreadable,
                                               QStringLiteral("未选择的本地文件 %1").arg(path)});
                },
                Qt::QueuedConnection);
            return;
        }
        QtConcurrent::run(&m_filePool, [path] { return readLocalFile(path); })
            .then(this, [this, key, token](FetchResult result) {
                if (!token.isCancelled())
                    finishFetch(key, token, std::move(result));
            });
        return;
    }
    ++m_networkRequests;
    download(key, request, token);
}

QCoro::Task<> ImageLoader::download(QString key, QNetworkRequest request, CancellationToken token)
{
    const Liveness live(this, token);
    FetchResult result;
    try {
        const ReplyPtr reply = co_await awaitReply(Network::send(Network::shared(), request), token);
        if (!live)
            co_return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (Network::answerTooLarge(*reply)) {
            // Cut off while it arrived: no picture is this large.
            result = ImageError{ImageError::Kind::InvalidImage, QStringLiteral("图片过大")};
        } else if (Network::failedInTransport(*reply)) {
            result = ImageError{ImageError::Kind::Network, NetworkError::fromReply(*reply).message()};
        } else if (!status.isValid()) {
            result = ImageError{ImageError::Kind::InvalidResponse, {}};
        } else if (const int code = status.toInt(); code < 200 || code > 299) {
            result = ImageError{ImageError::Kind::InvalidResponse, QString::number(code)};
        } else {
            result = Network::takeBody(*reply);
        }
    } catch (const AppError &) {
        // awaitReply throws only when the token fired: whoever cancelled has forgotten
        // this fetch already, and `this` may be in its destructor.
        co_return;
    }
    finishFetch(key, token, std::move(result));
}

void ImageLoader::finishFetch(const QString &key, const CancellationToken &token, FetchResult result)
{
    auto it = m_fetches.find(key);
    if (it == m_fetches.end() || !(it->token == token))
        return;
    const Fetch fetch = *it;
    m_fetches.erase(it);

    // A chosen local file may be mended by the reader at any time; only remote
    // addresses are remembered as failed.
    const bool remote = !fetch.url.isLocalFile();
    if (auto *error = std::get_if<ImageError>(&result)) {
        if (remote)
            m_failures.insert(key, *error);
        deliver(fetch.waiters, ImagePhase::failure(*error));
        return;
    }

    // One decode per distinct target among the waiters still interested.
    QList<QPair<QSize, QList<quint64>>> byTarget;
    for (quint64 id : fetch.waiters) {
        auto waiter = m_waiters.find(id);
        if (waiter == m_waiters.end())
            continue;
        waiter->fetchKey.clear();
        auto group = std::find_if(byTarget.begin(), byTarget.end(),
                                  [&](const auto &g) { return g.first == waiter->target; });
        if (group == byTarget.end())
            byTarget.append({waiter->target, {id}});
        else
            group->second.append(id);
    }
    const QByteArray bytes = std::get<QByteArray>(std::move(result));
    for (const auto &[target, ids] : std::as_const(byTarget)) {
        ++m_decodes;
        QtConcurrent::run(&m_pool, [bytes, target = target, leaving = &m_leaving] {
            return decode(bytes, target, leaving);
        })
            .then(this, [this, key, remote, url = fetch.url, target = target, ids = ids](ImagePhase phase) {
                if (phase.isSuccess())
                    RemoteImageCache::insert(url, target, phase.image, phase.fullSize);
                else if (remote)
                    m_failures.insert(key, phase.error);
                deliver(ids, phase);
            });
    }
}

void ImageLoader::deliver(const QList<quint64> &ids, const ImagePhase &result)
{
    for (quint64 id : ids) {
        // Taken before the call: a callback may release tickets or start new loads.
        auto waiter = m_waiters.take(id);
        if (waiter.done)
            waiter.done(result);
    }
}
