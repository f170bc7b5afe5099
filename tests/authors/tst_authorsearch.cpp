// The author-search window: the one window and its state, searching (with one sign-in
// and one more search), the failure table, adding the shown author, the toolbar field,
// the hit rows and the error panel.
#include "../state/DoubanSignInFixture.h"
#include "authors/AuthorSearchView.h"
#include "authors/AuthorSearchWidgets.h"
#include "authors/AuthorSearchWindow.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorWorksView.h"
#include "douban/DoubanSessionError.h"
#include "ui/AppTheme.h"
#include "ui/PageStates.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;

// The personage id is passed apart from the author's id, because adding an author depends on it
// and some tests need it absent, empty or different from the id.
DoubanAuthorSearchResult hit(const QString &id, const QString &name, std::optional<QString> personageID)
{
    DoubanAuthorSearchResult result;
    result.author.id = id;
    result.author.personageID = std::move(personageID);
    result.author.name = name;
    result.subtitle = u"作家"_s;
    result.typeName = u"作者"_s;
    return result;
}

// Two hits, so that a test can tell that the first one is selected. Their ids and personage ids
// are equal, which lets one value stand for both the selection and the added mark.
const QList<DoubanAuthorSearchResult> kLiuHits{hit(u"27000001"_s, u"刘慈欣"_s, u"27000001"_s),
                                               hit(u"27000002"_s, u"刘慈"_s, u"27000002"_s)};

// A signed-in reader with a connected Douban session, two names the fake service can find, and a
// view that has not searched yet. The view holds a pointer to the harness's state, so it is
// declared after the harness and destroyed before it.
struct Search {
    Harness h;
    std::unique_ptr<AuthorSearchView> view;

    // The session starts connected, so a search here goes straight through without a sign-in. A
    // name that is not entered in searchHits, such as 无名氏, comes back with no hits.
    explicit Search(const QString &query = u"刘慈欣"_s) : h(withSession())
    {
        h.build();
        h.signIn(kUser);
        h.douban->searchHits.insert(u"刘慈欣"_s, kLiuHits);
        h.douban->searchHits.insert(u"王小波"_s, {hit(u"27000009"_s, u"王小波"_s, u"27000009"_s)});
        view = std::make_unique<AuthorSearchView>(h.state.get(), query);
    }
    static Harness::Options withSession()
    {
        Harness::Options options;
        options.doubanState = DoubanSessionState::connected();
        return options;
    }
    int searches() const { return h.log->filter(u"douban.searchAuthors"_s).size(); }
    int addRequests() const { return h.requests("POST", u"/api/userAuthor"_s); }
};

// No selection reads as an empty string, so a test can compare the id without first asking whether
// there is a selection.
QString selectedID(const AuthorSearchView &view)
{
    return view.selectedAuthor() ? view.selectedAuthor()->id : QString();
}

} // namespace

class TestAuthorSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and data row, so a value set in the caller's
    // environment does not reach the tests.
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    // ---- the window ---------------------------------------------------------------------

    void showTwiceKeepsTheWindowAndItsQuery()
    {
        // The view inside Search stays idle here, so searches() counts only what the windows send.
        Search s;
        AuthorSearchWindowController controller;
        controller.show(u"刘慈欣"_s, s.h.state.get());
        // The pointer turns null when the window is destroyed, which lets the end of the test tell
        // a deleted window from one that is merely hidden.
        QPointer<AuthorSearchWindow> first = controller.window();
        QVERIFY(first);
        QCOMPARE(first->size(), AuthorSearchWindow::kSize);
        QCOMPARE(first->minimumSize(), AuthorSearchWindow::kMinimumSize);
        QCOMPARE(first->accessibleName(), u"搜索作家"_s);
        QTRY_VERIFY(first->worksScreen());
        QCOMPARE(first->field()->text(), u"刘慈欣"_s);

        controller.show(u"王小波"_s, s.h.state.get()); // only raised
        QCOMPARE(controller.window(), first.data());
        QCOMPARE(first->view()->query(), u"刘慈欣"_s);
        QCOMPARE(first->field()->text(), u"刘慈欣"_s);
        QCOMPARE(s.searches(), 1);

        first->close(); // the window and its state are gone
        // Closing leads to deletion through the event loop, not within close() itself, hence the
        // polling.
        QTRY_VERIFY(!first);
        QVERIFY(!controller.window());
        controller.show(QString(), s.h.state.get());
        QVERIFY(controller.window());
        QCOMPARE(controller.window()->view()->query(), QString());
        QVERIFY(controller.window()->view()->results().isEmpty());
        QCOMPARE(controller.window()->view()->content(), AuthorSearchView::Content::Prompt);
        QCOMPARE(controller.window()->emptyPanel()->title(), u"输入作家姓名"_s);
        // The count should stay at 1, so a search that starts late gets time to show up before it
        // is read.
        QTest::qWait(50);
        QCOMPARE(s.searches(), 1); // an empty initial query searches nothing
    }

    void initialQuerySearchesAtStart_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("searches");
        // The blanks around the name are trimmed before it is sent: the log entry expected below
        // holds 刘慈欣 without them.
        QTest::newRow("a name") << u" 刘慈欣 "_s << 1;
        QTest::newRow("blanks only") << u"  \n"_s << 0;
    }

    void initialQuerySearchesAtStart()
    {
        QFETCH(QString, query);
        QFETCH(int, searches);
        Search s;
        AuthorSearchWindow window(s.h.state.get(), query);
        window.show();
        QTest::qWait(50);
        QCOMPARE(s.searches(), searches);
        if (searches)
            QVERIFY(s.h.log->contains(u"douban.searchAuthors(刘慈欣,0,20)"_s));
        else
            QCOMPARE(window.view()->content(), AuthorSearchView::Content::Prompt);
        // The collected authors are asked for either way.
        QTRY_COMPARE(s.h.backend.server().requestCount("GET", u"/api/userBook/categories"_s), 1);
    }

    // ---- searching ----------------------------------------------------------------------

    void blankQuerySendsNothing()
    {
        Search s(u" \t "_s);
        // The search returns without a request and does not count as one made, so the content
        // remains the prompt and does not turn into "no hits".
        TestSupport::await(s.view->search());
        QCOMPARE(s.searches(), 0);
        QVERIFY(!s.view->hasSearched());
        QCOMPARE(s.view->content(), AuthorSearchView::Content::Prompt);
    }

    void hitsSelectTheFirstAndNoHitsClearIt()
    {
        Search s;
        TestSupport::await(s.view->search());
        QCOMPARE(s.view->results(), kLiuHits);
        QCOMPARE(selectedID(*s.view), u"27000001"_s);
        QCOMPARE(s.view->content(), AuthorSearchView::Content::Works);

        // This name has no entry in the fake service. The answer is a successful empty list, which
        // must replace the old hits and drop the selection, unlike a failure, which keeps both.
        s.view->setQuery(u"无名氏"_s);
        TestSupport::await(s.view->search());
        QVERIFY(s.view->results().isEmpty());
        QVERIFY(!s.view->selectedAuthor());
        QCOMPARE(s.view->content(), AuthorSearchView::Content::NoHits);
    }

    void theWindowShowsSearchingThenNoHits()
    {
        Search s(u"无名氏"_s);
        // The gate holds the fake search until open() is called. Without it the answer could
        // arrive before the searching panel is ever seen.
        s.h.douban->searchGate.emplace();
        AuthorSearchWindow window(s.h.state.get(), u"无名氏"_s);
        window.show();
        QTRY_COMPARE(window.currentContent(), window.searchingPanel());
        QCOMPARE(window.searchingPanel()->text(), u"正在搜索作家…"_s);
        s.h.douban->searchGate->open();
        QTRY_COMPARE(window.currentContent(), window.emptyPanel());
        QCOMPARE(window.emptyPanel()->title(), u"没有找到作家"_s);
        QCOMPARE(window.emptyPanel()->description(), u"换一个关键词再试试。"_s);
        window.field()->clear(); // the query made blank: the prompt again
        // QLineEdit emits textEdited only for edits by the user, not for clear(), so the signal is
        // sent by hand to pass the empty text on to the view.
        emit window.field()->textEdited(QString());
        QCOMPARE(window.emptyPanel()->title(), u"输入作家姓名"_s);
        QVERIFY(!window.view()->hasSearched());
    }

    void aSubmitDuringASearchIsDropped()
    {
        Search s;
        s.h.douban->searchGate.emplace();
        // A QCoro task runs at once up to its first suspension, so the search is already under
        // way, held at the gate, when the next line asks.
        QCoro::Task<> running = s.view->search();
        QVERIFY(s.view->isSearching());
        s.view->setQuery(u"王小波"_s);
        TestSupport::await(s.view->search()); // returns at once
        // The gate must open before the running search is awaited, or the wait would never end.
        // The task is moved because it cannot be copied.
        s.h.douban->searchGate->open();
        TestSupport::await(std::move(running));
        QCOMPARE(s.searches(), 1);
        QCOMPARE(selectedID(*s.view), u"27000001"_s); // the earlier text's works
        TestSupport::await(s.view->search());          // after it ended: the current text
        QCOMPARE(selectedID(*s.view), u"27000009"_s);
    }

    void everySearchBuildsTheWorksPageAnew()
    {
        Search s;
        AuthorSearchWindow window(s.h.state.get(), u"刘慈欣"_s);
        window.show();
        QTRY_VERIFY(window.worksScreen());
        QPointer<AuthorWorksScreen> first = window.worksScreen();
        QCOMPARE(first->view()->author().id, u"27000001"_s);
        QVERIFY(first->view()->addAuthor());
        // The first page has to start its load before the second submit; otherwise the count of 2
        // below could not show that the new page loads for itself.
        QTRY_COMPARE(s.h.log->filter(u"douban.fetchAuthorWorks"_s).size(), 1);

        // The same author again: a new page that loads again.
        emit window.field()->submitted();
        // The old page must be gone even though the selected author is the same: the author's id
        // is no reason to keep it.
        QTRY_VERIFY(!first);
        QTRY_VERIFY(window.worksScreen());
        QCOMPARE(window.worksScreen()->view()->author().id, u"27000001"_s);
        QTRY_COMPARE(s.h.log->filter(u"douban.fetchAuthorWorks"_s).size(), 2);
    }

    void signsInOnceAndSearchesAgain_data()
    {
        // Each entry fails one search, in order, and a search after the list has run out succeeds.
        // The kinds travel as plain ints and are turned back into errors in the test.
        QTest::addColumn<QList<int>>("failures");
        QTest::addColumn<bool>("closeSignIn");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("searches");
        using Kind = DoubanSessionError::Kind;
        QTest::newRow("expired, then found") << QList<int>{int(Kind::Expired)} << false << QString() << 2;
        QTest::newRow("not connected, then found") << QList<int>{int(Kind::NotConnected)} << false << QString() << 2;
        // The first failure opens the sign-in and leads to the second search; when that one fails
        // too, its error is reported. There is no third search and no second sign-in, so the login
        // count stays at 1.
        QTest::newRow("expired again is reported")
            << QList<int>{int(Kind::NotConnected), int(Kind::Expired)} << false << u"登录已过期，请重新登录"_s << 2;
        // Without a sign-in there is no second search, and closing it is the reader's own choice,
        // so neither the banner nor the panel says anything.
        QTest::newRow("sign-in closed: no word") << QList<int>{int(Kind::Expired)} << true << QString() << 1;
    }

    void signsInOnceAndSearchesAgain()
    {
        QFETCH(QList<int>, failures);
        QFETCH(bool, closeSignIn);
        QFETCH(QString, panel);
        QFETCH(int, searches);
        SignInHarness s;
        s->build();
        s->signIn(kUser);
        s->douban->searchHits.insert(u"刘慈欣"_s, kLiuHits);
        for (int kind : failures) {
            s->douban->searchFailures.append(std::make_exception_ptr(
                DoubanSessionError::Kind(kind) == DoubanSessionError::Kind::Expired ? DoubanSessionError::expired()
                                                                                    : DoubanSessionError::notConnected()));
        }
        AuthorSearchView view(s->state.get(), u"刘慈欣"_s);
        QCoro::Task<> search = view.search();
        // The sign-in model appears only after the first search has failed, so its presence shows
        // that the view has moved on to waiting for the reader.
        QTRY_VERIFY(s.model());
        QVERIFY(view.isSearching()); // the window waits in its searching state
        if (closeSignIn)
            s.model()->cancel();
        else
            s.submitPassword();
        TestSupport::await(std::move(search));

        QCOMPARE(s->log->filter(u"douban.searchAuthors(刘慈欣,0,20)"_s).size(), searches);
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 1);
        QCOMPARE(view.errorMessage().value_or(QString()), panel);
        QCOMPARE(s->bannerText(), panel);
        // The author is selected only when the second search found something. A reported error and
        // a closed sign-in both leave this fresh view without a selection.
        QCOMPARE(selectedID(view), panel.isEmpty() && !closeSignIn ? u"27000001"_s : QString());
        QVERIFY(!view.isSearching());
    }

    void failuresReachBannerAndPanel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("panel");
        // Several lines with markup and entities, to show that the text reaches the banner and the
        // panel character for character.
        const QString diagnostic = u"请求被拒绝\n状态 418\n地址 https://search.douban.com/book/subject_search\n"
                                   "正文 <html>&lt;b&gt;</html>"_s;
        QTest::newRow("no data object") << u"invalid"_s << u"返回了无法识别的数据"_s << u"返回了无法识别的数据"_s;
        QTest::newRow("rejected") << diagnostic << diagnostic << diagnostic;
        // The two cancellations differ: a cancelled task is silent in both places, while a
        // cancelled request keeps quiet in the banner but still puts its text in the panel.
        QTest::newRow("task cancelled") << u"task"_s << QString() << QString();
        QTest::newRow("request cancelled") << u"request"_s << QString() << u"已取消"_s;
    }

    void failuresReachBannerAndPanel()
    {
        // The names "invalid", "task" and "request" choose an error type; other text becomes the
        // message of an AppError itself, which is how the diagnostic row works.
        QFETCH(QString, kind);
        QFETCH(QString, banner);
        QFETCH(QString, panel);
        Search s;
        TestSupport::await(s.view->search()); // a works page on screen
        std::exception_ptr error;
        if (kind == u"invalid"_s)
            error = std::make_exception_ptr(DoubanSessionError::invalidResponse());
        else if (kind == u"task"_s)
            error = std::make_exception_ptr(CancelledError());
        else if (kind == u"request"_s)
            error = std::make_exception_ptr(
                NetworkError(QNetworkReply::OperationCanceledError, u"已取消"_s, true, false));
        else
            error = std::make_exception_ptr(AppError(kind));
        s.h.douban->searchFailures.append(error);
        // A new text that is not blank leaves the hits alone, so the old ones are still there when
        // the search fails and can be compared below.
        s.view->setQuery(u"王小波"_s);
        TestSupport::await(s.view->search());

        QCOMPARE(s.h.bannerText(), banner);
        QCOMPARE(s.view->errorMessage().value_or(QString()), panel);
        QVERIFY(!s.view->isSearching());
        QCOMPARE(s.view->results(), kLiuHits); // hits and selection as before
        QCOMPARE(selectedID(*s.view), u"27000001"_s);
    }

    void theDiagnosticShowsWholeMonospacedAndSelectable()
    {
        Search s;
        // The tags would vanish and turn the text bold if the label guessed the format, so the
        // comparison of the text alone is not enough and the format is checked as well.
        const QString diagnostic = u"请求被拒绝\n状态 418\n<b>不是标记</b>"_s;
        s.h.douban->searchFailures.append(std::make_exception_ptr(AppError(diagnostic)));
        AuthorSearchWindow window(s.h.state.get(), u"刘慈欣"_s);
        window.show();
        QTRY_VERIFY(window.errorPanel());
        QLabel *label = window.errorPanel()->label();
        QCOMPARE(label->text(), diagnostic);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Monospaced as the reader sees it: every glyph as wide as the next, whichever
        // face "monospace" resolves to here (some report no fixed pitch).
        const QFontMetricsF metrics(label->font());
        const qreal advance = metrics.horizontalAdvance(u'i');
        // A font without usable glyphs could report zero for each of them, and the widths would
        // then agree without meaning anything.
        QVERIFY(advance > 0);
        for (const QChar glyph : u"W.m0:_"_s)
            QCOMPARE(metrics.horizontalAdvance(glyph), advance);
        QVERIFY(window.errorPanel()->width() <= SearchErrorPanel::kMaximumWidth);
    }

    void theErrorPanelStandsAboveTheWorksHeader_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("message");
        // A refused Douban read at its longest: seven lines, the body's start wrapping.
        DoubanRequestDiagnostic refused;
        refused.statusCode = 403;
        refused.url = u"https://www.douban.com/j/search?q=%E5%88%98%E6%85%88%E6%AC%A3&start=0&count=20"_s;
        refused.responseURL = u"https://sec.douban.com/b?r=https%3A%2F%2Fwww.douban.com%2Fj%2Fsearch"_s;
        refused.referer = u"https://www.douban.com/search"_s;
        refused.cookieNames = {u"bid"_s, u"dbcl2"_s, u"ck"_s, u"frodotk_db"_s};
        // The repeated character offers no spaces, so the body has to wrap between characters and
        // makes the panel tall.
        refused.bodySnippet = QString(220, u'禁');
        const QString diagnostic = refused.message();
        // The smallest window tests the lack of room. At 1500 wide the panel's maximum width comes
        // into play, so its centring can be checked.
        QTest::newRow("smallest window, one line") << AuthorSearchWindow::kMinimumSize << u"作家服务暂不可用"_s;
        QTest::newRow("smallest window, a diagnostic") << AuthorSearchWindow::kMinimumSize << diagnostic;
        QTest::newRow("wide window, a diagnostic") << QSize(1500, 800) << diagnostic;
    }

    void theErrorPanelStandsAboveTheWorksHeader()
    {
        QFETCH(QSize, size);
        QFETCH(QString, message);
        Search s;
        // The fake service gets an author and one work, so the works page can reach its content,
        // which the test waits for before it measures.
        s.h.douban->worksAuthor.name = u"刘慈欣"_s;
        AuthorWork work;
        work.subjectId = u"1"_s;
        work.title = u"三体"_s;
        s.h.douban->setWorks({work});
        AuthorSearchWindow window(s.h.state.get(), u"刘慈欣"_s);
        window.resize(size);
        window.show();
        QTRY_VERIFY(window.worksScreen());
        QTRY_COMPARE(window.worksScreen()->currentContent(), window.worksScreen()->contentView());
        // A failed add is used because its message goes to the panel while the works page stays.
        // Only the next request fails, so the second add further down succeeds.
        s.h.backend.failNext("POST", u"/api/userAuthor"_s, 500, message);
        TestSupport::await(window.view()->addAuthor(kLiuHits.first().author));
        QTRY_VERIFY(window.errorPanel());
        QCOMPARE(window.errorPanel()->message(), message);

        const SearchErrorPanel *panel = window.errorPanel();
        const AuthorWorksHeader *header = window.worksScreen()->header();
        QVERIFY(header->isVisible());
        // Positions are mapped to the window, because a widget's own geometry is relative to its
        // parent and could not be compared across different parents.
        const auto frameOf = [&window](const QWidget *widget) {
            return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        };
        // The layouts settle in posted events, sooner or later on a busy machine.
        QTRY_VERIFY2(frameOf(header).top() > frameOf(panel).bottom(),
                     qPrintable(u"header %1, panel bottom %2"_s.arg(frameOf(header).top()).arg(frameOf(panel).bottom())));
        // The whole text shows, within the panel's width, centred, 24 from each edge at least.
        QTRY_VERIFY(qAbs(frameOf(panel).center().x() - window.rect().center().x()) <= 1);
        const QRect panelFrame = frameOf(panel);
        const QRect headerFrame = frameOf(header);
        QVERIFY(panel->height() >= panel->heightForWidth(panel->width()));
        QVERIFY(panel->width() <= SearchErrorPanel::kMaximumWidth);
        // QRect::right() is the last pixel inside, hence the - 1: in a window 1500 wide, a right
        // edge at 1475 leaves 1500 - 1475 - 1 = 24.
        QVERIFY(panelFrame.left() >= 24 && window.width() - panelFrame.right() - 1 >= 24);
        QVERIFY(headerFrame.top() > panelFrame.bottom());
        // The view says it changed again with the same message (it does, as other state
        // moves): the panel keeps the place and size its row gave it.
        Q_EMIT window.view()->changed();
        // Layout requests wait in the event queue. Delivering them now makes a panel that lost its
        // place show it in the comparison.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(frameOf(panel), panelFrame);
        QVERIFY(frameOf(header).top() > frameOf(panel).bottom());

        // Cleared by the next add: the works page takes the room again.
        TestSupport::await(window.view()->addAuthor(kLiuHits.first().author));
        QTRY_VERIFY(!window.errorPanel());
        // The frame saved while the panel was up is the reference: the header must now stand
        // higher than it did then.
        QTRY_VERIFY(header->mapTo(&window, QPoint(0, 0)).y() < headerFrame.top());
    }

    void emptyingTheQueryClearsAndALateResultStillLands()
    {
        Search s;
        TestSupport::await(s.view->search());
        // A success followed by a failure leaves hits, a selection, an error and the searched mark
        // all set, so that the blank query below has each of them to clear.
        s.h.douban->searchFailures.append(std::make_exception_ptr(DoubanSessionError::invalidResponse()));
        TestSupport::await(s.view->search());
        QVERIFY(s.view->errorMessage());

        s.h.douban->searchGate.emplace();
        QCoro::Task<> running = s.view->search();
        // Blank text clears at once, while the search is still held at the gate; no further search
        // is needed for it.
        s.view->setQuery(u"  "_s);
        QVERIFY(s.view->results().isEmpty());
        QVERIFY(!s.view->selectedAuthor());
        QVERIFY(!s.view->errorMessage());
        QVERIFY(!s.view->hasSearched());
        s.h.douban->searchGate->open();
        TestSupport::await(std::move(running));
        QCOMPARE(selectedID(*s.view), u"27000001"_s); // no staleness guard
    }

    // ---- adding -------------------------------------------------------------------------

    void addGuardsSendNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("personageID");
        QTest::addColumn<bool>("collected");
        QTest::newRow("no personage id") << std::optional<QString>() << false;
        QTest::newRow("empty personage id") << std::optional<QString>(QString()) << false;
        QTest::newRow("already collected") << std::optional<QString>(u"27000001"_s) << true;
    }

    void addGuardsSendNothing()
    {
        QFETCH(std::optional<QString>, personageID);
        QFETCH(bool, collected);
        Search s;
        // The backend holds this author from the start, and the view learns of it only through
        // loadAddedAuthorIDs() below, so the load must come before the add.
        if (collected)
            s.h.backend.addCollectedAuthor(kUser, {{}, u"27000001"_s, u"刘慈欣"_s, {}, {}, {}, {}});
        TestSupport::await(s.view->loadAddedAuthorIDs());
        // The author's own id is "x" in all rows, so in the collected row only the personage id
        // can match and stop the request.
        TestSupport::await(s.view->addAuthor(hit(u"x"_s, u"某人"_s, personageID).author));
        QCOMPARE(s.addRequests(), 0);
        QCOMPARE(s.h.state->authorCollectionRevision(), 0);
    }

    void aSecondAddOfTheSameAuthorWaits()
    {
        Search s;
        // The delay keeps the first request in flight while the second add is made; with a quick
        // answer the two might not overlap.
        s.h.backend.delayNext("POST", u"/api/userAuthor"_s, 150);
        const AuthorReference author = kLiuHits.first().author;
        QCoro::Task<> first = s.view->addAuthor(author);
        QVERIFY(s.view->isAddingAuthor(author));
        TestSupport::await(s.view->addAuthor(author));
        TestSupport::await(std::move(first));
        // Both calls together make one request and one step of the revision.
        QCOMPARE(s.addRequests(), 1);
        QVERIFY(!s.view->isAddingAuthor(author));
        QVERIFY(s.view->isAuthorAdded(author));
        QCOMPARE(s.h.state->authorCollectionRevision(), 1);
    }

    void successMarksTheReturnedAuthor_data()
    {
        // The whole answer is part of the row, because whether it carries an authorId decides
        // which id is marked.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("marked");
        QTest::newRow("its authorId")
            << QByteArray(R"({"code":200,"msg":"ok","data":{"id":"a1","name":"刘慈欣","book_count":0,"authorId":"99"}})")
            << u"99"_s;
        QTest::newRow("no authorId: the personage id")
            << QByteArray(R"({"code":200,"msg":"ok","data":{"id":"a1","name":"刘慈欣","book_count":0}})")
            << u"27000001"_s;
    }

    void successMarksTheReturnedAuthor()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, marked);
        Search s;
        s.h.backend.interceptNext("POST", u"/api/userAuthor"_s, FakeResponse::json(answer));
        TestSupport::await(s.view->addAuthor(kLiuHits.first().author));
        // The whole set is compared: with authorId 99 in the answer, the requested 27000001 must
        // not be marked beside it.
        QCOMPARE(s.view->addedAuthorIDs(), QSet<QString>{marked});
        QCOMPARE(s.h.state->authorCollectionRevision(), 1);
    }

    void aLateAddStillCountsAfterTheWindowClosed()
    {
        Search s;
        auto *window = new AuthorSearchWindow(s.h.state.get(), QString());
        window->show();
        s.h.backend.delayNext("POST", u"/api/userAuthor"_s, 150);
        // The request is on its way when the window, and the view with it, is deleted. The rest of
        // the add must then do without them and still raise the revision in the application's
        // state, which outlives the window.
        QCoro::Task<> add = window->view()->addAuthor(kLiuHits.first().author);
        delete window;
        TestSupport::await(std::move(add));
        QCOMPARE(s.h.state->authorCollectionRevision(), 1);
        QCOMPARE(s.h.backend.collectedAuthors(kUser).size(), 1);
    }

    void aFailedAddShowsInThePanelOnly()
    {
        Search s;
        s.h.backend.failNext("POST", u"/api/userAuthor"_s, 500, u"作家服务暂不可用"_s);
        const AuthorReference author = kLiuHits.first().author;
        TestSupport::await(s.view->addAuthor(author));
        QCOMPARE(s.view->errorMessage(), u"作家服务暂不可用"_s);
        // Unlike a failed search, which can reach both places, a failed add leaves the banner
        // empty.
        QCOMPARE(s.h.bannerText(), QString());
        QVERIFY(!s.view->isAddingAuthor(author));
        QCOMPARE(s.h.state->authorCollectionRevision(), 0);
        TestSupport::await(s.view->addAuthor(author)); // available again, and clears the panel
        QVERIFY(!s.view->errorMessage());
        QVERIFY(s.view->isAuthorAdded(author));
    }

    void collectedAuthorsFailureIsSilent()
    {
        Search s;
        // If the collected authors cannot be read, none is marked as added, and the reader is not
        // told in either place.
        s.h.backend.failNext("GET", u"/api/userBook/categories"_s, 500, u"分类服务暂不可用"_s);
        TestSupport::await(s.view->loadAddedAuthorIDs());
        QVERIFY(s.view->addedAuthorIDs().isEmpty());
        QVERIFY(!s.view->errorMessage());
        QCOMPARE(s.h.bannerText(), QString());
    }

    // ---- the field, the rows ------------------------------------------------------------

    void returnAndClearSubmitOnceWithTheTextWritten()
    {
        AuthorSearchField field(u"搜索作家"_s);
        // With a pause of a minute, the timer cannot submit during the test, and what is counted
        // comes from Return and the clear button.
        field.setPause(60000); // out of the way
        QStringList seen;
        connect(&field, &AuthorSearchField::textWritten, &field, [&seen](const QString &t) { seen.append(t); });
        // At each submit the latest written text is noted. This checks the order as well: the text
        // must be written before the submit, or a search would start with the old query.
        QStringList submittedWith;
        connect(&field, &AuthorSearchField::submitted, &field,
                [&] { submittedWith.append(seen.value(seen.size() - 1)); });
        field.show();
        QTest::keyClicks(&field, u"Liu Ci"_s);
        QCOMPARE(seen.last(), u"Liu Ci"_s); // every edit writes
        QTest::keyClick(&field, Qt::Key_Return);
        QCOMPARE(submittedWith, QStringList{u"Liu Ci"_s});

        // The clear button that QLineEdit provides is a tool button among its children, so it can
        // be found by type.
        auto *clear = field.findChild<QToolButton *>();
        QVERIFY(clear);
        clear->click();
        // Clearing first writes the empty text and then submits, once for the click.
        QCOMPARE(submittedWith, (QStringList{u"Liu Ci"_s, QString()}));
        QCOMPARE(field.width(), AuthorSearchField::kWidth);
        QVERIFY(field.isClearButtonEnabled());
    }

    void aPauseSubmitsOnce()
    {
        AuthorSearchField field(u"搜索作家"_s);
        field.setPause(80);
        QSignalSpy submitted(&field, &AuthorSearchField::submitted);
        field.show();
        QTest::keyClicks(&field, u"Wang"_s);
        // The wait is shorter than the pause of 80 ms, so the first word alone must not be
        // submitted; the typing that follows starts the pause again.
        QTest::qWait(30);
        QTest::keyClicks(&field, u" Xiaobo"_s); // typing on delays it
        QCOMPARE(submitted.size(), 0);
        QTRY_COMPARE(submitted.size(), 1);
        // Nearly twice the pause, long enough for a second submit to show itself if the timer
        // repeated.
        QTest::qWait(150);
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(field.text(), u"Wang Xiaobo"_s);
    }

    void anUpdateKeepsTheCursor()
    {
        AuthorSearchField field(u"搜索作家"_s);
        field.setBoundText(u"刘慈欣"_s);
        // Position 1 is neither the start nor the end. QLineEdit::setText() would move the cursor
        // to the end, position 3, so an equal text must not be set again.
        field.setCursorPosition(1);
        field.setBoundText(u"刘慈欣"_s); // equal: untouched
        QCOMPARE(field.cursorPosition(), 1);
        field.setBoundText(u"王小波"_s);
        QCOMPARE(field.text(), u"王小波"_s);
    }

    void monogramTakesOneWholeCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("monogram");
        QTest::newRow("Chinese") << u"刘慈欣"_s << u"刘"_s;
        // The thumb and its skin tone are two code points and four UTF-16 units. Taking one QChar
        // would leave half a surrogate pair, and taking one code point would lose the tone.
        QTest::newRow("emoji with modifier") << u"👍🏽读者"_s << u"👍🏽"_s;
        // The letter and its accent are separate code points that the reader sees as one
        // character, so both belong to the monogram.
        QTest::newRow("combining accent") << u"e\u0301mile"_s << u"e\u0301"_s;
        // One code point, but two UTF-16 units, which must stay together.
        QTest::newRow("outside the BMP") << u"𠀀先生"_s << u"𠀀"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void monogramTakesOneWholeCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, monogram);
        QCOMPARE(AuthorSearchResultRow::monogram(name), monogram);
    }

    void selectionChangesOnlyTheEdge()
    {
        QCOMPARE(AuthorSearchResultRow::edgeColor(false), AppTheme::border());
        // The selected edge is the button colour at 65 % opacity.
        QCOMPARE(AuthorSearchResultRow::edgeColor(true), AppTheme::withOpacity(AppTheme::button(), 0.65));
        DoubanAuthorSearchResult bare = hit(u"1"_s, u"某人"_s, std::nullopt);
        // The fixture fills both lines, so they are emptied here to show that a row makes no label
        // for them.
        bare.subtitle = QString();
        bare.typeName = QString();
        AuthorSearchResultRow row(bare, true);
        QVERIFY(row.isSelected());
        QVERIFY(!row.findChild<QLabel *>(u"subtitle"_s)); // empty lines are left out
        QVERIFY(!row.findChild<QLabel *>(u"typeName"_s));
        // The name comes from a search service, so markup in it must appear as typed and not be
        // rendered.
        QCOMPARE(row.findChild<QLabel *>(u"name"_s)->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestAuthorSearch)
#include "tst_authorsearch.moc"
