// The add-book sheet as the reader uses it, on a real display: typing and Return,
// the result card and its button, the error line per mode, the keys while saving,
// the cover preview's pause, the photo source's menu and drops; and, with
// CORVANTA_SCREENSHOT_DIR set, pictures of both tabs.

#include "../state/AppStateFixture.h"
#include "RealPictures.h"
#include "books/AddBookView.h"
#include "books/ContinuityCameraPicker.h"
#include "books/CoverPhotoFolder.h"
#include "books/ManualBookForm.h"
#include "ui/AppTheme.h"
#include "ui/PillTabBar.h"
#include "ui/RemoteImage.h"
#include "ui/SheetCloseButton.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// Paints a plain cover with a pale band and returns it as PNG. The default size of 190 x 280 is
// also the size by which resultCover recognises the card's picture.
QByteArray coverPng(QColor color, QSize size = {190, 280})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(16, 24, size.width() - 32, 60), QColor(255, 255, 255, 200));
    // Painting is finished before the image is encoded, so no painter is still active on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A signed-in harness, a local picture server and the shown sheet. The view is declared last and
// so destroyed first, while the state, the photo folder and the server it works with still exist.
struct Fixture {
    Fixture()
    {
        h.build();
        h.signIn(u"reader-1"_s);
        h.log->clear();
        images.listen();
        // One picture answers every path below /covers/, so tests may request names that were
        // never set up, such as the link typed in the preview test.
        images.route("GET", u"/covers/*"_s, FakeResponse::bytes(coverPng(QColor(0x4F642F)), "image/png"));
        // Points the fake book's cover at the local server, so the card loads its picture over
        // HTTP without an outside network.
        h.douban->book.cover = images.url(u"/covers/santi.png"_s).toString();
        h.douban->book.publisher = u"重庆出版社"_s;
        h.douban->book.summary = u"文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"_s;
        view = std::make_unique<AddBookView>(h.state.get(), &photos, nullptr);
        view->show();
        // A failed QVERIFY in a constructor would merely leave the constructor and let the test
        // run on; qFatal stops the program instead.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the sheet was not shown");
    }

    void typeISBN(const QString &text)
    {
        // The field gets the focus first, as it would from a reader about to type.
        view->isbnField()->setFocus();
        QTest::keyClicks(view->isbnField(), text);
    }

    Harness h;
    QTemporaryDir files;
    CoverPhotoFolder photos{files.filePath(u"photos"_s)};
    FakeHttpServer images;
    std::unique_ptr<AddBookView> view;
};

// Types text the way an input method delivers it (QTest::keyClicks knows ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // Sends one press and one release for each UTF-16 unit, with key code 0 and the character as
    // the event's text, which is what a line edit inserts. A character beyond the basic plane
    // would arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The result card's cover (the manual form has a picture of its own).
RemoteImage *resultCover(QWidget *view)
{
    // Tells the card's cover by its exact size. The result is null as long as no picture of 190 x
    // 280 exists, so callers wait for the result card before asking.
    for (RemoteImage *image : view->findChildren<RemoteImage *>()) {
        if (image->size() == QSize(190, 280))
            return image;
    }
    return nullptr;
}

void writeScreenshot(QWidget *window, const QString &name)
{
    // Without the variable nothing is grabbed, while the tests that call this still run all their
    // own checks.
    const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // Gives the window time to finish painting before the screen is read.
    QTest::qWait(600);
    const QRect frame = window->frameGeometry();
    QScreen *screen = window->screen();
    // Window id 0 stands for the whole screen, from which the frame's rectangle is cut. The
    // picture thus includes the window's frame, and also anything that covers the sheet at that
    // moment.
    screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(folder + u'/' + name);
}

} // namespace

