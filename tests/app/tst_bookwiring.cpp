// The book detail windows wired into the application: the shelf opens the inspector
// sheet for the book it selects, and the start-up's neighbours open Douban book
// windows through AppState.

#include "ShellFixture.h"

#include "app/ApplicationNeighbours.h"
#include "app/ContentView.h"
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

    void startUpOpensRealDoubanBookWindows()
    {
        AppNeighbours neighbours = makeApplicationNeighbours(
            std::make_unique<AppFixture::FakeDoubanSession>(std::make_shared<QStringList>(), DoubanSessionState{}));
        QVERIFY(dynamic_cast<DoubanBookDetailWindowController *>(neighbours.doubanBookWindows.get()));
    }
};

QTEST_MAIN(TestBookWiring)
#include "tst_bookwiring.moc"
