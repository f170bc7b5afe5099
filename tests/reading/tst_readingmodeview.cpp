// The reading view over a real AppState and the fake backend (offscreen): what it
// shows at each stage of a session, its one timer, the save and its retry, and
// outside text and covers that do not load.

#include "../state/AppStateFixture.h"

#include "reading/ReadingModeView.h"
#include "ui/ImageLoader.h"
#include "ui/ImageSkeleton.h"
#include "ui/RemoteImage.h"
#include "ui/StatusBanner.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// The one account of these tests: the fixture signs in as it, and checks on what the backend
// stored look up its shelf entry.
const QString kUser = u"reader-1"_s;

// A signed-in reader with one book on the shelf, and the view shown over the same AppState.
// Members are destroyed in reverse order, so the view goes before the harness whose state it holds
// by raw pointer. Keep h declared first.
struct ViewFixture {
    explicit ViewFixture(QJsonObject book = {{u"title"_s, u"三体"_s}, {u"author"_s, u"刘慈欣"_s}},
                         qint64 seconds = 1000)
    {
        // The book is on the shelf before loadBooks() runs, because start() takes books().first()
        // and that needs a list that is not empty.
        bookID = h.backend.addCatalogueBook(book);
        h.backend.putOnShelf(kUser, bookID, false, seconds);
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        view = std::make_unique<ReadingModeView>(h.state.get());
        view->resize(1180, 760);
        // A child widget counts as visible only while its ancestors are shown, so the isVisible()
        // checks below depend on this call.
        view->show();
    }

    void start() { h.state->startReading(h.state->books().first()); }
    // One firing of the view's timer.
    void tick() { QVERIFY(QMetaObject::invokeMethod(view->timer(), "timeout", Qt::DirectConnection)); }
    // The total travels as a JSON string. toString() gives an empty string for a JSON number, so a
    // change of type in the request would fail the comparisons too.
    QString sentTotal() const
    {
        return QJsonDocument::fromJson(h.lastRequest("PATCH", u"/api/userBook"_s).body)
            .object()
            .value("readingSeconds"_L1)
            .toString();
    }
    bool showsButtons() const { return view->savingRow()->isHidden() || !view->savingRow()->isVisible(); }

    Harness h;
    QString bookID;
    std::unique_ptr<ReadingModeView> view;
};

} // namespace