// Drives the real widgets with key and mouse events and reads the results from the widgets, the
// model and the fake backend. Each slot that opens a sheet makes its own Fixture, so sheets don't
// share state.
class TestAddBookView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sheet();
    void returnLooksUpAndTheCardAdds();
    void returnWhileBusyStartsNothing();
    void errorLineOnlyInISBNMode();
    void keysWhileSaving();
    void closeButtonLetsTheSaveFinish();
    void fiveQuickKeystrokesOneImageRequest();
    void coverFileShowsInThePreview();
    void largePhotoShowsInThePreview_data();
    void largePhotoShowsInThePreview();
    void photoSource();
    void importedFileThatIsNoPicture_data();
    void importedFileThatIsNoPicture();
    void screenshots();
    void textsSpeakOfThisSystem();
};

void TestAddBookView::sheet()
{
    Fixture f;
    QVERIFY(f.view->minimumWidth() >= 700);
    QVERIFY(f.view->minimumHeight() >= 620);
    QCOMPARE(f.view->windowModality(), Qt::WindowModal);
    QCOMPARE(f.view->tabBar()->titles(), (QStringList{u"ISBN 查询"_s, u"手动录入"_s}));
    // The ISBN tab's body has three pages as the tests use them: 0 while a lookup runs, 1 before
    // there is a result, 2 for the result card.
    QCOMPARE(f.view->isbnBodyIndex(), 1);
    // The field is still empty, so there is nothing to look up, while scanning needs no input and
    // is on offer at once.
    QVERIFY(!f.view->lookupButton()->isEnabled());
    QVERIFY(f.view->scanPicker()->isEnabled());
    QCOMPARE(f.view->scanPicker()->text(), u"手机扫描 ISBN"_s);
    QCOMPARE(f.view->scanPicker()->size(), QSize(166, 32));
    QCOMPARE(f.view->manualForm()->cameraPicker()->size(), QSize(176, 32));
    QVERIFY(!f.view->manualForm()->moreFields()->isVisibleTo(f.view.get()));
    // An unknown symbol falls back to the camera.
    f.view->scanPicker()->configure(u"x"_s, u"no.such.symbol"_s, true);
    QCOMPARE(f.view->scanPicker()->systemImage(), u"camera"_s);
}

void TestAddBookView::returnLooksUpAndTheCardAdds()
{
    Fixture f;
    f.typeISBN(u"978-7-5366-9293-0"_s);
    QVERIFY(f.view->lookupButton()->isEnabled());
    QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
    // The lookup runs asynchronously, so the page is polled until the card appears.
    QTRY_COMPARE(f.view->isbnBodyIndex(), 2);
    QCOMPARE(*f.h.log, QStringList{u"douban.lookupBook(9787536692930)"_s});
    // Asked for after the card is up, since the button belongs to the card.
    QVERIFY(f.view->addButton());
    QCOMPARE(f.view->addButton()->text(), u"加入藏书"_s);
    RemoteImage *cover = resultCover(f.view.get());
    QVERIFY(cover);
    // Waits for the picture served by the fixture, so the cover address travelled from the fake
    // book through the backend's answer to the card.
    QTRY_VERIFY(cover->visiblePhase().isSuccess());

    QSignalSpy finished(f.view.get(), &QDialog::finished);
    QTest::mouseClick(f.view->addButton(), Qt::LeftButton);
    // The dialog closes after the add has finished and not on the click, hence the wait; the
    // request counts below are then final.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(f.h.requests("POST", u"/api/userBook"_s), 1);
    QCOMPARE(f.h.requests("GET", u"/api/book"_s), 1);
    QCOMPARE(f.h.state->books().size(), 1);
    QVERIFY(!f.view->isVisible());
}

