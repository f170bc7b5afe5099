// The group-name dialog and the shelf page's use of it.

#include "ShelfFixture.h"
#include "shelf/ShelfNameDialog.h"
#include "shelf/ShelfView.h"
#include "ui/StatusBanner.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include "ui/LazyCardGrid.h"
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

using namespace ShelfFixture;
using TestSupport::await;

namespace {

// Tests the name dialog at two levels. The first tests drive a dialog on its own and record its
// callbacks in a counter and a list; the later ones drive a shelf view over a harness with a
// scripted backend. There the store's state decides which dialog, box or page the view shows, so
// the tests change the store or press a key, then check the widgets, the store and the requests
// sent. Loads and requests finish asynchronously, so their results are waited for, while state
// that must change at once is checked directly.
struct Calls {
    int cancels = 0;
    QStringList saved;
};

// The callbacks hold `calls` by reference, so it must outlive the dialog. Callers declare it
// first, which makes it the last destroyed.
std::unique_ptr<ShelfNameDialog> makeDialog(Calls &calls, const QString &name)
{
    auto dialog = std::make_unique<ShelfNameDialog>(u"重命名书组"_s, std::nullopt, name);
    dialog->onCancel = [&calls] { ++calls.cancels; };
    dialog->onSave = [&calls](const QString &saved) { calls.saved.append(saved); };
    dialog->show();
    return dialog;
}

} // namespace

class TestShelfNameDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void returnSavesTheTrimmedName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("outer blanks") << u"  三体 \n"_s << QStringList{u"三体"_s};
        QTest::newRow("inner blanks stay") << u"三体 全集"_s << QStringList{u"三体 全集"_s};
        QTest::newRow("markup as typed") << u"<b>组</b>"_s << QStringList{u"<b>组</b>"_s};
        // An ideographic space followed by an ordinary one: both count as blank, so nothing is
        // left to save.
        QTest::newRow("blank does nothing") << u"　 "_s << QStringList{};
    }
    void returnSavesTheTrimmedName()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, saved);
        Calls calls;
        const auto dialog = makeDialog(calls, QString());
        dialog->nameField()->setText(typed);
        // The expected list doubles as the button's expected state: an empty list means Save is
        // disabled, and Return below must then save nothing either.
        QCOMPARE(dialog->saveButton()->isEnabled(), !saved.isEmpty());
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        QCOMPARE(calls.saved, saved);
        QCOMPARE(dialog->nameField()->text(), typed); // the caller's text keeps its blanks
        QVERIFY(dialog->isVisible());                 // it never closes itself
        QCOMPARE(calls.cancels, 0);
    }

    void escapeAndClosingRunOnlyCancel()
    {
        Calls calls;
        const auto dialog = makeDialog(calls, u"旧名"_s);
        QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        QCOMPARE(calls.cancels, 1);
        QVERIFY(dialog->isVisible());
        dialog->close();
        // Each way out reports its own cancel, so the count goes from 1 to 2. The dialog stays
        // visible after both because hiding it is left to its owner.
        QCOMPARE(calls.cancels, 2);
        QVERIFY(dialog->isVisible());
        QVERIFY(calls.saved.isEmpty());
        // An unchanged name is still saved: the dialog compares nothing.
        dialog->saveButton()->click();
        QCOMPARE(calls.saved, QStringList{u"旧名"_s});
    }

    // Mended: Escape on the create-group dialog forgets the pair and closes it.
    void escapeOnTheShelfForgetsThePair()
    {
        Harness h;
        const QString a = h.addBook(u"三体 第一部"_s);
        const QString b = h.addBook(u"三体 第二部"_s);
        ShelfView view(h.state.get());
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY(view.store()->snapshot());

        QVERIFY(view.store()->proposeGroup(a, b));
        QVERIFY(view.nameDialog());
        // A guarded pointer, since the view may delete the dialog once the state drops it. The
        // wait after Escape accepts either a deleted or a hidden dialog.
        QPointer<ShelfNameDialog> dialog = view.nameDialog();
        QCOMPARE(dialog->windowTitle(), u"创建书组"_s);
        QCOMPARE(dialog->nameField()->text(), u"三体"_s);
        dialog->nameField()->setText(u"三体系列"_s);
        // setText() emits textChanged but not textEdited, so this also holds the view to following
        // changes made by code.
        QCOMPARE(view.store()->newGroupName(), u"三体系列"_s);

        QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        QVERIFY(!view.store()->pendingGroupBooks());
        QVERIFY(!view.store()->showsCreateGroupAlert());
        QVERIFY(!view.store()->creatingGroupBooks());
        QVERIFY(!view.nameDialog());
        QTRY_VERIFY(!dialog || !dialog->isVisible());

        // Saving makes the request and closes the dialog through the state.
        QVERIFY(view.store()->proposeGroup(a, b));
        // The second proposal starts again from the suggested name. The edit to 三体系列 went with the
        // cancelled pair, so the request body below carries 三体.
        dialog = view.nameDialog();
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        QVERIFY(!view.nameDialog());
        QTRY_VERIFY(!view.store()->pendingMutation());
        QCOMPARE(h.lastBody("POST", u"/api/userShelf"_s).value(u"name"_s).toString(), u"三体"_s);
    }

    void theContentFollowsTheState()
    {
        Harness h;
        h.addBook(u"三体"_s, u"刘慈欣"_s);
        // Armed before the view exists, because the view starts its first load without being
        // asked. Only one request fails, so the refresh below succeeds.
        h.backend.failNext("GET", u"/api/userShelf"_s, 500, u"书架暂不可用"_s);
        ShelfView view(h.state.get());
        view.show();
        QTRY_COMPARE(view.store()->content(), ShelfStore::Content::Failed);
        // With no snapshot to fall back on, the failure takes over the content panel and the error
        // line stays hidden.
        QVERIFY(!view.errorLine()->isVisible());
        QVERIFY(view.contentStack()->currentWidget()->findChild<QLabel *>());

        view.store()->startRefresh();
        QTRY_COMPARE(view.contentStack()->currentWidget(), static_cast<QWidget *>(view.itemGrid()));
        QCOMPARE(view.itemGrid()->model()->rowCount(), 1);

        // 红楼 occurs in neither the title 三体 nor the author 刘慈欣, so the one loaded book is filtered
        // out.
        view.searchField()->setText(u"红楼"_s);
        QCOMPARE(view.store()->content(), ShelfStore::Content::NoResults);

        // A failure with a snapshot: the error line, not the panel.
        h.backend.failNext("GET", u"/api/userShelf"_s, 500, u"书架暂不可用"_s);
        await(view.store()->loadShelf());
        QVERIFY(view.errorLine()->isVisible());
        QCOMPARE(view.errorLine()->message(), u"书架暂不可用"_s);
    }

    void confirmationsStartTheirChange_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("remove a book") << 0 << u"“<i>三体</i>”会从藏书中删除。"_s << u"移出"_s << QByteArray("DELETE")
                                       << u"/api/userBook"_s;
        QTest::newRow("dissolve a group") << 1 << u"“组”中的书会恢复为单本藏书，不会删除图书。"_s << u"解散书组"_s
                                          << QByteArray("DELETE") << u"/api/userShelf"_s;
        QTest::newRow("remove the selection") << 2 << u"选中的 2 本书会从藏书中删除。"_s << u"移除 2 本"_s
                                              << QByteArray("DELETE") << u"/api/userBook"_s;
    }
    void confirmationsStartTheirChange()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        Harness h;
        const QString book = h.addBook(u"<i>三体</i>"_s);
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        ShelfView view(h.state.get());
        view.show();
        QTRY_VERIFY(view.store()->snapshot());
        if (which == 0) {
            view.store()->setPendingDeleteBook(view.store()->snapshot()->books.first());
        } else if (which == 1) {
            view.store()->setPendingDeleteGroup(ShelfGroup{group, u"组"_s});
        } else {
            view.store()->beginSelection(book);
            // An id that is on no shelf still counts: with the real book it makes the 2 in the
            // expected text and button label.
            view.store()->toggleSelected(u"gone"_s);
            view.store()->setShowsBulkDeleteConfirmation(true);
        }
        // Reaching this line shows that the box opens without blocking. One run with exec() inside
        // the setter would hold the test here, before its button could be clicked.
        QMessageBox *box = view.confirmation();
        QVERIFY(box);
        QCOMPARE(box->informativeText(), text);
        QAbstractButton *confirm = nullptr;
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == button)
                confirm = candidate;
        }
        QVERIFY(confirm);
        confirm->click();
        // Exactly one request in each case, so the two selected ids must go out together.
        QTRY_COMPARE(h.requests(method, path), 1);
        QTRY_VERIFY(!view.store()->pendingMutation());
        QVERIFY(!view.store()->pendingDeleteBook() && !view.store()->pendingDeleteGroup());
        QVERIFY(!view.store()->showsBulkDeleteConfirmation());
    }

    void escapeLeavesSelection()
    {
        Harness h;
        ShelfView view(h.state.get());
        view.show();
        // Neither a book nor a loaded snapshot is needed to start selecting. The key goes to the
        // view itself, not to a child widget.
        view.store()->beginSelection(u"1"_s);
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.store()->isSelecting());
    }
};

// Widgets need a QApplication, which this macro creates when the Qt Widgets module is in use.
QTEST_MAIN(TestShelfNameDialog)
#include "tst_shelfnamedialog.moc"