// Session time comes from the harness clock. Tests advance it by hand and call tick() to make the
// view read it, so exact readings do not depend on how long a run takes. Where an answer must come
// back through the event loop, the QTRY macros wait for it.
class TestReadingModeView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the writable standard locations to test directories, so a run leaves the user's
        // own files alone.
        QStandardPaths::setTestModeEnabled(true);
        // One picture server for the whole run: its connections outlive each test.
        m_images = std::make_unique<FakeHttpServer>();
        QVERIFY(m_images->listen());
        m_images->route("GET", u"/covers/missing.jpg"_s, FakeResponse::empty(404));
        // The type says JPEG but the body is plain text: the request succeeds and the failure
        // comes only when the picture is decoded.
        m_images->route("GET", u"/covers/text.jpg"_s, FakeResponse::bytes("no picture here", "image/jpeg"));
        // The same undecodable body, held back 600 ms so that a test can look at the loading state
        // before the placeholder takes its place.
        m_images->route("GET", u"/covers/slow.jpg"_s,
                        FakeResponse::bytes("no picture here", "image/jpeg").withDelay(600));
    }

    void cleanupTestCase()
    {
        // The order matters: the loader's workers finish first, then the events they may have
        // posted are delivered, and only then does the server go.
        ImageLoader::shared()->waitForWorkers();
        QCoreApplication::processEvents();
        m_images.reset();
    }

    // The content and the timer exist from construction on. Without a session they are hidden and
    // stopped, both before the first start and after a logout ends a session that was never saved.
    void withoutASessionOnlyTheBackground()
    {
        ViewFixture f;
        QVERIFY(!f.view->content()->isVisible());
        QVERIFY(!f.view->timer()->isActive());
        f.start();
        QVERIFY(f.view->content()->isVisible());
        QVERIFY(f.view->timer()->isActive());
        QCOMPARE(f.view->timer()->interval(), 1000);
        f.h.state->logout();
        QVERIFY(!f.view->content()->isVisible());
        QVERIFY(!f.view->timer()->isActive());
    }

    void stages_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("pause"); // empty: the progress row instead of the buttons
        QTest::addColumn<bool>("finishEnabled");
        QTest::addColumn<QString>("error"); // empty: no error line

        QTest::newRow("running") << u"running"_s << u"阅读进行中，可以暂停或直接结束并保存"_s << u"暂停"_s << true
                                 << QString();
        QTest::newRow("paused") << u"paused"_s << u"计时已暂停，可以继续阅读或结束并保存"_s << u"继续"_s << true
                                << QString();
        QTest::newRow("saving") << u"saving"_s << u"正在保存本次阅读时间…"_s << QString() << false << QString();
        // Both failure rows expect the texts of the paused row: a save that fails leaves the
        // session paused, with the error line added and finishing still possible.
        QTest::newRow("failed save") << u"failed"_s << u"计时已暂停，可以继续阅读或结束并保存"_s << u"继续"_s
                                     << true << u"保存失败：服务器繁忙"_s;
        QTest::newRow("invalid address") << u"invalid"_s << u"计时已暂停，可以继续阅读或结束并保存"_s << u"继续"_s
                                         << true << u"API 地址无效，请在设置中检查"_s;
    }

    void stages()
    {
        QFETCH(QString, stage);
        QFETCH(QString, status);
        QFETCH(QString, pause);
        QFETCH(bool, finishEnabled);
        QFETCH(QString, error);

        ViewFixture f;
        f.start();
        // 65.4 s is 1 minute and 5.4 seconds, and the clock drops the fraction: 00:01:05.
        f.h.clock.advance(65.4);
        // Holds the save that is still under way in the "saving" stage. It stays empty in the
        // other stages.
        std::optional<QCoro::Task<>> saving;
        if (stage == "paused"_L1)
            f.h.state->stopReading();
        if (stage == "saving"_L1) {
            // The answer comes 300 ms late, so the session is still saving while the checks below
            // run. Awaiting the task here would end that stage before it could be seen.
            f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
            saving = f.h.state->finishReading();
        }
        if (stage == "failed"_L1) {
            f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败：服务器繁忙"_s);
            TestSupport::await(f.h.state->finishReading());
        }
        if (stage == "invalid"_L1) {
            // The environment belongs to the whole process, so the variable is removed right after
            // the await. Left set, it would reach the rows and tests that follow.
            qputenv("CORVANTA_API_BASE_URL", QByteArray());
            TestSupport::await(f.h.state->finishReading());
            qunsetenv("CORVANTA_API_BASE_URL");
        }
        f.tick();

        QCOMPARE(f.view->statusLine()->text(), status);
        QCOMPARE(f.view->clock()->text(), u"00:01:05"_s);
        if (pause.isEmpty()) {
            QVERIFY(f.view->savingRow()->isVisible());
            QVERIFY(!f.view->pauseButton()->isVisible());
            QVERIFY(!f.view->finishButton()->isVisible());
        } else {
            QVERIFY(!f.view->savingRow()->isVisible());
            QCOMPARE(f.view->pauseButton()->text(), pause);
            QCOMPARE(f.view->pauseButton()->symbol(), pause == u"暂停"_s ? u"pause.fill"_s : u"play.fill"_s);
            QVERIFY(f.view->pauseButton()->isEnabled());
            QCOMPARE(f.view->finishButton()->text(), u"结束"_s);
            QCOMPARE(f.view->finishButton()->symbol(), u"stop.fill"_s);
        }
        // This holds for the hidden button as well: while saving it is disabled, not just out of
        // sight.
        QCOMPARE(f.view->finishButton()->isEnabled(), finishEnabled);
        QCOMPARE(f.view->errorBanner()->isVisible(), !error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(f.view->errorBanner()->message(), error);
            QCOMPARE(f.view->errorBanner()->actionButton()->text(), u"重试保存"_s);
            QVERIFY(f.view->errorBanner()->maximumWidth() <= 520);
        }
        // Brings the delayed save to its end while the fixture and its backend still exist.
        if (saving)
            TestSupport::await(std::move(*saving));
    }

    // Finishing becomes possible at exactly one second: 0.95 s leaves the button off, and 0.95 +
    // 0.05 = 1 s turns it on.
    void clockAndFinishFollowTheTimer()
    {
        ViewFixture f;
        f.start();
        QCOMPARE(f.view->clock()->text(), u"00:00:00"_s);
        QVERIFY(!f.view->finishButton()->isEnabled());
        f.h.clock.advance(0.95);
        f.tick();
        QVERIFY(!f.view->finishButton()->isEnabled());
        f.view->finishButton()->click(); // disabled: nothing is sent
        QCOMPARE(f.h.requests("PATCH", u"/api/userBook"_s), 0);
        f.h.clock.advance(0.05);
        f.tick();
        QVERIFY(f.view->finishButton()->isEnabled());
        QCOMPARE(f.view->clock()->text(), u"00:00:01"_s);
        // 1 + 3661 = 3662 s, which is 1 hour, 1 minute and 2 seconds.
        f.h.clock.advance(3661);
        f.tick();
        QCOMPARE(f.view->clock()->text(), u"01:01:02"_s);
    }

    // "结束" saves the total and ends the session; a failed save shows its text, and
    // "重试保存" sends the same total again.
    void finishAndRetry()
    {
        ViewFixture f;
        f.start();
        // The total sent is the base plus whole seconds: 1000 + 59.9 gives 1059, not 1060.
        f.h.clock.advance(59.9);
        // The button was disabled at zero seconds. Without this refresh it would still be off and
        // the click would send nothing.
        f.tick();
        f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
        f.view->finishButton()->click();
        QTRY_VERIFY(f.view->errorBanner()->isVisible());
        QCOMPARE(f.sentTotal(), u"1059"_s);
        QVERIFY(!f.h.state->readingSession()->isRunning());
        // The session keeps the unrounded 59.9 s after the failure, so the retry works out the
        // same 1059 from the same base.
        QCOMPARE(f.h.state->readingSession()->accumulated, 59.9);

        f.h.clock.advance(500); // paused: the time does not grow
        f.view->errorBanner()->actionButton()->click();
        QVERIFY(f.view->savingRow()->isVisible()); // saving at once
        QVERIFY(!f.view->errorBanner()->isVisible());
        QTRY_VERIFY(!f.h.state->readingSession());
        QCOMPARE(f.h.requests("PATCH", u"/api/userBook"_s), 2);
        QCOMPARE(f.sentTotal(), u"1059"_s);
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1059);
        // One request comes from the fixture's loadBooks(), the other follows the save.
        QCOMPARE(f.h.requests("GET", u"/api/book"_s), 2); // the list was reloaded
        QVERIFY(!f.view->content()->isVisible());
    }

    // No tick() is needed here: the button's text follows the change of state at once. Pausing and
    // resuming send nothing to the backend.
    void pauseButtonToggles()
    {
        ViewFixture f;
        f.start();
        f.view->pauseButton()->click();
        QVERIFY(!f.h.state->readingSession()->isRunning());
        QCOMPARE(f.view->pauseButton()->text(), u"继续"_s);
        f.view->pauseButton()->click();
        QVERIFY(f.h.state->readingSession()->isRunning());
        QCOMPARE(f.h.requests("PATCH", u"/api/userBook"_s), 0);
    }

    // With Qt::NoFocus neither Tab nor a click gives a button the keyboard focus, so a later Space
    // cannot press it. The retry button is checked without any error, so its policy must be set
    // before the banner is first shown.
    void buttonsTakeNoFocus()
    {
        ViewFixture f;
        f.start();
        QCOMPARE(f.view->pauseButton()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.view->finishButton()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.view->errorBanner()->actionButton()->focusPolicy(), Qt::NoFocus);
    }

    void outsideTextIsPlain_data()
    {
        QTest::addColumn<QJsonObject>("book");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        // Read as rich text, the tags would vanish and "&amp;" would turn into "&". Both must come
        // through unchanged.
        QTest::newRow("markup") << QJsonObject{{u"title"_s, u"<b>粗体</b>&amp;"_s}, {u"author"_s, u"<i>某</i>"_s}}
                                << u"<b>粗体</b>&amp;"_s << u"<i>某</i>"_s;
        QTest::newRow("no author") << QJsonObject{{u"title"_s, u"无名"_s}} << u"无名"_s << u"未知作者"_s;
        // U+3000 is the ideographic space. An author made of nothing but spaces of either kind
        // counts as unknown.
        QTest::newRow("blank author") << QJsonObject{{u"title"_s, u"空白"_s}, {u"author"_s, u" \u3000 "_s}}
                                      << u"空白"_s << u"未知作者"_s;
    }

    void outsideTextIsPlain()
    {
        QFETCH(QJsonObject, book);
        QFETCH(QString, title);
        QFETCH(QString, author);
        ViewFixture f(book);
        f.start();
        QCOMPARE(f.view->titleText(), title);
        QCOMPARE(f.view->authorText(), author);
        // QLabel's default format, AutoText, would render the tags while text() still returned the
        // source, so the format is checked itself.
        QCOMPARE(f.view->findChild<QLabel *>(u"readingAuthor"_s)->textFormat(), Qt::PlainText);
    }

    // A negative total on the backend: the clock counts this session only, from zero.
    void negativeBaseShowsZero()
    {
        ViewFixture f({{u"title"_s, u"负数"_s}}, -500);
        f.start();
        QCOMPARE(f.view->clock()->text(), u"00:00:00"_s);
        f.h.clock.advance(2);
        f.tick();
        QCOMPARE(f.view->clock()->text(), u"00:00:02"_s);
    }

    void coverThatCannotLoadShowsThePlaceholder_data()
    {
        QTest::addColumn<QString>("cover"); // "%1": the fake server's address
        // A null string, unlike the blank one in the next row, leaves the cover key out of the
        // book.
        QTest::newRow("no cover") << QString();
        QTest::newRow("blank") << u"   "_s;
        QTest::newRow("missing on the server") << u"%1/covers/missing.jpg"_s;
        QTest::newRow("not a picture") << u"%1/covers/text.jpg"_s;
    }

    void coverThatCannotLoadShowsThePlaceholder()
    {
        QFETCH(QString, cover);
        QJsonObject book{{u"title"_s, u"封面"_s}};
        // Only text with a marker goes through arg(), which prints a warning when there is nothing
        // to replace. The blank cover is inserted as it stands.
        if (!cover.isNull())
            book.insert(u"cover"_s, cover.contains(u"%1"_s) ? cover.arg(m_images->baseUrl().toString()) : cover);
        ViewFixture f(book);
        f.start();
        QTRY_VERIFY(f.view->cover()->findChild<QWidget *>(u"readingCoverPlaceholder"_s));
    }

    void coverWhileLoadingShimmers()
    {
        ViewFixture f({{u"title"_s, u"封面"_s}, {u"cover"_s, m_images->url(u"/covers/slow.jpg"_s).toString()}});
        f.start();
        // Once the server has the request, its 600 ms delay is running, so the checks up to the
        // last one fall within the loading time.
        QTRY_VERIFY(m_images->requestCount("GET", u"/covers/slow.jpg"_s) == 1);
        auto *skeleton = f.view->cover()->findChild<ImageSkeleton *>();
        QVERIFY(skeleton);
        QCOMPARE(skeleton->cornerRadius(), 18.0);
        QVERIFY(!f.view->cover()->findChild<QWidget *>(u"readingCoverPlaceholder"_s));
        // The slow answer is no picture either, so loading ends with the placeholder.
        QTRY_VERIFY(f.view->cover()->findChild<QWidget *>(u"readingCoverPlaceholder"_s));
    }

    void longTitleIsCutAtTwoLines()
    {
        // Nine characters repeated 12 times make 108, far more than two lines hold at the view's
        // width.
        const QString title = QString(u"一部很长很长的书名"_s).repeated(12);
        ViewFixture f({{u"title"_s, title}});
        f.start();
        QCoreApplication::processEvents();
        const QStringList lines = f.view->titleLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(u'…'));
        // The cut affects only the lines drawn. titleText() still returns the full title.
        QCOMPARE(f.view->titleText(), title);
    }

    // In a proportional font "1" is often narrower than "8", and the clock would shift as it
    // counts. Equal widths for unlike digits keep it still.
    void clockDigitsKeepOneWidth()
    {
        ReadingClock clock;
        const int width = clock.widthOf(u"00:00:00"_s);
        for (const QString &text : {u"11:11:11"_s, u"88:88:88"_s, u"01:47:19"_s})
            QCOMPARE(clock.widthOf(text), width);
    }

private:
    // Shared by all the tests, so its request counts add up over the run. The loading test expects
    // exactly one request for slow.jpg, which holds as long as no other test asks for that path.
    std::unique_ptr<FakeHttpServer> m_images;
};

// The view is a widget and needs the QApplication this macro creates. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReadingModeView)
#include "tst_readingmodeview.moc"