// Fault: Return in the field started a second lookup while one ran.
void TestAddBookView::returnWhileBusyStartsNothing()
{
    Fixture f;
    // Keeps the first lookup running for half a second, long enough for the checks and the second
    // Return.
    f.h.backend.delayNext("POST", u"/api/book"_s, 500);
    f.typeISBN(u"9787536692930"_s);
    QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
    // Holds directly after the key press: Return starts the lookup within the event itself.
    QVERIFY(f.view->model()->isWorking());
    QCOMPARE(f.view->isbnBodyIndex(), 0);
    QCOMPARE(f.view->busyLabel()->text(), u"正在查询图书信息…"_s);
    QVERIFY(!f.view->lookupButton()->isEnabled());
    QVERIFY(!f.view->scanPicker()->isEnabled());
    // Makes the field fourteen digits long. The running lookup keeps the number it started with,
    // so the card still arrives for the original thirteen.
    QTest::keyClicks(f.view->isbnField(), u"1"_s); // still editable
    QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
    QTRY_COMPARE(f.view->isbnBodyIndex(), 2);
    QCOMPARE(*f.h.log, QStringList{u"douban.lookupBook(9787536692930)"_s});
}

void TestAddBookView::errorLineOnlyInISBNMode()
{
    Fixture f;
    // Five digits fail the length check without a request, so the message can be read right after
    // Return, with no wait.
    f.typeISBN(u"12345"_s);
    QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
    QCOMPARE(f.view->errorLine()->text(), u"请输入有效的 10 位或 13 位 ISBN"_s);
    QVERIFY(f.view->errorLine()->isVisible());
    QTest::mouseClick(f.view->tabBar()->button(1), Qt::LeftButton);
    QCOMPARE(f.view->model()->mode(), AddBookModel::Mode::Manual);
    QVERIFY(!f.view->errorLine()->isVisible());
    // Both places show the model's one message; the mode decides whether the line under the ISBN
    // field or the form's footer displays it.
    QCOMPARE(f.view->manualForm()->footerMessage()->text(), u"请输入有效的 10 位或 13 位 ISBN"_s);
    QTest::mouseClick(f.view->tabBar()->button(0), Qt::LeftButton);
    // Changing tabs does not clear the message, so it is back when the reader returns.
    QVERIFY(f.view->errorLine()->isVisible());
}

