/*
 * Follows a picture from its source text to what a view shows: the text is resolved to an address
 * and a request, the bytes come from a fake local server or from disk, worker threads read and
 * decode them, and a model or widget exposes the outcome as a phase. The memory cache, the shared
 * loader, the disk cache and the resolver settings belong to the whole process, so each test
 * starts by resetting most of them and ends by waiting for the workers. The disk cache is cleared
 * only once, which is why the network tests take addresses not used before. Some tests skip the
 * model and drive the loader or the cache directly.
 */
#include "DrawingNamingAPipe.h"
#include "FakeHttpServer.h"
#include "ImageFixtures.h"
#include "RealPictures.h"
#include "TestSupport.h"

#include "core/Network.h"
#include "ui/ImageLoader.h"
#include "ui/ImageRequestResolver.h"
#include "ui/ImageSkeleton.h"
#include "ui/PageStates.h"
#include "ui/RemoteImage.h"
#include "ui/RemoteImageCache.h"
#include "ui/RemoteImageModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ImageFixtures::centreColor;
using ImageFixtures::png;
using Kind = ImageError::Kind;

// Lets the error kind be a column of a test table.
Q_DECLARE_METATYPE(Kind)

class TestRemoteImage : public QObject {
    Q_OBJECT

private:
    // Made anew for each test and each data row, so request counts start at zero.
    std::unique_ptr<FakeHttpServer> m_server;
    // Never reset between tests: a number used twice could find an earlier answer in the disk
    // cache.
    int m_serial = 0;

    // A path no earlier test has used, so neither cache knows it.
    QString freshPath(const QString &stem = QStringLiteral("cover"))
    {
        return QStringLiteral("/img/%1-%2.png").arg(stem).arg(++m_serial);
    }
    QString urlOf(const QString &path) const { return m_server->url(path).toString(); }

