// The Douban sign-in started from another window (the add-book sheet, the author
// search window, a Douban book window) shows in that window and takes the keyboard;
// its controls take real clicks there, and the work that needed it goes on after it.
// The veil also covers the main window's toolbar. Real presses and releases under Xvfb.

#include "../state/DoubanSignInFixture.h"
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "authors/AuthorSearchView.h"
#include "authors/AuthorSearchWindow.h"
#include "books/AddBookModel.h"
#include "books/AddBookView.h"
#include "books/DoubanBookDetailView.h"
#include "books/DoubanBookDetailWindowController.h"
#include "douban/DoubanSessionError.h"
#include "signin/DoubanLoginDialog.h"
#include "ui/PillTabBar.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <QToolButton>

using namespace AppFixture;
using namespace Qt::StringLiterals;
using Destination = AppState::Destination;

namespace {

// The signed-in Douban account is the one the sign-in finds: no account switch.
const QString kReader = u"1001"_s;
const QString kISBN = u"9787536692930"_s;

// A real click at `widget`'s centre, through the window system.
void realClick(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

void realKey(QWidget *window, Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
}

struct Shell {
    Shell()
    {
        const AuthUser user = ShellFixture::reader(kReader);
        s->defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
        s->defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
        s->build();
        main = std::make_unique<MainWindow>(s->state.get(), s->defaults.get());
        main->setGeometry(20, 20, 1180, 760);
        main->show();
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get()))
            qFatal("the main window did not become active");
    }
    ~Shell()
    {
        for (QWidget *window : books.windows())
            window->close();
        QTest::qWait(20);
    }

    RootView *root() const { return main->rootView(); }
    DoubanLoginDialog *dialog() const
    {
        SignInVeil *veil = root()->signInVeil();
        return veil ? qobject_cast<DoubanLoginDialog *>(veil->dialog()) : nullptr;
    }

    SignInHarness s;
    std::unique_ptr<MainWindow> main;
    AuthorSearchWindowController authors;
    DoubanBookDetailWindowController books;
};

} // namespace

class TestSignInHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    void theSignInShowsInTheWindowThatNeedsIt_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("signsIn"); // false: Escape ends the sign-in
        for (const QString &place : {u"add-book sheet"_s, u"author search"_s, u"Douban book window"_s}) {
            QTest::addRow("%s, signed in", qPrintable(place)) << place << true;
            QTest::addRow("%s, Escape", qPrintable(place)) << place << false;
        }
    }

    void theSignInShowsInTheWindowThatNeedsIt()
    {
        QFETCH(QString, place);
        QFETCH(bool, signsIn);
        Shell shell;
        const auto notConnected = std::make_exception_ptr(DoubanSessionError::notConnected());
        std::unique_ptr<AddBookView> sheet;
        QWidget *host = nullptr;
        if (place == u"add-book sheet") {
            shell.s->douban->readFailures.append(notConnected);
            sheet = std::make_unique<AddBookView>(shell.s->state.get(), shell.main.get());
            sheet->show();
            QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
            sheet->isbnField()->setFocus();
            QTest::keyClicks(sheet->isbnField(), kISBN);
            realKey(sheet.get(), Qt::Key_Return);
            host = sheet.get();
        } else if (place == u"author search") {
            shell.s->douban->searchFailures.append(notConnected);
            DoubanAuthorSearchResult hit;
            hit.author.id = u"27000001"_s;
            hit.author.name = u"刘慈欣"_s;
            shell.s->douban->searchHits.insert(u"刘慈欣"_s, {hit});
            shell.authors.show(u"刘慈欣"_s, shell.s->state.get());
            host = shell.authors.window();
        } else {
            shell.s->douban->readFailures.append(notConnected);
            shell.books.show(u"2567698"_s, std::nullopt, u"三体"_s, shell.s->state.get());
            host = shell.books.windows().value(0);
        }
        QVERIFY(host);
        QTRY_VERIFY(shell.dialog() && shell.dialog()->isVisible());
        DoubanLoginDialog *dialog = shell.dialog();

        // Above the window that needed it, with the keyboard.
        QCOMPARE(dialog->window(), host);
        QCOMPARE(shell.root()->signInVeil()->geometry(), host->rect());
        QVERIFY(QTest::qWaitForWindowActive(host));
        QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
        // The main window beneath takes nothing meanwhile.
        QVERIFY(!shell.root()->base()->isEnabled());
        QVERIFY(!shell.main->mainToolBar()->isEnabled());

        // Its mode switch takes a real click there.
        auto *tabs = dialog->findChild<PillTabBar *>(u"tabs"_s);
        QVERIFY(tabs);
        const int password = int(DoubanLoginModel::allModes().indexOf(DoubanLoginModel::Mode::Password));
        realClick(tabs->button(password));
        QTRY_COMPARE(shell.s.model()->mode(), DoubanLoginModel::Mode::Password);

        if (signsIn) {
            shell.s.submitPassword();
            QTRY_VERIFY(!shell.root()->signInVeil());
        } else {
            realKey(host, Qt::Key_Escape);
            QTRY_VERIFY(!shell.s->state->doubanLogin());
            QTRY_VERIFY(!shell.root()->signInVeil());
        }
        QVERIFY(host->isVisible());
        QVERIFY(shell.root()->base()->isEnabled());
        QVERIFY(shell.main->mainToolBar()->isEnabled());

        // The work goes on after a sign-in, and stops (without losing what was typed)
        // after Escape.
        if (place == u"add-book sheet") {
            QTRY_VERIFY(!sheet->model()->isWorking());
            QCOMPARE(sheet->model()->lookupResult().has_value(), signsIn);
            if (signsIn)
                QCOMPARE(sheet->model()->lookupResult()->title, u"三体"_s);
            QCOMPARE(sheet->isbnField()->text(), kISBN);
            // Escape belongs to the sheet again.
            realKey(sheet.get(), Qt::Key_Escape);
            QTRY_VERIFY(!sheet->isVisible());
        } else if (place == u"author search") {
            AuthorSearchView *view = shell.authors.window()->view();
            QTRY_VERIFY(!view->isSearching());
            QCOMPARE(view->results().size(), signsIn ? 1 : 0);
        } else {
            auto *window = qobject_cast<DoubanBookDetailView *>(host);
            QVERIFY(window);
            QTRY_VERIFY(!window->model()->isLoading());
            QCOMPARE(window->model()->detail().has_value(), signsIn);
        }
        QCOMPARE(shell.s->douban->signedIn, signsIn);
    }

    // Over the main window the veil covers its toolbar too: "新增图书" under it takes no
    // click, and takes one again once the sign-in has ended.
    void theVeilCoversTheToolbar()
    {
        Shell shell;
        shell.root()->contentView()->chooseRow(Destination::Shelf);
        QToolButton *add = nullptr;
        QTRY_VERIFY([&] {
            for (QToolButton *button : shell.main->mainToolBar()->findChildren<QToolButton *>()) {
                if (button->text() == u"新增图书" && button->isVisible())
                    add = button;
            }
            return add != nullptr;
        }());

        const auto outcome = started(shell.s->state->loginWithDouban());
        QTRY_VERIFY(shell.dialog() && shell.dialog()->isVisible());
        QCOMPARE(shell.dialog()->window(), shell.main.get());
        SignInVeil *shade = shell.root()->toolbarShade();
        QVERIFY(shade && shade->isVisible());
        QCOMPARE(shade->geometry(), shell.main->mainToolBar()->rect());

        realClick(add);
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(shell.main->findChildren<AddBookView *>().isEmpty());
        // Escape still ends the sign-in.
        realKey(shell.main.get(), Qt::Key_Escape);
        QTRY_VERIFY(outcome->cancelled());
        QTRY_VERIFY(!shell.root()->toolbarShade());

        realClick(add);
        QTRY_VERIFY(qobject_cast<AddBookView *>(QApplication::activeModalWidget()));
        QApplication::activeModalWidget()->close();
    }
};

QTEST_MAIN(TestSignInHost)
#include "tst_signinhost_xvfb.moc"
