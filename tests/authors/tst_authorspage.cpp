// The authors page as the reader meets it: its content states, the toolbar, the
// dimmed reload, opening an author's works over it and coming back.
#include "../state/AppStateFixture.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorsView.h"
#include "ui/LazyCardGrid.h"
#include "ui/PageStates.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QStackedWidget>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;
const QString kCategories = u"/api/userBook/categories"_s;

// Leaving out the works count keeps it unset, which is different from a count of zero.
FakeBackend::Author collected(const QString &personageID, const QString &name, std::optional<qint64> works = {})
{
    FakeBackend::Author author;
    author.externalId = personageID;
    author.name = name;
    author.worksCount = works;
    return author;
}

// The page as the main window holds it: the root of a stack, shown.
struct Shown {
    // Owns the page once it has been added, and the page finds its place for pushed screens here.
    QStackedWidget stack;
    // A plain pointer, valid for as long as the stack lives and does not delete the page.
    AuthorsView *page;

    // Building this does not show anything, so a test can set up delays and failures first and
    // start the load with show(). The page is given the harness's raw state pointer, so declare
    // this after the harness; it is then destroyed first.
    explicit Shown(AppState *state) : page(new AuthorsView(state))
    {
        stack.addWidget(page);
        stack.resize(960, 700);
        // The shell places the toolbar items; here they live beside the page.
        for (QWidget *item : page->toolbarWidgets())
            item->setParent(&stack);
    }
};

} // namespace