void TestAddBookView::keysWhileSaving()
{
    Fixture f;
    QTest::mouseClick(f.view->tabBar()->button(1), Qt::LeftButton);
    ManualBookForm *form = f.view->manualForm();
    QCOMPARE(form->footerMessage()->text(), u"书名和 ISBN 为必填项"_s);
    QVERIFY(!form->saveButton()->isEnabled());
    // Return with a required field blank does nothing.
    typeText(form->field(u"书名（必填）"_s), u"手写的书"_s);
    // The title is filled and the ISBN blank, so Return has to respect the same rule as the
    // disabled button.
    QTest::keyClick(form->field(u"书名（必填）"_s), Qt::Key_Return);
    QCOMPARE(f.h.requests("POST", u"/api/book"_s), 0);
    // Three digits are enough here, as the manual form asks for a non-blank ISBN and not for a
    // valid length.
    typeText(form->field(u"ISBN（必填）"_s), u"123"_s);
    QVERIFY(form->saveButton()->isEnabled());
    QCOMPARE(form->footerMessage()->text(), u"书名和 ISBN 为必填项"_s);

    // Keeps the save open for 500 ms, so the busy state of the form can be examined and keys sent
    // into it.
    f.h.backend.delayNext("POST", u"/api/book"_s, 500);
    QTest::keyClick(form->field(u"ISBN（必填）"_s), Qt::Key_Return);
    QVERIFY(f.view->model()->isWorking());
    QCOMPARE(form->saveButton()->text(), u"正在保存…"_s);
    QVERIFY(!form->saveButton()->isEnabled());
    // A small spinner inside the button, left of its title.
    QWidget *spinner = form->saveSpinner();
    QVERIFY(spinner->isVisible());
    QCOMPARE(spinner->parentWidget(), form->saveButton());
    QVERIFY(form->saveButton()->rect().contains(spinner->geometry()));
    // The spinner is the button's child, so its geometry is in the button's own coordinates and
    // can be compared with the button's rectangle and width directly.
    QVERIFY(spinner->geometry().right() < form->saveButton()->width() / 2);
    QVERIFY(!form->cancelButton()->isEnabled());
    QVERIFY(!form->coverLinkField()->isEnabled());
    // Not everything is locked during the save: the link field and Cancel are, the buttons that
    // choose a cover file or photo are not.
    QVERIFY(form->localCoverButton()->isEnabled());
    QVERIFY(form->cameraPicker()->isEnabled());
    // Escape must not close the sheet during a save, and the second Return must not start another;
    // the request count at the end confirms the latter.
    QTest::keyClick(form->field(u"ISBN（必填）"_s), Qt::Key_Escape);
    QTest::keyClick(form->field(u"ISBN（必填）"_s), Qt::Key_Return);
    QVERIFY(f.view->isVisible());
    // Attached while the sheet is still open, so the signal it catches is the one sent when the
    // save ends.
    QSignalSpy finished(f.view.get(), &QDialog::finished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(f.h.requests("POST", u"/api/book"_s), 1);
    QCOMPARE(f.h.state->books().size(), 1);
    // Asks about visibility relative to the button. The sheet is closed by now, so a plain
    // isVisible() would be false whatever the spinner's own state.
    QVERIFY(!spinner->isVisibleTo(form->saveButton()));
}

void TestAddBookView::closeButtonLetsTheSaveFinish()
{
    Fixture f;
    // Switches through the model instead of clicking the tab; the view has to follow either way.
    f.view->model()->setMode(AddBookModel::Mode::Manual);
    ManualBookForm *form = f.view->manualForm();
    typeText(form->field(u"书名（必填）"_s), u"关上也要存"_s);
    typeText(form->field(u"ISBN（必填）"_s), u"1"_s);
    f.h.backend.delayNext("POST", u"/api/book"_s, 400);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    QVERIFY(f.view->model()->isWorking());
    auto *close = f.view->findChild<SheetCloseButton *>();
    QVERIFY(close);
    // Clicks at a fixed point within the close button. Unlike Escape and Cancel, it works while
    // the save is running.
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(13, 13));
    QVERIFY(!f.view->isVisible());
    // Destroys the whole view during the 400 ms delay. The save still has to reach the state,
    // which belongs to the harness and outlives the view.
    f.view.reset();
    QTRY_COMPARE(f.h.state->books().size(), 1);
    QCOMPARE(f.h.requests("POST", u"/api/book"_s), 1);
}

void TestAddBookView::fiveQuickKeystrokesOneImageRequest()
{
    Fixture f;
    // Longer than the whole burst of keys below, which pauses five times for 20 ms, about 100 ms
    // in all.
    f.view->model()->setPreviewDelay(std::chrono::milliseconds(300));
    f.view->model()->setMode(AddBookModel::Mode::Manual);
    ManualBookForm *form = f.view->manualForm();
    const QString base = f.images.url(u"/covers/link"_s).toString();
    form->coverLinkField()->setFocus();
    QTest::keyClicks(form->coverLinkField(), base);
    // Forgets requests made while the base address was typed, so the count below covers the five
    // single keystrokes.
    f.images.clearRequests();
    for (const char *tail : {"1", "2", "3", ".", "p"}) {
        QTest::keyClicks(form->coverLinkField(), QString::fromLatin1(tail));
        QTest::qWait(20);
    }
    // The status line changes with the typing and does not wait for the preview's pause.
    QCOMPARE(form->statusLabel()->text(), u"正在使用图片 URL"_s);
    QTRY_VERIFY(form->preview()->visiblePhase().isSuccess());
    // One more full pause: a second, late request would have been sent by then and would raise the
    // count.
    QTest::qWait(300);
    QCOMPARE(f.images.requestCount(), 1);
    // The base plus the five typed characters, so the one request is for the final text and not
    // for a part of it.
    QCOMPARE(f.images.lastRequest().path, u"/covers/link123.p"_s);
}

