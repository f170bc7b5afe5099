// The application's web profile keeps the Douban session off the disk: cookies and
// the HTTP cache in memory only, and a cookie database of earlier versions removed.
#include "web/WebProfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

class TestWebProfile : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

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
};

QTEST_MAIN(TestWebProfile)
#include "tst_webprofile.moc"
