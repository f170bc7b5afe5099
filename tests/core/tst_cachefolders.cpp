// The cache folders hold what the reader looked at, the recommendations and the
// shelf's sort keys: they are the reader's alone, also where an earlier version made
// them open to all. A program of its own: the shared network access is made once.
#include "TestSupport.h"
#include "core/Network.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TestCacheFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCacheFoldersAreTheReadersAlone()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"Corvanta"_s);
        QCoreApplication::setApplicationName(u"Corvanta"_s);
        const QString top = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        const QString organization = top + u"/Corvanta"_s;
        const QString application = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QCOMPARE(application, organization + u"/Corvanta"_s);
        // As an earlier version left them: 0755, with the disk cache's folders inside.
        QDir(organization).removeRecursively();
        const mode_t saved = ::umask(022);
        QVERIFY(QDir().mkpath(application + u"/http/data8/0"_s));
        QVERIFY(QDir().mkpath(application + u"/http/prepared"_s));
        QCOMPARE(TestSupport::fileMode(organization), 0755u);
        const unsigned topMode = TestSupport::fileMode(top);

        QNetworkDiskCache *cache = Network::diskCache();
        ::umask(saved);
        QVERIFY(cache);
        QCOMPARE(QDir::cleanPath(cache->cacheDirectory()), application + u"/http"_s);
        for (const QString &folder : {organization, application, application + u"/http"_s,
                                      application + u"/http/prepared"_s, application + u"/http/data8"_s,
                                      application + u"/http/data8/0"_s, application + u"/http/data8/f"_s})
            QCOMPARE(TestSupport::fileMode(folder), 0700u);
        QCOMPARE(TestSupport::fileMode(top), topMode);
    }
};

QTEST_GUILESS_MAIN(TestCacheFolders)
#include "tst_cachefolders.moc"