// Loads here start from showing the page or clicking its buttons, so there is no task to await.
// Results that need the backend are polled with the QTRY macros, while plain comparisons right
// after a click check what must change at once.
class TestAuthorsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    // Before it is shown, the page has not begun to load and displays the empty panel. Showing it
    // starts the load, and the subscription refresh follows.
    void emptyUntilShownThenLoadingThenListed()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s, 12));
        h.build();
        h.signIn(kUser);
        // Holds the answer back long enough for polling to catch the loading panel.
        h.backend.delayNext("GET", kCategories, 300);
        const int synchronizations = h.feed->synchronizations;
        Shown s(h.state.get());
        QCOMPARE(s.page->currentContent(), s.page->emptyPanel());
        QCOMPARE(s.page->emptyPanel()->title(), u"暂无作家"_s);

        s.stack.show();
        // QCOMPARE needs both sides to have the same type, hence the cast to the base widget
        // pointer.
        QTRY_COMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->loadingPanel()));
        QCOMPARE(s.page->loadingPanel()->text(), u"正在加载作家…"_s);
        QTRY_COMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));
        QCOMPARE(s.page->grid()->model()->rowCount(), 1);
        // The accessible text joins the name with the works count, so the 12 given to the backend
        // has to arrive here.
        QCOMPARE(s.page->grid()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 u"余华 收录 12 部作品"_s);
        QTRY_COMPARE(h.feed->synchronizations, synchronizations + 1); // after the load
    }

    // Filtering works on the authors already loaded, so the whole sequence of searches costs a
    // single request.
    void searchNarrowsTheGridAndComesBack()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.backend.addCollectedAuthor(kUser, collected(u"102"_s, u"Lü Xun"_s));
        h.build();
        h.signIn(kUser);
        Shown s(h.state.get());
        s.stack.show();
        QTRY_COMPARE(s.page->grid()->model()->rowCount(), 2);

        // The blanks are trimmed, and case and accent are ignored, so this matches "Lü Xun" and
        // hides the other author, leaving one row.
        s.page->searchField()->setText(u"  LU "_s);
        QCOMPARE(s.page->grid()->model()->rowCount(), 1);
        s.page->searchField()->setText(u"鲁迅"_s);
        QCOMPARE(s.page->currentContent(), s.page->noMatchPanel());
        QCOMPARE(s.page->noMatchPanel()->title(), u"没有找到作家"_s);
        QCOMPARE(s.page->noMatchPanel()->description(), u"换一个关键词再试试。"_s);
        s.page->searchField()->clear();
        QCOMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));
        QCOMPARE(h.requests("GET", kCategories), 1);
    }

    // With no authors to keep on screen, the failure takes over the page, and its reload button
    // leads back through the loading panel to the grid.
    void failurePanelAndReload()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        // Has to be set before the page is shown, because showing it sends the request.
        h.backend.failNext("GET", kCategories, 500, u"作家列表暂时不可用"_s);
        Shown s(h.state.get());
        s.stack.show();
        QTRY_COMPARE(s.page->currentContent(), s.page->failurePanel());
        QCOMPARE(s.page->failurePanel()->title(), u"作家加载失败"_s);
        QCOMPARE(s.page->failurePanel()->description(), u"作家列表暂时不可用"_s);

        h.backend.delayNext("GET", kCategories, 300);
        s.page->reloadButton()->click();
        // Checked without polling: the failure panel must give way within the click itself.
        QCOMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->loadingPanel()));
        QTRY_COMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));
    }

    // When the grid already has authors, a reload leaves it as the current content and puts the
    // veil and progress card over it, instead of switching to the loading panel.
    void reloadDimsTheGridUnderTheProgressCard()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        Shown s(h.state.get());
        s.stack.show();
        // The grid must be up before the refresh click, or the click would not test a reload over
        // existing content.
        QTRY_COMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));
        QCOMPARE(s.page->refreshButton()->toolTip(), u"刷新"_s);

        h.backend.delayNext("GET", kCategories, 300);
        s.page->refreshButton()->click();
        QVERIFY(s.page->veil()->isActive());
        // Compares the opacity being aimed for, so the check does not depend on how far a fade has
        // got.
        QCOMPARE(s.page->veil()->opacityTarget(), RefreshVeil::kOpacity);
        QVERIFY(s.page->veil()->card()->isVisible());
        QVERIFY(s.page->refreshButton()->showsSpinner());
        // The button is disabled while the reload runs, so it cannot be clicked again until that
        // ends.
        QVERIFY(!s.page->refreshButton()->isEnabled());
        QCOMPARE(s.page->refreshButton()->toolTip(), u"正在刷新"_s);
        QCOMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));

        // A failed reload keeps the grid at full strength; the banner tells.
        h.backend.failNext("GET", kCategories, 500, u"刷新失败"_s);
        QTRY_VERIFY(!s.page->veil()->isActive());
        QTRY_VERIFY(!s.page->list()->isLoading());
        QCOMPARE(s.page->veil()->opacityTarget(), 1.0);
        QCOMPARE(s.page->currentContent(), static_cast<QWidget *>(s.page->grid()));
    }

    // Needs neither a sign-in nor a visible page; the click is recognised by the entry it leaves
    // in the harness log.
    void addOpensTheSearchWindow()
    {
        Harness h;
        h.build();
        Shown s(h.state.get());
        s.page->addButton()->click();
        QVERIFY(h.log->contains(u"authors()"_s));
    }

    void openingAnAuthorAndComingBack()
    {
        Harness::Options options;
        // The works page is opened with a connected session, and its fetch is expected in the log
        // below.
        options.doubanState = DoubanSessionState::connected();
        Harness h(options);
        h.backend.addCollectedAuthor(kUser, collected(u"27000001"_s, u"刘慈欣"_s));
        h.build();
        h.signIn(kUser);
        Shown s(h.state.get());
        s.stack.show();
        QTRY_COMPARE(s.page->grid()->model()->rowCount(), 1);
        const int synchronizations = h.feed->synchronizations;

        // A click on the card pushes its works page.
        const QRect card = s.page->grid()->visualRect(s.page->grid()->model()->index(0, 0));
        QTest::mouseClick(s.page->grid()->viewport(), Qt::LeftButton, {}, card.center());
        // The page pushes the works screen onto the stack that holds it, taking the count from 1
        // to 2.
        QCOMPARE(s.stack.count(), 2);
        auto *works = qobject_cast<AuthorWorksScreen *>(s.stack.currentWidget());
        QVERIFY(works);
        // The first argument is the external id of the collected author, which shows that the card
        // opened the right person.
        QTRY_VERIFY(h.log->contains(u"douban.fetchAuthorWorks(27000001,0,20)"_s));

        // Back: no reload, one subscription refresh.
        s.stack.removeWidget(works);
        delete works;
        QTRY_COMPARE(h.feed->synchronizations, synchronizations + 1);
        // The list still holds its author, so the return does not load it again.
        QCOMPARE(h.requests("GET", kCategories), 1);
    }
};

// The tests create widgets, so the main function generated here has to set up a QApplication,
// which it does when Qt Widgets is linked.
QTEST_MAIN(TestAuthorsPage)
#include "tst_authorspage.moc"