void TestAddBookView::coverFileShowsInThePreview()
{
    Fixture f;
    f.view->model()->setMode(AddBookModel::Mode::Manual);
    ManualBookForm *form = f.view->manualForm();
    const QString picked = f.files.filePath(u"cover.png"_s);
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(coverPng(Qt::darkRed, {132, 188}));
    file.close();
    // Stands in for the file dialog, which would block the test. The lambda holds its own copy of
    // the path.
    form->setFileChooser([picked](QWidget *) { return picked; });
    QCOMPARE(form->placeholderMessage(), u"封面预览"_s);
    QVERIFY(!form->removeButton()->isVisible());
    QTest::mouseClick(form->localCoverButton(), Qt::LeftButton);
    QCOMPARE(form->statusLabel()->text(), u"已选择本地图片"_s);
    QVERIFY(form->removeButton()->isVisible());
    // The status line changes at once but the picture is loaded asynchronously, so this check has
    // to wait.
    QTRY_VERIFY(form->preview()->visiblePhase().isSuccess());
    // A file that is no picture: the status names it, the preview is the empty cover.
    const QString notes = f.files.filePath(u"notes.png"_s);
    QFile text(notes);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();
    // Passed straight to the model with no file dialog. The name ends in .png, so the content has
    // to show that it is no picture.
    f.view->model()->selectUploadedCover(notes, AddBookModel::CoverOrigin::Local);
    QTRY_COMPARE(form->placeholderMessage(), u"封面预览"_s);
    QTest::mouseClick(form->removeButton(), Qt::LeftButton);
    // With the cover removed, the form is back to its first hint and has nothing left to remove.
    QCOMPARE(form->statusLabel()->text(), u"建议使用竖版图片，展示效果更好"_s);
    QVERIFY(!form->removeButton()->isVisible());
}

void TestAddBookView::largePhotoShowsInThePreview_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    // 6000 x 4000 is 24 million pixels, about 96 MB once decoded at four bytes a pixel, however
    // small the JPEG file is.
    QTest::newRow("24-megapixel progressive photo, 4:2:0")
        << RealPictures::progressiveJpeg420(6000, 4000, 75) << u"photo.jpg"_s;
    QTest::newRow("progressive JPEG 4:4:4, 4,096 x 4,096") << RealPictures::progressiveJpeg444(4096, 4096)
                                                            << u"square.jpg"_s;
    QTest::newRow("RGBA PNG, 12 megapixels") << RealPictures::rgbaPng(4000, 3000) << u"wallpaper.png"_s;
}

// A picture the sheet takes as a cover (and uploads) shows in its preview too.
void TestAddBookView::largePhotoShowsInThePreview()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    // Stops here if the picture could not be generated; otherwise an empty file would look like a
    // failure of the preview.
    QVERIFY(!bytes.isEmpty());
    Fixture f;
    f.view->model()->setMode(AddBookModel::Mode::Manual);
    ManualBookForm *form = f.view->manualForm();
    const QString picked = f.files.filePath(name);
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Compares the number of bytes written, since a file cut short would fail in the preview for
    // the wrong reason.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    form->setFileChooser([picked](QWidget *) { return picked; });
    QTest::mouseClick(form->localCoverButton(), Qt::LeftButton);
    QCOMPARE(form->statusLabel()->text(), u"已选择本地图片"_s);
    // Waits for the preview to leave its empty phase, with up to 30 seconds for decoding a large
    // picture. Success is checked separately on the next line, so a failed load shows its message
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(!form->preview()->visiblePhase().isEmpty(), 30000);
    QVERIFY2(form->preview()->visiblePhase().isSuccess(), qPrintable(form->placeholderMessage()));
}

