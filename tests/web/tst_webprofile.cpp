// The application's web profile keeps the Douban session off the disk: cookies and
// the HTTP cache in memory only, and a cookie database of earlier versions removed.
#include "FakeHttpServer.h"
#include "web/WebProfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TestWebProfile : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ::umask(022);
    }

    void nothingOfTheSessionIsWrittenToDisk()
    {
        // An earlier version left its cookie database, a signed-in "dbcl2" in it.
        const QDir storage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                           + u"/QtWebEngine/corvanta"_s);
        QVERIFY(storage.mkpath(u"."_s));
        for (const QString &name : {u"Cookies"_s, u"Cookies-journal"_s}) {
            QFile file(storage.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("dbcl2=\"1:secret\"");
        }

        QList<QWebEngineProfile *> seen;
        WebProfile::whenCreated(this, [&](QWebEngineProfile *profile) { seen.append(profile); });
        QVERIFY(!WebProfile::exists());
        QVERIFY(seen.isEmpty());

        QWebEngineProfile *profile = WebProfile::shared();
        QCOMPARE(QDir(profile->persistentStoragePath()), storage);
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
        QCOMPARE(profile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
        QVERIFY(!QFile::exists(storage.filePath(u"Cookies"_s)));
        QVERIFY(!QFile::exists(storage.filePath(u"Cookies-journal"_s)));
        // Who waited for the profile got it as it came into being; later callers at once.
        QCOMPARE(seen, QList<QWebEngineProfile *>{profile});
        WebProfile::whenCreated(this, [&](QWebEngineProfile *p) { seen.append(p); });
        QCOMPARE(seen.size(), 2);
        QCOMPARE(WebProfile::shared(), profile);
    }

    // What a page keeps (its local storage, the visited links) lies in a folder only
    // the reader can open, also when that folder was made open to all before.
    void storedSiteDataIsPrivate()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/"_s, FakeResponse::html("<title>stored</title><script>"
                                                       "localStorage.setItem('k', 'v');</script>"));
        QWebEnginePage page(WebProfile::shared());
        page.load(server.url(u"/"_s));
        QTRY_COMPARE_WITH_TIMEOUT(page.title(), u"stored"_s, 20000);

        const QString storage = WebProfile::shared()->persistentStoragePath();
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(storage).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
};

QTEST_MAIN(TestWebProfile)
#include "tst_webprofile.moc"
