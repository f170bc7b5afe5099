// The book detail windows wired into the application: the shelf and a category's books
// sheet open the inspector sheet for the book chosen, and the start-up's neighbours
// open Douban book windows through AppState.

#include "ShellFixture.h"

#include "app/ApplicationNeighbours.h"
#include "app/ContentView.h"
#include "authors/CategoryBooksView.h"
#include "authors/CategoryGroups.h"
#include "authors/CategoryView.h"
#include "books/BookInspectorView.h"
#include "books/DoubanBookDetailWindowController.h"
#include "shelf/ShelfView.h"

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using Destination = AppState::Destination;

class TestBookWiring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theShelfOpensTheInspector()
    {
        auto h = harness(reader());
        const QString id = h->backend.addCatalogueBook(u"三体"_s, u"刘慈欣"_s);
        h->backend.putOnShelf(reader().providerUserId, id);
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        click(content.row(Destination::Shelf));
        auto *shelf = qobject_cast<ShelfView *>(content.currentPage());
        QVERIFY(shelf);
        QTRY_VERIFY(!h->state->isLoadingBooks());

        shelf->store()->setSelectedBook(AppFixture::makeBook(id, u"三体"_s));
        BookInspectorView *sheet = nullptr;
        QTRY_VERIFY((sheet = content.window()->findChild<BookInspectorView *>()));
        QCOMPARE(sheet->model()->book().id, id);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->minimumWidth() >= 780 && sheet->minimumHeight() >= 560);
        QTRY_VERIFY(!sheet->model()->isLoading());
        QVERIFY(sheet->model()->detail());

        // Closing the sheet clears the shelf's selection, so the book opens again.
        sheet->close();
        QTRY_VERIFY(!shelf->store()->selectedBook());
    }

    void aCategorySheetOpensTheInspectorOverItself()
    {
        auto h = harness(reader());
        const QString id = h->backend.addCatalogueBook(u"黄金时代"_s, u"王小波"_s);
        h->backend.putOnShelf(reader().providerUserId, id);
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        click(content.row(Destination::Category));
        auto *page = qobject_cast<CategoryView *>(content.currentPage());
        QVERIFY(page);
        QTRY_VERIFY(!page->groups()->isLoading());
        QVERIFY(!page->groups()->groups().isEmpty());

        auto *sheet = qobject_cast<CategoryBooksView *>(page->openGroup(page->groups()->groups().first()));
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->currentContent(), sheet->list());
        const QRect first = sheet->list()->visualRect(sheet->list()->model()->index(0, 0));
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, first.center());
        BookInspectorView *inspector = nullptr;
        QTRY_VERIFY((inspector = sheet->findChild<BookInspectorView *>()));
        QCOMPARE(inspector->model()->book().id, id);
        QCOMPARE(inspector->windowModality(), Qt::WindowModal);
        QTRY_VERIFY(!inspector->model()->isLoading());
        inspector->close();
        sheet->close();
    }

    void startUpOpensRealDoubanBookWindows()
    {
        AppNeighbours neighbours = makeApplicationNeighbours(
            std::make_unique<AppFixture::FakeDoubanSession>(std::make_shared<QStringList>(), DoubanSessionState{}));
        QVERIFY(dynamic_cast<DoubanBookDetailWindowController *>(neighbours.doubanBookWindows.get()));
    }
};

QTEST_MAIN(TestBookWiring)
#include "tst_bookwiring.moc"