void TestAddBookView::photoSource()
{
    Fixture f;
    ContinuityCameraPicker *picker = f.view->scanPicker();
    QStringList seen;
    // A plain picture with no barcode, so the import below succeeds and the scan after it ends in
    // a known error.
    const QString shot = f.files.filePath(u"shot.png"_s);
    QFile file(shot);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(coverPng(Qt::white, {300, 200}));
    file.close();

    // The test takes over the menu that makeMenu returns, and the unique_ptr deletes it at the
    // end.
    std::unique_ptr<QMenu> menu(picker->makeMenu());
    QCOMPARE(menu->title(), u"手机相机"_s);
    for (QAction *action : menu->actions())
        seen.append(action->text());
    // The camera entry depends on the machine. With a camera the list has three entries and the
    // import is at index 1, without one it has two and the import is at index 0, which is why the
    // action is later found through this list.
    QStringList expected{u"从文件导入照片…"_s, u"粘贴图片"_s};
    if (ContinuityCameraPicker::hasCamera())
        expected.prepend(u"拍照…"_s);
    QCOMPARE(seen, expected);

    // The button takes no drop at all: neither a book card's text nor image data.
    QVERIFY(!picker->acceptDrops());
    QMimeData card;
    card.setText(u"book:42"_s);
    // Drag events are made by hand and sent straight to the button, so no real drag is needed and
    // isAccepted() gives the answer immediately.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &card, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &refused);
    QVERIFY(!refused.isAccepted());
    QMimeData photo;
    photo.setData(u"image/png"_s, coverPng(Qt::white, {300, 200}));
    QDragEnterEvent alsoRefused(QPoint(5, 5), Qt::CopyAction, &photo, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &alsoRefused);
    QVERIFY(!alsoRefused.isAccepted());

    // The imported file is copied: the scan reads and removes the copy, not the file.
    picker->setFileChooser([shot](QWidget *) { return shot; });
    QAction *import = menu->actions().at(expected.indexOf(u"从文件导入照片…"_s));
    import->trigger();
    // Scanning runs asynchronously; its error marks the end of the scan that the menu action
    // started.
    QTRY_VERIFY(f.view->model()->errorMessage().has_value());
    QCOMPARE(*f.view->model()->errorMessage(), u"未识别到有效的 ISBN 条码，请让条码清晰、完整地出现在画面中后重试"_s);
    QVERIFY(QFile::exists(shot));
    // The copy in the photo folder is removed by the scan, while the imported original is still
    // there.
    QTRY_COMPARE(QDir(f.photos.path()).entryList(QDir::Files).size(), 0);

    // While the sheet is busy the picker takes no drop.
    f.h.backend.delayNext("POST", u"/api/book"_s, 300);
    f.typeISBN(u"9787536692930"_s);
    QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
    QDragEnterEvent busy(QPoint(5, 5), Qt::CopyAction, &photo, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &busy);
    QVERIFY(!busy.isAccepted());
    // Lets the lookup end before the fixture is taken down.
    QTRY_VERIFY(!f.view->model()->isBusy());
}

void TestAddBookView::importedFileThatIsNoPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Qt 6.4 decodes no HEIC.
    QTest::newRow("HEIC") << u"photo.heic"_s << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16);
    // The extension promises a picture and the content is text, so a check of the name alone would
    // let it pass.
    QTest::newRow("text named .png") << u"notes.png"_s << QByteArray("no picture");
    // A drawing may name files of this disk that it would draw.
    QTest::newRow("SVG drawing") << u"cover.svg"_s
                                 << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"60\">"
                                               "<rect width=\"40\" height=\"60\" fill=\"red\"/></svg>");
}

void TestAddBookView::importedFileThatIsNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    Fixture f;
    const QString path = f.files.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The refusal comes back as the return value, and the model's error is set by then, so nothing
    // here has to wait.
    QVERIFY(!f.view->scanPicker()->takeFile(path));
    QVERIFY(f.view->model()->errorMessage());
    QVERIFY2(f.view->model()->errorMessage()->contains(name), qPrintable(*f.view->model()->errorMessage()));
    QVERIFY(!f.view->model()->isScanningISBN());
    QVERIFY(QFile::exists(path));
    // The folder is empty because a refused file leaves no copy behind, and the reader's own file
    // stays where it was.
    QCOMPARE(QDir(f.photos.path()).entryList(QDir::Files).size(), 0);
}