    // The size and the source are set before the model becomes active, so only one load starts and
    // it already knows both. An empty target asks for the picture at its original size.
    static std::unique_ptr<RemoteImageModel> activeModel(const QString &source, QSize target = {})
    {
        auto model = std::make_unique<RemoteImageModel>();
        model->setTargetSize(target);
        model->setSource(source);
        model->setActive(true);
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the disk cache is first used, so that a cache kept under the standard
        // paths is the test one and not the user's.
        QStandardPaths::setTestModeEnabled(true);
        Network::diskCache()->clear();
    }

    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        RemoteImageCache::clear();
        // The loader is shared and remembers failed addresses, so without this a failure could
        // answer for a later test.
        ImageLoader::shared()->forgetFailures();
        // One test lowers the limit to 100,000 bytes; the others need the normal one back.
        RemoteImageCache::setCostLimit(RemoteImageCache::kCostLimit);
        // Starts from the defaults and not from the current settings, which drops the markers and
        // origins that earlier tests put in.
        auto settings = ImageRequestResolver::defaultSettings();
        settings.storageOrigin = QUrl(QStringLiteral("https://storage.test"));
        ImageRequestResolver::setSettings(settings);
    }

    void cleanup()
    {
        // The order matters: first the workers finish, then the results they queued for this
        // thread are delivered, and only then does the server go.
        ImageLoader::shared()->waitForWorkers();
        QCoreApplication::processEvents();
        m_server.reset();
    }

    // ---- resolving ----

    void resolvedURL_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected"); // empty: no address

        const QString base = QStringLiteral("https://storage.test/storage/v1/object/public/zdmr/");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("blank") << QStringLiteral(" \t\n ") << QString();
        QTest::newRow("web address, trimmed") << QStringLiteral("  https://img.example.com/a.jpg?x=1 \n")
                                             << QStringLiteral("https://img.example.com/a.jpg?x=1");
        // The scheme is matched without regard to case and comes out in small letters.
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTP://img.example.com/a.jpg")
                                            << QStringLiteral("http://img.example.com/a.jpg");
        QTest::newRow("file address") << QStringLiteral("file:///tmp/a.png") << QStringLiteral("file:///tmp/a.png");
        QTest::newRow("absolute path") << QStringLiteral(" /tmp/my covers/a.png")
                                       << QStringLiteral("file:///tmp/my%20covers/a.png");
        QTest::newRow("storage path with a space") << QStringLiteral("covers/a b.png")
                                                   << base + QStringLiteral("covers/a%20b.png");
        // Left unescaped, the ? would begin a query and the # a fragment, and the object's name
        // would be cut short. The % becomes %25 so that it is not read as an escape.
        QTest::newRow("storage path, reserved characters") << QStringLiteral("u/100%?#.png")
                                                           << base + QStringLiteral("u/100%25%3F%23.png");
        QTest::newRow("trailing slash kept") << QStringLiteral("covers/") << base + QStringLiteral("covers/");
        // Only http, https and file count as addresses here; text with another scheme is taken as
        // the name of an object in the bucket.
        QTest::newRow("other scheme is a storage path") << QStringLiteral("ftp://host/a.png")
                                                        << base + QStringLiteral("ftp://host/a.png");
    }

    void resolvedURL()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const QUrl url = ImageRequestResolver::resolvedURL(source);
        if (expected.isEmpty()) {
            // No address also means no request, so callers can test either one.
            QVERIFY(url.isEmpty());
            QVERIFY(!ImageRequestResolver::request(source));
        } else {
            // Compares the encoded form, since the readable form of a QUrl can hide whether a
            // space or a % was escaped.
            QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
        }
    }

    void requestHeaders_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("referer");
        QTest::newRow("douban image host") << QStringLiteral("https://img9.doubanio.com/view/s.jpg") << true;
        QTest::newRow("mixed case") << QStringLiteral("https://IMG1.DouBan.com/a.jpg") << true;
        // The marker may stand anywhere in the host name, not only as a whole domain.
        QTest::newRow("letters anywhere in the host") << QStringLiteral("https://mydoubanmirror.example/a.jpg") << true;
        // Only the host is searched: the same letters in the path bring no Referer.
        QTest::newRow("other host") << QStringLiteral("https://example.com/douban/a.jpg") << false;
        // This becomes a path on the storage host, whose name has no marker.
        QTest::newRow("storage path") << QStringLiteral("douban/a.jpg") << false;
        QTest::newRow("file address") << QStringLiteral("file:///douban/a.jpg") << false;
        // Even a matching host adds nothing to a file address.
        QTest::newRow("file address with a host") << QStringLiteral("file://douban.com/a.jpg") << false;
        QTest::newRow("absolute path") << QStringLiteral("/home/douban/a.jpg") << false;
    }

    void requestHeaders()
    {
        QFETCH(QString, source);
        QFETCH(bool, referer);
        const QUrl url = ImageRequestResolver::resolvedURL(source);
        // A local source gives no request until its path has been allowed, and this test is about
        // the headers and not about that rule.
        if (url.isLocalFile())
            ImageRequestResolver::allowLocalFile(url.toLocalFile());
        const auto request = ImageRequestResolver::request(source);
        QVERIFY(request);
        QCOMPARE(request->rawHeader("Accept"), QByteArray("image/*"));
        QCOMPARE(request->transferTimeout(), 60'000);
        // Qt then reuses a stored answer only while it is still fresh, which is what the disk
        // cache test further down relies on.
        QCOMPARE(request->attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                 int(QNetworkRequest::PreferNetwork));
        QCOMPARE(request->hasRawHeader("Referer"), referer);
        if (referer)
            QCOMPARE(request->rawHeader("Referer"), QByteArray("https://book.douban.com/"));
    }

    // ---- loading over the network ----

    void loadsDecodesAndCachesByDecodedBytes()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(600, 900, Qt::red), "image/png"));
        auto model = activeModel(urlOf(path), QSize(100, 150));
        QTRY_VERIFY(model->phase().isSuccess());

        // Decoded to cover the cell (rounded up to 112 x 160), not at 600 x 900.
        const QImage image = model->phase().image;
        // The larger of the two scales, 112/600 and 160/900, wins so that the box is covered: the
        // width becomes 112 and the height 900 * 112/600 = 168.
        QCOMPARE(image.size(), QSize(112, 168));
        QVERIFY(!model->phase().fullSize);
        QCOMPARE(centreColor(image), QColor(Qt::red));
        QCOMPARE(RemoteImageCache::count(), 1);
        // The cost is the size of the decoded pixels, not that of the PNG that was sent.
        QCOMPARE(RemoteImageCache::totalCost(), image.sizeInBytes());

        const auto &request = m_server->lastRequest();
        QCOMPARE(request.header("Accept"), QByteArray("image/*"));
        // The fake server's host carries none of the default markers.
        QVERIFY(!request.hasHeader("Referer"));
    }

    void secondViewIsServedFromTheCache()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(40, 60, Qt::blue), "image/png"));
        auto first = activeModel(urlOf(path), QSize(40, 60));
        QTRY_VERIFY(first->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 1);

        // Before its load runs, the new view already draws the cached picture.
        RemoteImageModel second;
        second.setTargetSize(QSize(40, 60));
        // The added blanks must not matter: the cache is asked for the trimmed address.
        second.setSource(QStringLiteral("  ") + urlOf(path) + QStringLiteral(" "));
        // The model's own phase is still empty, as it has not loaded; visiblePhase() fills in from
        // the memory cache.
        QVERIFY(second.phase().isEmpty());
        QVERIFY(second.visiblePhase().isSuccess());
        // Equal cache keys mean both images share the same pixels, so nothing was decoded a second
        // time.
        QCOMPARE(second.visiblePhase().image.cacheKey(), first->phase().image.cacheKey());

        second.setActive(true);
        QVERIFY(second.phase().isSuccess()); // at once, from the cache
        // Leaves time for a stray request to reach the server before the count is read.
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(), 1);
    }

    void concurrentViewsShareOneDownload()
    {
        const QString path = freshPath();
        // The delay keeps the first download open until all five models have asked for it.
        m_server->route("GET", path, FakeResponse::bytes(png(40, 60, Qt::green), "image/png").withDelay(150));
        std::vector<std::unique_ptr<RemoteImageModel>> models;
        // Three models want one size and two want another: the download is shared by address,
        // whatever size each view needs.
        for (int i = 0; i < 5; ++i)
            models.push_back(activeModel(urlOf(path), i < 3 ? QSize(40, 60) : QSize(20, 30)));
        for (const auto &model : models)
            QTRY_VERIFY(model->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(ImageLoader::shared()->fetchesInFlight(), 0);
    }

    void refererReachesDoubanHosts()
    {
        auto settings = ImageRequestResolver::settings();
        settings.refererHostMarkers.append(QStringLiteral("127.0.0.1"));
        ImageRequestResolver::setSettings(settings);
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(4, 4, Qt::red), "image/png"));
        auto model = activeModel(urlOf(path));
        QTRY_VERIFY(model->phase().isSuccess());
        QCOMPARE(m_server->lastRequest().header("Referer"), QByteArray("https://book.douban.com/"));
    }

    void storagePathsAreReadFromTheBucket()
    {
        auto settings = ImageRequestResolver::settings();
        settings.storageOrigin = m_server->baseUrl();
        ImageRequestResolver::setSettings(settings);
        m_server->route("GET", QStringLiteral("/storage/v1/object/public/zdmr/covers/a b.png"),
                        FakeResponse::bytes(png(4, 4, Qt::red), "image/png"));
        auto model = activeModel(QStringLiteral("covers/a b.png"));
        QTRY_VERIFY(model->phase().isSuccess());
        // The route is given in readable form, while rawPath is what went over the wire, where the
        // space must be %20.
        QCOMPARE(m_server->lastRequest().rawPath, QByteArray("/storage/v1/object/public/zdmr/covers/a%20b.png"));
    }

    void failedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        // A good picture is used for the bad statuses, so these rows show that the status decides
        // before the body is looked at.
        const QByteArray picture = png(8, 8, Qt::red);
        QTest::newRow("404 with a picture") << 404 << picture << Kind::InvalidResponse;
        QTest::newRow("500 with a picture") << 500 << picture << Kind::InvalidResponse;
        // No validation was sent, so a 304 has no stored picture to refer to and counts as a
        // failure.
        QTest::newRow("304 without validation") << 304 << QByteArray() << Kind::InvalidResponse;
        QTest::newRow("200 with text") << 200 << QByteArray("<html>not a picture</html>") << Kind::InvalidImage;
        QTest::newRow("200 empty") << 200 << QByteArray() << Kind::InvalidImage;
        QTest::newRow("200 truncated picture") << 200 << picture.left(picture.size() / 2) << Kind::InvalidImage;
    }

    void failedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(body, "image/png", status));
        auto model = activeModel(urlOf(path));
        QTRY_VERIFY(model->phase().isFailure());
        QCOMPARE(model->phase().error.kind, kind);
        // A failure must not take a place in the picture cache; it is remembered by the loader
        // instead.
        QCOMPARE(RemoteImageCache::count(), 0);

        // A later visit fails at once without asking again, until the reader reloads.
        auto revisit = activeModel(urlOf(path));
        QTRY_VERIFY(revisit->phase().isFailure());
        QCOMPARE(revisit->phase().error.kind, kind);
        // Still the first request: the second model was answered from the remembered failure.
        QCOMPARE(m_server->requestCount(), 1);
        m_server->clearRoutes();
        m_server->route("GET", path, FakeResponse::bytes(png(8, 8, Qt::red), "image/png"));
        // The button gets an empty action, so it is the button itself that makes the loader forget
        // its failures.
        RefreshButton reload(QStringLiteral("刷新"), {});
        reload.click();
        auto reloaded = activeModel(urlOf(path));
        QTRY_VERIFY(reloaded->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 2);
    }

    void transportFailures()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::closeConnection());
        auto model = activeModel(urlOf(path));
        QTRY_VERIFY(model->phase().isFailure());
        QCOMPARE(model->phase().error.kind, Kind::Network);
        QVERIFY(!model->phase().error.detail.isEmpty());
        // Read and not assumed to be one, as the network stack may itself try again when a
        // connection closes. Only the requests of the second visit matter.
        const int asked = m_server->requestCount();
        auto revisit = activeModel(urlOf(path));
        QTRY_VERIFY(revisit->phase().isFailure());
        QCOMPARE(m_server->requestCount(), asked);
    }

    // A chosen local file is read again on every visit: the reader may have mended it.
    void aFailedLocalFileIsNotRemembered()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cover.png"));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        // Allowed once for the path; the permission still holds after the file is rewritten.
        ImageRequestResolver::allowLocalFile(path);
        auto model = activeModel(path);
        QTRY_VERIFY(model->phase().isFailure());
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(png(8, 8, Qt::red));
        broken.close();
        // Had the failure been remembered as for a web address, this would fail without reading
        // the mended file.
        auto again = activeModel(path);
        QTRY_VERIFY(again->phase().isSuccess());
    }

    void missingSourcesRequestNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("missing") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("blank") << QStringLiteral("   \n");
    }

    void missingSourcesRequestNothing()
    {
        QFETCH(QString, source);
        auto model = activeModel(source);
        // Checked without waiting: an unusable source fails inside setActive() and never reaches
        // the loader's threads.
        QVERIFY(model->phase().isFailure());
        QCOMPARE(model->phase().error.kind, Kind::InvalidSource);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void inactiveViewsLoadNothing()
    {
        const QString path = freshPath();
        RemoteImageModel model;
        model.setSource(urlOf(path));
        // The source alone must start nothing, so this gives a wrong request time to show itself.
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(model.phase().isEmpty());
    }

    void hiddenViewAbortsItsDownload()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::neverAnswer());
        auto model = activeModel(urlOf(path));
        // Waits until the server has the request, so that what is aborted is a download really
        // under way.
        QTRY_COMPARE(m_server->requestCount(), 1);
        QCOMPARE(ImageLoader::shared()->fetchesInFlight(), 1);
        model->setActive(false);
        // With its only viewer gone the download ends at once, before any event is processed.
        QCOMPARE(ImageLoader::shared()->fetchesInFlight(), 0);
        QVERIFY(model->phase().isEmpty());
    }

    // ---- the stale answer ----

    void lateAnswerNeverReplacesTheNewerPicture_data()
    {
        QTest::addColumn<bool>("oldSourceStillWanted");
        // Another view still wants the old address, so its download completes.
        QTest::newRow("old download completes") << true;
        QTest::newRow("old download aborted") << false;
    }

    void lateAnswerNeverReplacesTheNewerPicture()
    {
        QFETCH(bool, oldSourceStillWanted);
        const QString slow = freshPath(QStringLiteral("slow"));
        const QString fast = freshPath(QStringLiteral("fast"));
        // Slow enough for the cell to change its source and show the fast picture before this
        // answer could arrive.
        m_server->route("GET", slow, FakeResponse::bytes(png(10, 10, Qt::red), "image/png").withDelay(250));
        m_server->route("GET", fast, FakeResponse::bytes(png(10, 10, Qt::blue), "image/png"));

        // A reused grid cell: first asked for the slow cover, then for another one.
        auto cell = activeModel(urlOf(slow));
        std::unique_ptr<RemoteImageModel> other;
        if (oldSourceStillWanted)
            other = activeModel(urlOf(slow));
        QTRY_COMPARE(m_server->requestCount(), 1);
        cell->setSource(urlOf(fast));
        // The slow download goes on only while another view still wants it.
        QCOMPARE(ImageLoader::shared()->fetchesInFlight(), oldSourceStillWanted ? 2 : 1);
        QTRY_VERIFY(cell->phase().isSuccess());
        QCOMPARE(centreColor(cell->phase().image), QColor(Qt::blue));

        // Attached after the blue picture is in place, so any signal counted from here on comes
        // from the old request.
        QSignalSpy changes(cell.get(), &RemoteImageModel::phaseChanged);
        // With no other view there is nothing to wait for, so the test waits 400 ms, longer than
        // the 250 ms the slow answer takes.
        if (other)
            QTRY_VERIFY(other->phase().isSuccess());
        else
            QTest::qWait(400);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(centreColor(cell->phase().image), QColor(Qt::blue));
        // The visible phase is checked too, since it can come from the cache, where the red
        // picture may now lie under its own address.
        QCOMPARE(centreColor(cell->visiblePhase().image), QColor(Qt::blue));
    }

    void sameSourceAgainStartsNothing()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(4, 4, Qt::red), "image/png").withDelay(50));
        auto model = activeModel(urlOf(path));
        // Set again while the answer is still held back for 50 ms; this must neither abort nor
        // repeat the download.
        model->setSource(urlOf(path));
        QTRY_VERIFY(model->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 1);
    }

    void growingViewLoadsALargerPicture()
    {
        const QString path = freshPath();
        // The answer stays fresh for an hour, so the larger decodes can take their bytes from the
        // disk cache.
        m_server->route("GET", path, FakeResponse::bytes(png(400, 400, Qt::red), "image/png")
                                          .withHeader("Cache-Control", "max-age=3600"));
        auto model = activeModel(urlOf(path), QSize(32, 32));
        QTRY_VERIFY(model->phase().isSuccess());
        QCOMPARE(model->phase().image.size(), QSize(32, 32));
        model->setTargetSize(QSize(30, 30)); // still covered: nothing new
        model->setTargetSize(QSize(200, 200));
        // Sizes are rounded up to multiples of 16, so 200 becomes 208. In the same way 30 becomes
        // 32, which the picture at hand already covers.
        QTRY_COMPARE(model->phase().image.size(), QSize(208, 208));
        model->setTargetSize(QSize()); // the original
        QTRY_COMPARE(model->phase().image.size(), QSize(400, 400));
        // The flag tells that the pixels are the original's, so no larger target can ask for more.
        QVERIFY(model->phase().fullSize);
    }

    // ---- the widget ----

    void widgetShowsACachedPictureInItsFirstFrame()
    {
        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(300, 450, Qt::red), "image/png").withDelay(50));
        RemoteImage first(urlOf(path));
        first.resize(100, 150);
        // Built and sized but not yet shown, the widget has nothing cached for this address.
        QVERIFY(first.visiblePhase().isEmpty());
        QVERIFY(first.findChild<ImageSkeleton *>()->isVisibleTo(&first)); // the placeholder while loading
        first.show();
        QTRY_VERIFY(first.visiblePhase().isSuccess());
        QVERIFY(!first.findChild<ImageSkeleton *>()->isVisibleTo(&first));
        QCOMPARE(first.visiblePhase().image.size(), QSize(112, 168)); // decoded for its size

        // A new cell for the same cover: the picture before it is even shown, no request.
        RemoteImage second(urlOf(path));
        second.resize(100, 150);
        // Qt holds back the resize event of a widget that was never shown, so the model has to be
        // told the size by hand here.
        second.model()->setTargetSize(QSize(100, 150));
        QVERIFY(second.visiblePhase().isSuccess());
        second.show();
        // Showing the widget starts its load, which the cache answers within show().
        QVERIFY(second.model()->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 1);

        // A reused cell: a builder sees each phase; hiding stops loading.
        QList<ImagePhase::State> seen;
        RemoteImage cell;
        cell.setContentBuilder([&](const ImagePhase &phase, QWidget *parent) {
            seen.append(phase.state);
            return new QWidget(parent);
        });
        cell.resize(100, 150);
        cell.show();
        QVERIFY(cell.model()->phase().isFailure()); // no source
        cell.setSource(urlOf(path));
        QCOMPARE(seen.last(), ImagePhase::State::Success); // cached: no placeholder in between
        // The whole list is compared: empty when the builder is set, failure on showing without a
        // source, then success. A placeholder in between would add another Empty.
        QCOMPARE(seen, (QList<ImagePhase::State>{ImagePhase::State::Empty, ImagePhase::State::Failure,
                                                 ImagePhase::State::Success}));
        cell.hide();
        QVERIFY(!cell.model()->isActive());
    }

    // ---- the HTTP disk cache ----

    void diskCacheHoldsImageAnswers()
    {
        const QString path = freshPath();
        // Without a lifetime the stored answer might not count as fresh, and the second load would
        // ask the server again.
        m_server->route("GET", path, FakeResponse::bytes(png(16, 16, Qt::red), "image/png")
                                          .withHeader("Cache-Control", "max-age=3600"));
        auto first = activeModel(urlOf(path));
        QTRY_VERIFY(first->phase().isSuccess());
        // Valid metadata shows that the answer was really stored, before the memory cache is
        // emptied.
        QVERIFY(Network::diskCache()->metaData(m_server->url(path)).isValid());

        // The memory cache forgets; the disk cache answers without a request.
        RemoteImageCache::clear();
        auto second = activeModel(urlOf(path));
        QTRY_VERIFY(second->phase().isSuccess());
        QCOMPARE(m_server->requestCount(), 1);
    }

    // ---- local files ----

    void localFilesLoad_data()
    {
        QTest::addColumn<bool>("asFileAddress");
        QTest::newRow("path") << false;
        QTest::newRow("file address") << true;
    }

    void localFilesLoad()
    {
        QFETCH(bool, asFileAddress);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("my cover.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(20, 30, Qt::magenta));
        file.close();
        // Given as a plain path in both rows; the file address must be recognised as the same
        // file.
        ImageRequestResolver::allowLocalFile(path);
        auto model = activeModel(asFileAddress ? QUrl::fromLocalFile(path).toString() : path);
        QTRY_VERIFY(model->phase().isSuccess());
        QCOMPARE(model->phase().image.size(), QSize(20, 30));
        QCOMPARE(m_server->requestCount(), 0);
    }

    void localFilesFromOutsideAreNeverRead_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("path") << QStringLiteral("path");
        QTest::newRow("file address") << QStringLiteral("file");
        QTest::newRow("path with dot segments") << QStringLiteral("dots");
    }

    void localFilesFromOutsideAreNeverRead()
    {
        QFETCH(QString, form);
        // A cover text from the backend or a feed naming a readable picture on this disk.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("private.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A picture that would decode, so a refusal can only come from the file not having been
        // allowed.
        file.write(png(20, 30, Qt::magenta));
        file.close();
        // The folder has to exist for the path through x/.. to lead to the file, or that row would
        // pass merely because nothing was found.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x")));
        const QString source = form == QLatin1String("file") ? QUrl::fromLocalFile(path).toString()
                               : form == QLatin1String("dots") ? dir.path() + QStringLiteral("/./x/../private.png")
                                                                : path;
        // The resolver refuses first, which is why the model fails with InvalidSource and not with
        // a reading error.
        QVERIFY(!ImageRequestResolver::request(source));
        auto model = activeModel(source);
        QVERIFY(model->phase().isFailure());
        QCOMPARE(model->phase().error.kind, Kind::InvalidSource);
        QTest::qWait(20);
        QCOMPARE(RemoteImageCache::count(), 0);

        // The loader itself reads no such file either.
        ImagePhase delivered;
        // A hand-made request goes round the resolver, so this reaches the loader's own check,
        // which answers FileUnreadable.
        auto ticket = ImageLoader::shared()->load(QNetworkRequest(QUrl::fromLocalFile(path)), QSize(),
                                                   [&](const ImagePhase &phase) { delivered = phase; });
        QTRY_VERIFY(delivered.isFailure());
        QCOMPARE(delivered.error.kind, Kind::FileUnreadable);

        // Once the reader has chosen the file, it shows, in any of its forms.
        ImageRequestResolver::allowLocalFile(path);
        // Only the plain path was allowed, yet the file address and the path with dots must open
        // too, so the forms are compared after being brought to one.
        auto chosen = activeModel(source);
        QTRY_VERIFY(chosen->phase().isSuccess());
    }

    void drawingsFromOutsideOpenNoLocalFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("answer that says SVG") << QStringLiteral("answer") << QByteArray("image/svg+xml")
                                              << QStringLiteral("cover.svg");
        QTest::newRow("answer that says PNG") << QStringLiteral("answer") << QByteArray("image/png")
                                              << QStringLiteral("cover.png");
        // The type stays empty because a file brings no content type with it.
        QTest::newRow("file the reader chose") << QStringLiteral("file") << QByteArray() << QStringLiteral("cover.svg");
    }

    // An SVG cover names a local picture (here a pipe, which would also hold the
    // decoder until someone wrote to it): it is an unreadable picture, and the pipe is
    // never opened.
    void drawingsFromOutsideOpenNoLocalFile()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, type);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const TestSupport::DrawingNamingAPipe drawing(dir.path());
        QVERIFY(drawing.isMade());
        QString source;
        if (from == QLatin1String("answer")) {
            // Built here and not by freshPath(), whose paths all end in .png; the shared number
            // still keeps the address unused.
            const QString path = QStringLiteral("/img/%1-%2").arg(++m_serial).arg(name);
            m_server->route("GET", path, FakeResponse::bytes(drawing.bytes(), type));
            source = urlOf(path);
        } else {
            source = dir.filePath(name);
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(drawing.bytes());
            file.close();
            ImageRequestResolver::allowLocalFile(source);
        }

        auto model = activeModel(source, QSize(40, 60));
        bool readerSeen = false;
        // Stops on either outcome. A decoder held by the pipe would leave the phase empty until
        // the time ran out, so the opening is watched as well and noted by the assignment.
        QTRY_VERIFY_WITH_TIMEOUT(!model->phase().isEmpty() || (readerSeen = drawing.opened()), 20000);
        // Checked before the phase, so that an opened pipe is reported as such and not as a
        // missing failure.
        QVERIFY2(!readerSeen, "the decoder opened the local file the drawing names");
        QVERIFY(model->phase().isFailure());
        QCOMPARE(model->phase().error.kind, Kind::InvalidImage);
        QCOMPARE(RemoteImageCache::count(), 0);
        // Asked once more, now that the decoder has given its verdict.
        QVERIFY(!drawing.opened());
    }

    void aSlowLocalReadLeavesDecodingFree()
    {
        // Every file reader waits, as on a stalled mount.
        QSemaphore release;
        QThreadPool *files = ImageLoader::shared()->fileReadPool();
        // One blocked task for each thread of the pool leaves no file reader free.
        for (int i = 0; i < files->maxThreadCount(); ++i)
            files->start([&release] { release.acquire(); });
        // Runs even when a check returns early. It frees the readers and waits for them, because
        // they hold a reference to the semaphore, which is destroyed after this guard.
        const auto unblock = qScopeGuard([&] {
            release.release(files->maxThreadCount());
            files->waitForDone();
        });

        const QString path = freshPath();
        m_server->route("GET", path, FakeResponse::bytes(png(8, 8, Qt::red), "image/png"));
        auto model = activeModel(urlOf(path));
        // If decoding shared the blocked pool, this picture would never be decoded and the check
        // would time out.
        QTRY_VERIFY(model->phase().isSuccess());
    }

    void destroyingTheLoaderDropsQueuedDecodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("threads");
        // Each a few tenths of a second of processor at a card's size.
        QTest::newRow("queued behind two decoders") << RealPictures::progressiveJpeg420(4000, 3000, 50) << 2;
        QTest::newRow("large ones waiting for their turn")
            << RealPictures::progressiveJpeg444(4096, 4096) << 4;
    }

    // The way out waits for the decodes that run, not for a queue of covers nor for the
    // large decodes waiting for their turn. Measured in processor time, which a busy
    // machine does not stretch.
    void destroyingTheLoaderDropsQueuedDecodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, threads);
        using TestSupport::processorMs;
        double start = processorMs();
        // The measure for the limit below: the same bytes at the same size, decoded once on this
        // thread.
        QVERIFY(ImageLoader::decode(bytes, QSize(240, 320)).isSuccess());
        const double oneDecode = processorMs() - start;

        m_server->route("GET", QStringLiteral("/slow/*"), FakeResponse::bytes(bytes, "image/jpeg"));
        // A loader of its own, as the shared one must live on for the other tests.
        auto loader = std::make_unique<ImageLoader>();
        loader->decodePool()->setMaxThreadCount(threads);
        constexpr int kCovers = 24;
        std::vector<ImageTicket> tickets;
        for (int i = 0; i < kCovers; ++i) {
            // Each cover has its own address; with a single one the loads would share a download.
            const QNetworkRequest request(m_server->url(QStringLiteral("/slow/%1").arg(i)));
            tickets.push_back(loader->load(request, QSize(240, 320), [](const ImagePhase &) {}));
        }
        // All 24 must have been handed to decoding before the loader goes, or some would still be
        // downloading and the queue would be too short to prove anything.
        QTRY_COMPARE_WITH_TIMEOUT(loader->decodesStarted(), kCovers, 60000);
        start = processorMs();
        // The tickets are still held at this point and are destroyed after their loader.
        loader.reset();
        const double leaving = processorMs() - start;
        qInfo("one decode %.0f ms of processor; the way out %.0f ms", oneDecode, leaving);
        // With two threads this allows four decodes: the two that may be running and two more for
        // the noise of measuring. Working off the queue of 24 would cost far more.
        QVERIFY2(leaving < (threads + 2) * oneDecode,
                 qPrintable(QStringLiteral("the way out took %1 ms of processor, one decode %2 ms")
                                .arg(leaving, 0, 'f', 0)
                                .arg(oneDecode, 0, 'f', 0)));
    }

    void anOversizedPictureIsCutOffWhileArriving()
    {
        // 400 MiB that never end in a picture; the cap is 64 MiB.
        const QString path = freshPath();
        m_server->route("GET", path,
                        FakeResponse::bytes(png(8, 8, Qt::red), "image/png").withAnnouncedLength(-2).withFiller(400LL << 20));
        auto model = activeModel(urlOf(path));
        QTRY_VERIFY_WITH_TIMEOUT(model->phase().isFailure(), 20000);
        QCOMPARE(model->phase().error.kind, Kind::InvalidImage);
        // Fewer than 64 + 16 = 80 MiB may have left the server. The extra 16 MiB leave room for
        // bytes already on their way in buffers when the download is cut off.
        QVERIFY2(m_server->fillerBytesWritten() < ImageLoader::kMaxBytes + (16LL << 20),
                 qPrintable(QString::number(m_server->fillerBytesWritten())));
    }

    void unsafeLocalFilesAreRefusedWithoutBlocking_data()
    {
        QTest::addColumn<QString>("kind");
        // A device that never ends: reading it until the end would never finish.
        QTest::newRow("/dev/zero") << QStringLiteral("zero");
        QTest::newRow("file address of /dev/zero") << QStringLiteral("zero-url");
        // A plain open for reading waits on such a pipe until someone writes to it.
        QTest::newRow("named pipe without writer") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
        // Refused by its length, though it is an ordinary file.
        QTest::newRow("file over the size cap") << QStringLiteral("huge");
        QTest::newRow("missing file") << QStringLiteral("missing");
    }

    void unsafeLocalFilesAreRefusedWithoutBlocking()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString source;
        if (kind == QLatin1String("zero")) {
            source = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("zero-url")) {
            source = QStringLiteral("file:///dev/zero");
        } else if (kind == QLatin1String("fifo")) {
            source = dir.filePath(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            source = dir.path();
        } else if (kind == QLatin1String("huge")) {
            source = dir.filePath(QStringLiteral("huge.png"));
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over is enough to be refused.
            QVERIFY(file.resize(ImageLoader::kMaxBytes + 1)); // sparse: costs no disk
        } else {
            source = dir.filePath(QStringLiteral("nothing.png"));
        }
        // As if the reader had chosen it.
        ImageRequestResolver::allowLocalFile(QUrl(source).isLocalFile() ? QUrl(source).toLocalFile() : source);

        QElapsedTimer clock;
        clock.start();
        auto model = activeModel(source);
        // The GUI thread only hands the file to a worker.
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        // Still undecided here: the refusal comes from the worker and is delivered later.
        QVERIFY(model->phase().isEmpty());
        // A worker stuck in an open or an endless read would let these two seconds run out.
        QTRY_VERIFY_WITH_TIMEOUT(model->phase().isFailure(), 2000);
        QCOMPARE(model->phase().error.kind, Kind::FileUnreadable);
    }

    void readLocalFileHonoursTheCap()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
        file.close();
        // The cap itself is allowed: 100 bytes pass with a cap of 100 and become an error with 99.
        QVERIFY(std::holds_alternative<QByteArray>(ImageLoader::readLocalFile(path, 100)));
        QCOMPARE(std::get<QByteArray>(ImageLoader::readLocalFile(path, 100)).size(), 100);
        QVERIFY(std::holds_alternative<ImageError>(ImageLoader::readLocalFile(path, 99)));
    }

    // ---- the memory cache ----

    void cacheCountsDecodedBytesAgainstItsLimit()
    {
        const QImage picture(100, 100, QImage::Format_RGB32); // 40,000 bytes decoded
        RemoteImageCache::setCostLimit(100'000);
        // Each entry gets its own copy of the pixels, as separately decoded pictures would have.
        for (int i = 0; i < 5; ++i)
            RemoteImageCache::insert(QUrl(QStringLiteral("https://x.test/%1").arg(i)), QSize(), picture.copy(), true);
        // Two entries cost 80,000 bytes; a third would make 120,000, so older ones go until the
        // new one fits.
        QCOMPARE(RemoteImageCache::count(), 2);
        QVERIFY(RemoteImageCache::totalCost() <= 100'000);
        // The peak stays under the limit as well: the total may not pass it even for the moment
        // between adding a picture and dropping an old one.
        QVERIFY(RemoteImageCache::peakCost() <= 100'000);
        // The newest entries stay.
        QVERIFY(!RemoteImageCache::find(QUrl(QStringLiteral("https://x.test/4")), QSize()).image.isNull());
        QVERIFY(RemoteImageCache::find(QUrl(QStringLiteral("https://x.test/0")), QSize()).image.isNull());
        QCOMPARE(RemoteImageCache::kCostLimit, 96LL * 1024 * 1024);
    }

    void cacheFindsOtherSizesOfAPicture()
    {
        const QUrl url(QStringLiteral("https://x.test/a"));
        // The last argument says that this is a reduced picture, so a larger view may still gain
        // from another load.
        RemoteImageCache::insert(url, QSize(32, 48), QImage(32, 48, QImage::Format_RGB32), false);
        auto hit = RemoteImageCache::find(url, QSize(64, 96));
        QVERIFY(!hit.image.isNull()); // a stand-in while the larger one loads
        QVERIFY(!hit.adequate);
        // The 32 x 48 picture covers 16 x 16 in both directions, so no new load is needed.
        hit = RemoteImageCache::find(url, QSize(16, 16));
        QVERIFY(hit.adequate);
        RemoteImageCache::insert(url, QSize(), QImage(300, 450, QImage::Format_RGB32), true);
        hit = RemoteImageCache::find(url, QSize(64, 96));
        QVERIFY(hit.adequate);
        // The full-size picture is found although it was stored under no size, and it is preferred
        // to the 32 x 48 one, which is too small here.
        QCOMPARE(hit.image.size(), QSize(300, 450));
    }

    void coverSize_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("portrait into portrait") << QSize(600, 900) << QSize(112, 160) << QSize(112, 168);
        // The height needs 150/600 = 0.25 and the width only 100/900, so the larger scale gives
        // 900 * 0.25 = 225 by 150.
        QTest::newRow("landscape into portrait") << QSize(900, 600) << QSize(100, 150) << QSize(225, 150);
        // Covering the box would take a scale of 2; the scale stops at 1.
        QTest::newRow("never enlarged") << QSize(50, 50) << QSize(100, 100) << QSize(50, 50);
        // An empty box sets no limit, so the original size comes back.
        QTest::newRow("no box") << QSize(50, 50) << QSize() << QSize(50, 50);
    }

    void coverSize()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QCOMPARE(ImageLoader::coverSize(original, box), expected);
    }
};

QTEST_MAIN(TestRemoteImage)
#include "tst_remoteimage.moc"
