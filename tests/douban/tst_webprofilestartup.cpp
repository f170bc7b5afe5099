// A signed-in start and the application's web profile: no web engine comes up at
// start-up for the session, and the session is in the profile once a page needs it.
// Its own executable: the profile must not exist when the test begins.
#include "DoubanTestSupport.h"
#include "TestSupport.h"
#include "douban/DoubanWebCookieStore.h"
#include "web/WebProfile.h"

#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

class TestWebProfileStartup : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void aSignedInStartCreatesNoWebEngine()
    {
        DoubanFixture f;
        QVERIFY(f.start());
        QVERIFY(TestSupport::await(f.keychain->save(StoredDoubanCookie::encodeList(
            {makeRecord(u"dbcl2"_s, u"\"5:z\""_s), makeRecord(u"ck"_s, u"c5"_s)}))));
        auto options = f.options();
        options.webProfile = nullptr; // the application's own profile
        DoubanSessionManager manager(true, options);
        TestSupport::await(manager.ready());
        QCOMPARE(manager.state().kind, DoubanConnectionState::Kind::Connected);
        QVERIFY(!WebProfile::exists());

        // The first page that needs the profile finds the session in it.
        WebProfileWaker waker;
        QVERIFY(waker.wake());
        const auto has = [&](const QByteArray &name, const QByteArray &value) {
            const auto cookies = manager.webCookies()->cookies();
            return std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie &cookie) {
                return cookie.name() == name && cookie.value() == value;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(has("dbcl2", "\"5:z\"") && has("ck", "c5"), 20000);

        TestSupport::await(f.keychain->remove());
        WebProfile::shared()->cookieStore()->deleteAllCookies();
    }
};

QTEST_MAIN(TestWebProfileStartup)
#include "tst_webprofilestartup.moc"