void TestAddBookView::screenshots()
{
    for (const bool dark : {false, true}) {
        // Set before the fixture is built, so the sheet is created with the palette of this round.
        QApplication::setPalette(AppTheme::palette(dark));
        Fixture f;
        f.typeISBN(u"9787536692930"_s);
        QTest::keyClick(f.view->isbnField(), Qt::Key_Return);
        QTRY_COMPARE(f.view->isbnBodyIndex(), 2);
        RemoteImage *cover = resultCover(f.view.get());
        // Waits for the cover, or the picture would show the card without it.
        QTRY_VERIFY(cover->visiblePhase().isSuccess());
        writeScreenshot(f.view.get(), dark ? u"add-book-isbn-dark.png"_s : u"add-book-isbn.png"_s);
        // The manual tab is pictured in the light palette alone; the dark round ends after the
        // ISBN tab.
        if (dark)
            break;

        f.view->model()->setMode(AddBookModel::Mode::Manual);
        ManualBookForm *form = f.view->manualForm();
        typeText(form->field(u"书名（必填）"_s), u"三体"_s);
        typeText(form->field(u"作者"_s), u"刘慈欣"_s);
        typeText(form->field(u"ISBN（必填）"_s), u"9787536692930"_s);
        const QString picked = f.files.filePath(u"cover.png"_s);
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(coverPng(QColor(0x8A4B2F), {264, 376}));
        file.close();
        f.view->model()->selectUploadedCover(picked, AddBookModel::CoverOrigin::Local);
        // Unfolds the extra fields before the publisher is typed, so the picture shows them open
        // and filled.
        QTest::mouseClick(form->moreFieldsToggle(), Qt::LeftButton);
        QVERIFY(form->moreFields()->isVisible());
        typeText(form->field(u"出版社"_s), u"重庆出版社"_s);
        QTRY_VERIFY(form->preview()->visiblePhase().isSuccess());
        writeScreenshot(f.view.get(), u"add-book-manual.png"_s);
    }
    // The palette belongs to the whole application, so it is set back to light for the slot that
    // follows.
    QApplication::setPalette(AppTheme::palette(false));
}

// Every text of the sheet, in both modes, speaks of what the reader has here: a local
// picture, a camera, pasting; never of another platform's devices.
void TestAddBookView::textsSpeakOfThisSystem()
{
    Fixture f;
    QStringList texts;
    // Walks through all descendants of the view, hidden ones included, and gathers tooltips,
    // accessibility texts, labels, button titles, placeholders and actions. Texts that a widget
    // sets later are missed, so it has to run again after the mode changes.
    const auto collect = [&] {
        for (QWidget *widget : f.view->findChildren<QWidget *>()) {
            texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << button->text();
            if (auto *field = qobject_cast<QLineEdit *>(widget))
                texts << field->placeholderText();
        }
        for (QAction *action : f.view->findChildren<QAction *>())
            texts << action->text() << action->toolTip();
    };
    collect();
    // Some texts depend on the mode, so a second round is made on the manual tab; duplicates do no
    // harm to the check.
    QTest::mouseClick(f.view->tabBar()->button(1), Qt::LeftButton);
    collect();
    texts.removeAll(QString());
    // An empty list would pass the loop below without checking anything; this makes sure that real
    // texts were gathered.
    QVERIFY(texts.size() > 10);
    for (const QString &text : std::as_const(texts)) {
        // The match ignores case and looks for parts of words, so a harmless word such as
        // "machine" in a text would fail as well. fromUtf8 is needed because one of the names is
        // not ASCII.
        for (const char *name : {"Mac", "iPhone", "iPad", "iCloud", "Continuity", "访达"})
            QVERIFY2(!text.contains(QString::fromUtf8(name), Qt::CaseInsensitive), qPrintable(text));
    }
}

QTEST_MAIN(TestAddBookView)
#include "tst_addbookview_xvfb.moc"
