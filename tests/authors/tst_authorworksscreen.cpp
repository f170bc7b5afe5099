// An author's works page as drawn from its model: the states, the header and its
// links, the footer that loads when it comes into view or asks for a sign-in, the
// error line, each card's menu entry and the card click.
#include "../state/AppStateFixture.h"
#include "authors/AuthorWorksScreen.h"
#include "core/Async.h"
#include "douban/DoubanSessionError.h"
#include "authors/AuthorWorksView.h"
#include "ui/LazyCardGrid.h"
#include "ui/PageStates.h"
#include "ui/StatusBanner.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>

using namespace AppFixture;
using namespace Qt::StringLiterals;
using Footer = AuthorWorksScreen::Footer;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kUser = u"reader-1"_s;

// Numbers run from 1, so records(3) gives the IDs "1" to "3" with the titles 书1 to 书3. The entries
// are optional so that a test can empty some, standing for records that made no work.
QList<std::optional<AuthorWork>> records(int count)
{
    QList<std::optional<AuthorWork>> list;
    for (int i = 1; i <= count; ++i) {
        AuthorWork work;
        work.subjectId = QString::number(i);
        work.title = u"书%1"_s.arg(i);
        list.append(work);
    }
    return list;
}

// Pass QString() for an author without a personage ID; the name stays the same either way.
CategoryGroup group(const QString &personageID = u"27000001"_s)
{
    CategoryGroup g;
    g.id = u"g1"_s;
    g.name = u"刘慈欣"_s;
    g.authorId = personageID;
    return g;
}

// Members are destroyed in reverse order, so the harness has to come first: the stack, with the
// screen and view that use its state, is gone before it.
struct Page {
    Harness h;
    QStackedWidget stack;
    // Owned by the stack and null until open() is called, so view() and the scroll helpers need
    // open() first.
    AuthorWorksScreen *screen = nullptr;

    Page()
        : h([] {
              Harness::Options options;
              // The session state is part of the options because it has to be settled before
              // build(); signing in and touching the fake Douban come after it.
              options.doubanState = DoubanSessionState::connected();
              return options;
          }())
    {
        h.build();
        h.signIn(kUser);
        h.douban->worksAuthor.name = u"刘慈欣"_s;
    }
    // Returns while the works are still loading, so a test waits for the panel it expects. The
    // screen takes over a given view, or one for the default group. A lower height, such as 500,
    // keeps the footer out of sight at first.
    AuthorWorksScreen &open(AuthorWorksView *view = nullptr, QSize size = {960, 700})
    {
        screen = new AuthorWorksScreen(view ? view : new AuthorWorksView(h.state.get(), group()));
        stack.addWidget(screen);
        stack.resize(size);
        stack.show();
        return *screen;
    }
    AuthorWorksView &view() { return *screen->view(); }
    void scrollToEnd()
    {
        // The maximum is read on each call because it grows with the cards, so the end has to be
        // sought anew after every loaded page. Setting a value the bar already has emits no
        // signal.
        QScrollBar *bar = screen->grid()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    void scrollToTop() { screen->grid()->verticalScrollBar()->setValue(0); }
};

int worksReads(const QStringList &log)
{
    // filter() keeps each log entry that contains the text. The cast gives QCOMPARE an int on both
    // sides.
    return int(log.filter(u"douban.fetch"_s).size());
}

} // namespace

class TestAuthorWorksScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    void states()
    {
        Page p;
        p.h.douban->setWorks(records(3));
        // The gate is put in place before the page opens, or the answer could come before the
        // loading panel is looked at.
        p.h.douban->worksGate.emplace();
        AuthorWorksScreen &screen = p.open();
        QCOMPARE(screen.currentContent(), static_cast<QWidget *>(screen.loadingPanel()));
        QCOMPARE(screen.loadingPanel()->text(), u"正在加载作家作品…"_s);
        p.h.douban->worksGate->open();
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QCOMPARE(screen.grid()->model()->rowCount(), 3);
        // All three records came with the first read, so there is nothing left for a footer to
        // load.
        QCOMPARE(screen.footer(), Footer::None);
        QCOMPARE(screen.windowTitle(), u"刘慈欣"_s);
    }

    void emptyAndFailed()
    {
        Page p;
        // An empty list is a good answer with nothing in it, so it leads to the empty panel and
        // not the failure one.
        p.h.douban->setWorks({});
        AuthorWorksScreen &screen = p.open();
        QTRY_COMPARE(screen.currentContent(), static_cast<QWidget *>(screen.emptyPanel()));
        QCOMPARE(screen.emptyPanel()->title(), u"暂无作品"_s);
        QCOMPARE(screen.emptyPanel()->description(), u"暂未找到“刘慈欣”的图书作品。"_s);

        // Broken Douban JSON on a reload: the panel with the text and a reload.
        p.h.douban->worksFailures.append(std::make_exception_ptr(DoubanSessionError::invalidResponse()));
        screen.reloadButton()->click(); // hidden, but the action is the one shown
        QTRY_COMPARE(screen.currentContent(), static_cast<QWidget *>(screen.failurePanel()));
        QCOMPARE(screen.failurePanel()->title(), u"作品加载失败"_s);
        QCOMPARE(screen.failurePanel()->description(), u"返回了无法识别的数据"_s);
        // The same text goes to the panel and to the application's banner.
        QCOMPARE(p.h.bannerText(), u"返回了无法识别的数据"_s);
    }

    void missingPersonage()
    {
        Page p;
        // The null ID is noticed before anything is sent: the failure panel appears and the log
        // holds no works read.
        AuthorWorksScreen &screen = p.open(new AuthorWorksView(p.h.state.get(), group(QString())));
        QTRY_COMPARE(screen.currentContent(), static_cast<QWidget *>(screen.failurePanel()));
        QCOMPARE(screen.failurePanel()->description(), u"该作家缺少人物 ID，暂时无法获取作品。"_s);
        QCOMPARE(worksReads(*p.h.log), 0);
    }

    void headerTexts()
    {
        Page p;
        // The header shows plain text, so the tags have to go and the entity has to be decoded.
        p.h.douban->worksAuthor.intro = u"<p>生于&nbsp;1963年</p>"_s;
        p.h.douban->worksAuthor.url = u"javascript:alert(document.cookie)"_s;
        // The total is given apart from the list: five records with a total of 0 still make cards,
        // while the header says 0 and no footer is offered.
        p.h.douban->setWorks(records(5), 0);
        AuthorWorksScreen &screen = p.open();
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QCOMPARE(screen.header()->nameText(), u"刘慈欣"_s);
        QCOMPARE(screen.header()->countText(), u"共 0 部图书作品"_s);
        QCOMPARE(screen.header()->introText(), u"生于 1963年"_s);
        QVERIFY(!screen.header()->homePageButton()); // not an http(s) address: no link
        QVERIFY(!screen.header()->addButton());       // a collected author's page
        QCOMPARE(screen.footer(), Footer::None);
    }

    void homePageLinkOpensTheBrowser()
    {
        Page p;
        p.h.douban->worksAuthor.url = u"https://www.douban.com/personage/27000001/"_s;
        p.h.douban->setWorks(records(2));
        AuthorWorksScreen &screen = p.open();
        // The button exists only once the author's details have arrived, so its presence is what
        // the test waits for.
        QTRY_VERIFY(screen.header()->homePageButton());
        screen.header()->homePageButton()->click();
        // The browser gets the address together with the author's name as its title.
        QVERIFY(p.h.log->contains(u"browser(https://www.douban.com/personage/27000001/,刘慈欣)"_s));
    }

    // The three flags decide text, state and tip together. While adding, the text is empty but the
    // tip stays 添加作家; an added author and a missing ID each get a tip that tells why the button is
    // disabled.
    void addButton_data()
    {
        QTest::addColumn<bool>("isAdding");
        QTest::addColumn<bool>("isAdded");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tip");
        QTest::newRow("can add") << false << false << true << u"添加"_s << true << u"添加作家"_s;
        QTest::newRow("added") << false << true << true << u"已添加"_s << false << u"该作家已添加"_s;
        QTest::newRow("adding") << true << false << true << QString() << false << u"添加作家"_s;
        QTest::newRow("no personage id") << false << false << false << u"添加"_s << false
                                         << u"缺少豆瓣人物 ID，无法添加"_s;
    }

    void addButton()
    {
        QFETCH(bool, isAdding);
        QFETCH(bool, isAdded);
        QFETCH(bool, canAdd);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(QString, tip);
        Page p;
        p.h.douban->setWorks(records(2));
        int added = 0;
        // The fields are filled by position: adding, added, can add, then the callback that counts
        // the clicks.
        AuthorWorksView::AddAuthor add{isAdding, isAdded, canAdd, [&added] { ++added; }};
        auto *view = new AuthorWorksView(p.h.state.get(), AuthorReference::fromGroup(group()), add);
        AuthorWorksScreen &screen = p.open(view);
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QAbstractButton *button = screen.header()->addButton();
        QVERIFY(button);
        QCOMPARE(button->text(), title);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->toolTip(), tip);
        // The width is the same in every row, even the one with no text, so the header doesn't
        // shift when the state changes.
        QCOMPARE(button->width(), 76);
        // click() does nothing on a disabled button, so only the "can add" row counts one.
        button->click();
        QCOMPARE(added, enabled ? 1 : 0);
    }

    void footerLoadsWhenItComesIntoView()
    {
        Page p;
        // The 45 records take three reads: 40 cards stand after the second, and the third brings
        // the last 5 and ends the footer.
        p.h.douban->setWorks(records(45));
        AuthorWorksScreen &screen = p.open(nullptr, {960, 500});
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QCOMPARE(screen.footer(), Footer::LoadMore);
        // Gives a footer that loads without being seen the time to do so; the count must stay at
        // the first read.
        QTest::qWait(50);
        QCOMPARE(worksReads(*p.h.log), 1); // the footer is below the fold

        p.scrollToEnd();
        QTRY_COMPARE(screen.grid()->model()->rowCount(), 40);
        p.scrollToEnd();
        QTRY_COMPARE(screen.grid()->model()->rowCount(), 45);
        QCOMPARE(screen.footer(), Footer::None);
        QCOMPARE(worksReads(*p.h.log), 3);
    }

    void aFailedPageLoadsAgainOnlyWhenTheFooterAppearsAnew()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksScreen &screen = p.open(nullptr, {960, 500});
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        // The line break is deliberate: the error line has to show the whole message, not just its
        // first line.
        const QString diagnostic = u"请求被拒绝\n状态 500"_s;
        // Added after the first page is in, so the failure falls on the second read.
        p.h.douban->worksFailures.append(std::make_exception_ptr(AppError(diagnostic)));
        p.scrollToEnd();
        QTRY_VERIFY(screen.errorLine());
        QCOMPARE(screen.errorLine()->message(), diagnostic);
        QVERIFY(!screen.errorLine()->actionButton());
        QCOMPARE(screen.footer(), Footer::LoadMore); // the spinner stays
        // The footer stays in view after the failure. A page that retried by itself would read
        // again in this time; the 2 are the first page and the failed one.
        QTest::qWait(100);
        QCOMPARE(worksReads(*p.h.log), 2);

        // Scrolling away and back makes the footer come into view anew, which is the retry. From
        // the end alone, scrollToEnd() would change nothing.
        p.scrollToTop();
        p.scrollToEnd();
        QTRY_COMPARE(screen.grid()->model()->rowCount(), 40);
        QVERIFY(!screen.errorLine());
    }

    void footerFollowsTheConnection_data()
    {
        // The enums travel as int, a type QtTest can hold without registration, and are cast back
        // in the test.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("footer");
        QTest::addColumn<QString>("text");
        // Only an expired session is told to sign in again; disconnected and connecting share the
        // plain text.
        QTest::newRow("expired") << int(DoubanSessionState::Kind::Expired) << int(Footer::SignIn)
                                 << u"重新登录，加载更多"_s;
        QTest::newRow("disconnected") << int(DoubanSessionState::Kind::Disconnected) << int(Footer::SignIn)
                                      << u"登录后加载更多"_s;
        QTest::newRow("connecting") << int(DoubanSessionState::Kind::Connecting) << int(Footer::SignIn)
                                    << u"登录后加载更多"_s;
    }

    void footerFollowsTheConnection()
    {
        QFETCH(int, state);
        QFETCH(int, footer);
        QFETCH(QString, text);
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksScreen &screen = p.open(nullptr, {960, 500});
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QCOMPARE(screen.footer(), Footer::LoadMore);

        p.h.douban->change({DoubanSessionState::Kind(state), std::nullopt});
        // Compared without a retry, so the footer has to follow the session state within the
        // change() call itself.
        QCOMPARE(int(screen.footer()), footer);
        QCOMPARE(screen.signInText(), text);
        screen.signInButton()->click();
        QTRY_VERIFY(p.h.log->contains(u"douban.beginLogin"_s)); // the shared sign-in
        // Ends the sign-in the click began, so none is left pending when the session is set to
        // connected by hand.
        p.h.state->doubanLogin()->cancel();

        // Signed in again: the spinner returns, and loads once in view.
        p.h.douban->change(DoubanSessionState::connected());
        QCOMPARE(screen.footer(), Footer::LoadMore);
        p.scrollToEnd();
        QTRY_COMPARE(screen.grid()->model()->rowCount(), 40);
    }

    // Every record read, some of which made no work: fewer works than the total, yet
    // nothing more to load, whatever the connection says.
    void noFooterOnceEveryRecordIsRead_data()
    {
        // Connected is listed too: a page that wrongly expected more would show LoadMore there and
        // SignIn in the other two.
        QTest::addColumn<int>("state");
        QTest::newRow("expired") << int(DoubanSessionState::Kind::Expired);
        QTest::newRow("disconnected") << int(DoubanSessionState::Kind::Disconnected);
        QTest::newRow("connected") << int(DoubanSessionState::Kind::Connected);
    }

    void noFooterOnceEveryRecordIsRead()
    {
        QFETCH(int, state);
        Page p;
        QList<std::optional<AuthorWork>> list = records(12);
        // The fourth and eighth records make no work, so 12 read records leave 10 works against a
        // total of 12. Comparing works with the total would ask for more for ever; what counts is
        // the records read.
        list[3].reset();
        list[7].reset();
        p.h.douban->setWorks(list);
        AuthorWorksScreen &screen = p.open();
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        QCOMPARE(p.view().works().size(), 10);
        QCOMPARE(p.view().total(), 12);

        p.h.douban->change({DoubanSessionState::Kind(state), std::nullopt});
        QCOMPARE(screen.footer(), Footer::None);
        // Signing in afterwards offers nothing either.
        p.h.douban->change(DoubanSessionState::connected());
        QCOMPARE(screen.footer(), Footer::None);
        QVERIFY(!p.view().hasMore());
        QTest::qWait(50);
        QCOMPARE(worksReads(*p.h.log), 1);
    }

    void menuEntry_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("not owned") << u"none"_s << u"加入藏书"_s << true;
        QTest::newRow("owned by title") << u"owned"_s << u"已收藏"_s << false;
        QTest::newRow("being added") << u"adding"_s << u"正在添加…"_s << false;
    }

    void menuEntry()
    {
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        Page p;
        // The shelf has 书 1 with a space while the work is called 书1, so the title match has to
        // see past the space. The shelf is seeded before the page opens.
        if (state == u"owned"_s)
            p.h.seedShelf(kUser, {{u"书 1"_s, 0}});
        p.h.douban->setWorks(records(2));
        AuthorWorksScreen &screen = p.open();
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        // Whether a work is owned can be told only once the shelf is loaded, so the menu is built
        // after that.
        QTRY_COMPARE(p.h.state->isLoadingBooks(), false);
        const AuthorWork work = p.view().works().first();
        if (state == u"adding"_s) // the save waits for the backend meanwhile
            settle(p.view().addToShelf(work));
        // Built right after the add was started, before the event loop can bring the save's
        // answer, so the adding row still finds it running.
        std::unique_ptr<QMenu> menu(screen.menuFor(work));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), title);
        QCOMPARE(menu->actions().first()->isEnabled(), enabled);
        if (enabled) {
            menu->actions().first()->trigger();
            QTRY_VERIFY(p.view().addedSubjectIDs().contains(work.subjectId));
            // A fresh menu is built to see the new state, since the first one was made before the
            // work was added.
            std::unique_ptr<QMenu> after(screen.menuFor(work));
            QCOMPARE(after->actions().first()->text(), u"已收藏"_s);
        }
        // A running save has to end before the page and harness are destroyed; in the adding row
        // this is the only wait for it.
        QTRY_VERIFY(p.view().addingSubjectIDs().isEmpty());
    }

    void clickingACardOpensItsDoubanBook()
    {
        Page p;
        p.h.douban->setWorks(records(2));
        AuthorWorksScreen &screen = p.open();
        QTRY_COMPARE(screen.currentContent(), screen.contentView());
        // Row 1 is the second card, hence subject 2 and 书2 in the expected log entry.
        const QRect card = screen.grid()->visualRect(screen.grid()->model()->index(1, 0));
        QTest::mouseClick(screen.grid()->viewport(), Qt::LeftButton, {}, card.center());
        QTest::mouseClick(screen.grid()->viewport(), Qt::LeftButton, {}, card.center());
        QCOMPARE(p.h.log->count(u"book(2,-,书2)"_s), 2); // a window per click
    }
};

QTEST_MAIN(TestAuthorWorksScreen)
#include "tst_authorworksscreen.moc"
