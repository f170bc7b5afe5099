// The HTTP disk cache trimmed on the pool: storing never walks the folder, a trim
// removes the oldest answers down to the cap and leaves files being written alone.

#include "core/TrimmedDiskCache.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkCacheMetaData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A file of `size` bytes (sparse: it takes no disk) last modified at `modified`.
void makeFile(const QString &path, qint64 size, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// `count` cached answers of `size` bytes, the first the oldest, a minute apart.
QStringList makeAnswers(const QString &directory, int count, qint64 size)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths.append(directory + u"/data8/%1/answer%2.d"_s.arg(i % 16, 0, 16).arg(i, 3, 10, QChar(u'0')));
        makeFile(paths.last(), size, start.addSecs(60 * i));
    }
    return paths;
}

QList<bool> existing(const QStringList &paths)
{
    QList<bool> exists;
    for (const QString &path : paths)
        exists.append(QFile::exists(path));
    return exists;
}

QUrl store(QNetworkDiskCache &cache, const QString &name, int bytes)
{
    const QUrl url(u"https://img.test/"_s + name);
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    meta.setRawHeaders({{"Content-Type", "image/png"}});
    QIODevice *device = cache.prepare(meta);
    if (!device)
        return {};
    device->write(QByteArray(bytes, 'x'));
    cache.insert(device);
    return url;
}

} // namespace

class TestTrimmedDiskCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aTrimRemovesTheOldestDownToTheCap_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("kept"); // the newest answers left
        QTest::newRow("under the cap") << 5 << qint64(1000) << qint64(10'000) << 5;
        QTest::newRow("at the cap") << 10 << qint64(1000) << qint64(10'000) << 10;
        QTest::newRow("over the cap: to nine tenths") << 20 << qint64(1000) << qint64(10'000) << 9;
        QTest::newRow("one answer larger than the cap") << 1 << qint64(5000) << qint64(4000) << 0;
    }

    void aTrimRemovesTheOldestDownToTheCap()
    {
        QFETCH(int, count);
        QFETCH(qint64, size);
        QFETCH(qint64, cap);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QStringList answers = makeAnswers(dir.path(), count, size);
        // Being written now, and left over from a run that ended mid-write.
        const QString writing = dir.path() + u"/prepared/cache_abc123.d"_s;
        const QString leftover = dir.path() + u"/prepared/cache_old456.d"_s;
        const QString other = dir.path() + u"/data8/0/notes.txt"_s;
        makeFile(writing, 50 * size, QDateTime::currentDateTimeUtc());
        makeFile(leftover, size, QDateTime::currentDateTimeUtc().addDays(-2));
        makeFile(other, 50 * size, QDateTime::currentDateTimeUtc().addDays(-3));

        const TrimmedDiskCache::TrimResult result = TrimmedDiskCache::trim(dir.path(), cap);

        QList<bool> expected(count, false);
        for (int i = count - kept; i < count; ++i)
            expected[i] = true;
        QCOMPARE(existing(answers), expected);
        QCOMPARE(result.size, kept * size);
        QCOMPARE(result.removed, count - kept + 1);
        QVERIFY(QFile::exists(writing));
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(other));
    }

    // Storing an answer in a folder over its cap: QNetworkDiskCache walks and trims it
    // right there (the first store of a run), this cache does not.
    void storingDoesNotWalk_data()
    {
        QTest::addColumn<bool>("trimmedOnThePool");
        QTest::newRow("QNetworkDiskCache") << false;
        QTest::newRow("TrimmedDiskCache") << true;
    }

    void storingDoesNotWalk()
    {
        QFETCH(bool, trimmedOnThePool);
        QTemporaryDir dir;
        // 60 MiB against the default cap of 50 MiB, which leaves the size unmeasured.
        const QStringList answers = makeAnswers(dir.path(), 60, kMiB);
        std::unique_ptr<QNetworkDiskCache> cache;
        if (trimmedOnThePool)
            cache = std::make_unique<TrimmedDiskCache>();
        else
            cache = std::make_unique<QNetworkDiskCache>();
        cache->setCacheDirectory(dir.path());
        QCOMPARE(cache->maximumCacheSize(), 50 * kMiB);

        const QUrl cover = store(*cache, u"cover.png"_s, 600);
        QVERIFY(cache->metaData(cover).isValid());
        QCOMPARE(existing(answers).count(true), trimmedOnThePool ? 60 : 44);
        if (!trimmedOnThePool)
            return;

        auto *trimmed = static_cast<TrimmedDiskCache *>(cache.get());
        QVERIFY(!trimmed->isTrimming());
        QSignalSpy done(trimmed, &TrimmedDiskCache::trimmed);
        trimmed->startTrim();
        QVERIFY(done.wait());
        // The oldest went, down to nine tenths of the cap; the cover just stored stays.
        QCOMPARE(existing(answers).count(true), 44);
        QVERIFY(!existing(answers).first());
        QVERIFY(existing(answers).last());
        QVERIFY(cache->metaData(cover).isValid());
        QVERIFY(done.first().at(0).toLongLong() <= 45 * kMiB);
        QCOMPARE(done.first().at(1).toInt(), 16);
    }

    void storingATenthOfTheCapStartsATrim()
    {
        QTemporaryDir dir;
        const QStringList answers = makeAnswers(dir.path(), 20, 1000);
        TrimmedDiskCache cache;
        cache.setCacheDirectory(dir.path());
        // A smaller cap trims only on the pool, too.
        cache.setMaximumCacheSize(10'000);
        QCOMPARE(existing(answers).count(true), 20);
        QSignalSpy done(&cache, &TrimmedDiskCache::trimmed);

        store(cache, u"a.png"_s, 400);
        QVERIFY(!cache.isTrimming());
        store(cache, u"b.png"_s, 700);
        QVERIFY(cache.isTrimming());
        QVERIFY(done.wait());
        QVERIFY(existing(answers).count(true) < 9);
        QVERIFY(done.first().at(0).toLongLong() <= 9000);
        QVERIFY(cache.cacheSize() <= 10'000);
    }

    // Emptying the cache in the settings happens at once, trim or no trim.
    void clearEmptiesTheFolder()
    {
        QTemporaryDir dir;
        const QStringList answers = makeAnswers(dir.path(), 5, 1000);
        TrimmedDiskCache cache;
        cache.setCacheDirectory(dir.path());
        const QUrl cover = store(cache, u"cover.png"_s, 600);
        QVERIFY(cache.cacheSize() > 0);
        cache.startTrim();
        cache.clear();
        QCOMPARE(existing(answers).count(true), 0);
        QVERIFY(!cache.metaData(cover).isValid());
        QCOMPARE(cache.cacheSize(), 0);
        QSignalSpy done(&cache, &TrimmedDiskCache::trimmed);
        QVERIFY(done.wait());
        // A trim that began before the clear does not bring its size back.
        QCOMPARE(cache.cacheSize(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrimmedDiskCache)
#include "tst_trimmeddiskcache.moc"
