// Measures what a grid of 2,000 covers costs: requests sent and decoded bytes held.
// Run by hand (it takes seconds, so ctest leaves it out): build ui_imagegridfigures.
// Prints the figures with qInfo; the checks only guard the properties behind them.
#include "FakeHttpServer.h"
#include "ImageFixtures.h"

#include "core/Network.h"
#include "ui/ImageLoader.h"
#include "ui/RemoteImageCache.h"
#include "ui/RemoteImageModel.h"

#include <QElapsedTimer>
#include <QNetworkDiskCache>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

class TestImageGridFigures : public QObject {
    Q_OBJECT

private:
    struct Figures {
        int requests = 0;
        qint64 cachePeak = 0;
        qint64 heldBytes = 0;
        qint64 unscaledBytes = 0;
        qint64 ms = 0;
    };

    // `cells` views of `distinct` covers (600 x 900), each cell 100 x 150 pixels, all
    // asking at once as a freshly shown grid does.
    Figures run(int cells, int distinct, const QString &prefix)
    {
        FakeHttpServer server;
        if (!server.listen())
            qFatal("no server");
        const QByteArray cover = ImageFixtures::png(600, 900, QColor(200, 120, 40));
        server.route("GET", prefix + QLatin1Char('*'), FakeResponse::bytes(cover, "image/png"));
        RemoteImageCache::clear();
        RemoteImageCache::resetPeak();

        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<RemoteImageModel>> models;
        models.reserve(size_t(cells));
        for (int i = 0; i < cells; ++i) {
            auto model = std::make_unique<RemoteImageModel>();
            model->setTargetSize(QSize(100, 150));
            model->setSource(server.url(prefix + QStringLiteral("%1.png").arg(i % distinct)).toString());
            model->setActive(true);
            models.push_back(std::move(model));
        }
        const auto allDone = [&] {
            return std::all_of(models.begin(), models.end(), [](const auto &m) { return !m->phase().isEmpty(); });
        };
        if (!QTest::qWaitFor(allDone, 120'000))
            qFatal("the grid did not finish loading");

        Figures figures;
        figures.ms = clock.elapsed();
        figures.requests = server.requestCount();
        figures.cachePeak = RemoteImageCache::peakCost();
        QSet<qint64> seen;
        for (const auto &model : models) {
            const QImage &image = model->phase().image;
            if (!model->phase().isSuccess())
                qFatal("a cell failed");
            if (!seen.contains(image.cacheKey())) {
                seen.insert(image.cacheKey());
                figures.heldBytes += image.sizeInBytes();
            }
        }
        figures.unscaledBytes = qint64(distinct) * 600 * 900 * 4;
        return figures;
    }

    static void print(const char *name, int cells, int distinct, const Figures &f)
    {
        qInfo("%s: %d cells, %d distinct covers of 600x900 shown at 100x150: %d requests, "
              "peak memory cache %.1f MiB (limit 96 MiB), decoded bytes held by cells and cache %.1f MiB "
              "(unscaled would be %.1f MiB), %lld ms",
              name, cells, distinct, f.requests, f.cachePeak / 1048576.0, f.heldBytes / 1048576.0,
              f.unscaledBytes / 1048576.0, f.ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Network::diskCache()->clear();
    }

    void distinctCovers()
    {
        const Figures f = run(2000, 2000, QStringLiteral("/distinct/"));
        print("distinct", 2000, 2000, f);
        QCOMPARE(f.requests, 2000);
        QVERIFY(f.cachePeak <= RemoteImageCache::kCostLimit);
        // Every cell holds a picture of its own size, not the 2 MiB original.
        QVERIFY(f.heldBytes <= qint64(2000) * 112 * 168 * 4);
    }

    void sharedCovers()
    {
        const Figures f = run(2000, 200, QStringLiteral("/shared/"));
        print("shared", 2000, 200, f);
        // Cells asking for the same address at once share one download.
        QCOMPARE(f.requests, 200);
        QVERIFY(f.heldBytes <= qint64(200) * 112 * 168 * 4);
    }
};

QTEST_MAIN(TestImageGridFigures)
#include "imagegridfigures.moc"
