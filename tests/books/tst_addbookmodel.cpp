// The add-book sheet's state and operations against the in-memory backend and the
// harness's fake Douban session: lookup, scan, add, manual save, the cover choice.

#include "../state/AppStateFixture.h"
#include "BarcodeImages.h"
#include "books/AddBookModel.h"
#include "books/CoverPhotoFolder.h"

#include "ui/ImageLoader.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// Account that Sheet signs in and that the shelf checks ask for; the two must stay the same value,
// or shelfEntry would look at another reader's shelf.
const QString kReader = u"reader-1"_s;

// Parses a recorded request's body. A body that is no JSON object gives an empty QJsonObject, so a
// later value(...).toString() is an empty string and the comparison fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The sheet's model over a signed-in harness, with a private photo folder.
struct Sheet {
    // The harness is built and signed in before the model exists, because the model is handed the
    // state's raw pointer at construction.
    Sheet()
    {
        h.build();
        h.signIn(kReader);
        // Emptied after the sign-in, so a test can compare the whole log with exactly the lookups
        // it caused itself.
        h.log->clear();
        model = std::make_shared<AddBookModel>(h.state.get(), &photos);
    }

    // A photo in the private folder, as the photo source saves it.
    QString photo(const QImage &image)
    {
        // Encodes the image in memory and hands the bytes with their extension to the folder. The
        // returned path is what the tests pass to scanISBN or selectUploadedCover, and it counts
        // as a private photo that the model may delete.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return photos.save({bytes, u"png"_s}).path;
    }

    // A file the reader picked (outside the private folder).
    QString pickedFile(const QString &name, const QByteArray &bytes = QByteArray("\x89PNG\r\n\x1a\n", 8))
    {
        // The default content is a bare PNG signature with no picture behind it, which is enough
        // where a test checks the upload and not the decoding. The file lies beside the photo
        // folder, not in it, so the model has to leave it alone.
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // filter() keeps the entries that contain the given text, so lookups are counted whatever ISBN
    // stands in the brackets.
    int lookups() const { return int(h.log->filter(u"douban.lookupBook"_s).size()); }

    // Member order matters: destruction runs backwards, so the model goes first, while the state
    // and the photo folder it points to still exist.
    Harness h;
    QTemporaryDir files;
    // Built from a path inside the temporary directory, which therefore has to be declared before
    // it.
    CoverPhotoFolder photos{files.filePath(u"photos"_s)};
    // Shared because AddBookModel::start takes the shared pointer and can keep the model alive
    // after a test resets this one.
    std::shared_ptr<AddBookModel> model;
};

// The values carry outer spaces, a line break, units and letters within the ISBN, so trimming or
// normalising on the way to the server shows up as a difference in the request body.
BookDraft typedDraft()
{
    BookDraft draft;
    draft.title = u"  手写的书 "_s;
    draft.author = u"某人"_s;
    draft.isbn = u"isbn-12 x"_s;
    draft.publisher = u"出版社"_s;
    draft.published = u"2026-08-28"_s;
    draft.pages = u"300页"_s;
    draft.price = u"45 元"_s;
    draft.binding = u"平装"_s;
    draft.edition = u"1"_s;
    draft.format = u"32开"_s;
    draft.summary = u"第一行\n第二行 "_s;
    return draft;
}

} // namespace

// Slots build the model they need themselves, so no state passes from one to the next. A slot
// ending in _data fills a table, and QTest runs the slot of the same name once for each of its
// rows.
class TestAddBookModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modes();
    void lookupShowsTheCardAndAddPutsItOnTheShelf();
    void lengthCheck_data();
    void lengthCheck();
    void failedLookupClearsTheCard();
    void failedAddKeepsTheCard();
    void resultButton_data();
    void resultButton();
    void nothingStartsWhileBusy();
    void scanLooksUpAndRemovesThePhoto();
    void failedScan_data();
    void failedScan();
    void manualSaveSendsTheDraftAsTyped();
    void uploadsTheCoverFirst();
    void failedUploadCreatesNoBook();
    void cameraCoverGoesOnceUploaded();
    void refusedCover_data();
    void refusedCover();
    void saveOutlivesTheSheet();
    void canSave_data();
    void canSave();
    void coverChoice();
    void cameraPhotosAreRemoved();
    void previewFollowsTheLastChange();
};

void TestAddBookModel::modes()
{
    QCOMPARE(AddBookModel::rawValue(AddBookModel::Mode::ISBN), u"ISBN 查询"_s);
    QCOMPARE(AddBookModel::rawValue(AddBookModel::Mode::Manual), u"手动录入"_s);
    QCOMPARE(AddBookModel::modeFromRawValue(u"手动录入"_s), AddBookModel::Mode::Manual);
    // The match is case sensitive: the lower-case spelling of an existing raw value gives no mode.
    QCOMPARE(AddBookModel::modeFromRawValue(u"isbn 查询"_s), std::nullopt);
}

// Follows one book through both steps: the lookup asks Douban and stores the answer with POST
// /api/book, then the add sends the stored id to /api/userBook, reloads the list and asks the
// sheet to close.
void TestAddBookModel::lookupShowsTheCardAndAddPutsItOnTheShelf()
{
    Sheet s;
    // Hyphens and the space are dropped before the lookup: what remains is 9787536692930, thirteen
    // digits, as the log shows below.
    s.model->setISBN(u"978-7-5366 9293-0"_s);
    QVERIFY(s.model->canLookup());
    TestSupport::await(s.model->lookup());
    QCOMPARE(*s.h.log, QStringList{u"douban.lookupBook(9787536692930)"_s});
    QVERIFY(s.model->lookupResult());
    // A copy, so the id is still at hand for the checks after the add, whatever the model does
    // with its card by then.
    const BookDetail shown = *s.model->lookupResult();
    QCOMPARE(shown.title, u"三体"_s);
    QVERIFY(!shown.id.isEmpty());
    QVERIFY(!shown.owned);
    QVERIFY(!s.model->isWorking());
    QVERIFY(!s.model->errorMessage());
    // Stored, not on the shelf; the list is not reloaded by a lookup.
    QCOMPARE(s.h.requests("POST", u"/api/book"_s), 1);
    QVERIFY(!s.h.backend.shelfEntry(kReader, shown.id));
    QCOMPARE(s.h.requests("GET", u"/api/book"_s), 0);

    // Attached after the lookup, so the single signal counted below comes from the add.
    QSignalSpy dismissed(s.model.get(), &AddBookModel::dismissRequested);
    QVERIFY(s.model->canAddLookupResult());
    TestSupport::await(s.model->addShownResult());
    QCOMPARE(bodyOf(s.h.lastRequest("POST", u"/api/userBook"_s)).value("bookId"_L1).toString(), shown.id);
    QVERIFY(s.h.backend.shelfEntry(kReader, shown.id));
    // The first list request of the test: the count was zero after the lookup, so the reload
    // belongs to the add.
    QCOMPARE(s.h.requests("GET", u"/api/book"_s), 1);
    QCOMPARE(s.h.state->books().size(), 1);
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(!s.model->isWorking());
}

void TestAddBookModel::lengthCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("eleven digits") << u"97875366929"_s;
    // Thirteen characters, so a check that counted characters or accepted every Unicode numeral
    // would let it through.
    QTest::newRow("Han numerals do not count") << u"九七八七五三六六九二九三〇"_s;
}

void TestAddBookModel::lengthCheck()
{
    QFETCH(QString, typed);
    Sheet s;
    // A valid lookup comes first, so there is a card that the refused input could wrongly clear.
    s.model->setISBN(u"9787536692930"_s);
    TestSupport::await(s.model->lookup());
    QVERIFY(s.model->lookupResult());
    s.model->setISBN(typed);
    TestSupport::await(s.model->lookup());
    QCOMPARE(s.model->errorMessage(), u"请输入有效的 10 位或 13 位 ISBN"_s);
    QVERIFY(s.model->lookupResult()); // the earlier card stays
    // Still the one lookup from the setup: input of the wrong length is turned down before Douban
    // is asked.
    QCOMPARE(s.lookups(), 1);
    QCOMPARE(s.model->isbn(), typed);
}

void TestAddBookModel::failedLookupClearsTheCard()
{
    Sheet s;
    s.model->setISBN(u"9787536692930"_s);
    TestSupport::await(s.model->lookup());
    // Queued after the first lookup has succeeded, so it is the second lookup that takes the
    // failure, with a card already on show.
    s.h.douban->readFailures.append(std::make_exception_ptr(APIClientError::server(u"豆瓣没有这本书"_s)));
    TestSupport::await(s.model->lookup());
    QVERIFY(!s.model->lookupResult());
    QCOMPARE(s.model->errorMessage(), u"豆瓣没有这本书"_s);
    // The same message reaches two places, the sheet's own error line and the app's banner.
    QCOMPARE(s.h.bannerText(), u"豆瓣没有这本书"_s);
    QVERIFY(!s.model->isWorking());
    // The number stays in the field after a failure, so the reader can try again without typing it
    // anew.
    QCOMPARE(s.model->isbn(), u"9787536692930"_s);
}

void TestAddBookModel::failedAddKeepsTheCard()
{
    Sheet s;
    s.model->setISBN(u"9787536692930"_s);
    TestSupport::await(s.model->lookup());
    QSignalSpy dismissed(s.model.get(), &AddBookModel::dismissRequested);
    // Both spies start after the successful lookup, so they count what the failed add alone
    // causes.
    QSignalSpy banner(s.h.state.get(), &AppState::activeErrorMessageChanged);
    // Arms one failure for the next matching request. Only the shelf request is hit; the book
    // itself was already stored by the lookup.
    s.h.backend.failNext("POST", u"/api/userBook"_s, 500, u"书架已满"_s);
    TestSupport::await(s.model->addShownResult());
    QCOMPARE(s.model->errorMessage(), u"书架已满"_s);
    QVERIFY(s.model->lookupResult());
    QVERIFY(!s.model->isWorking());
    QCOMPARE(dismissed.size(), 0);
    QCOMPARE(s.h.bannerText(), u"书架已满"_s);
    // One change of the banner: the failure is reported once, although the sheet shows the message
    // as well.
    QCOMPARE(banner.size(), 1);
    // A failed add leaves the shelf as it was, so the list is not fetched again.
    QCOMPARE(s.h.requests("GET", u"/api/book"_s), 0);
}

void TestAddBookModel::resultButton_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("new") << u"book-1"_s << false << true;
    QTest::newRow("owned") << u"book-1"_s << true << false;
    // Not owned and yet disabled, so the missing id alone decides this row: the add request would
    // have nothing to send as bookId.
    QTest::newRow("no id") << QString() << false << false;
}

void TestAddBookModel::resultButton()
{
    QFETCH(QString, id);
    QFETCH(bool, owned);
    QFETCH(bool, enabled);
    Sheet s;
    s.h.douban->book.owned = owned;
    s.model->setISBN(u"9787536692930"_s);
    // This first lookup gets the backend's ordinary answer and supplies the title for the forged
    // one; the second lookup below receives the forged one.
    TestSupport::await(s.model->lookup());
    // The backend's id and flag replace Douban's; force the case under test through
    // what the backend answers.
    BookDetail answer = *s.model->lookupResult();
    answer.id = id;
    answer.owned = owned;
    const QJsonObject data{{u"id"_s, id}, {u"title"_s, answer.title}, {u"owned"_s, owned}};
    // Replaces the reply to the next POST /api/book with an envelope of code 200 and the row's id
    // and flag under data, the shape a successful store has.
    s.h.backend.interceptNext("POST", u"/api/book"_s,
                              FakeResponse::json(QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"data"_s, data}})
                                                     .toJson(QJsonDocument::Compact)));
    TestSupport::await(s.model->lookup());
    // Checked before the button, so the result below is known to rest on the forced id.
    QCOMPARE(s.model->lookupResult()->id, id);
    QCOMPARE(s.model->canAddLookupResult(), enabled);
}

// Fault: a second Return while a lookup ran started another lookup, and the slower
// first answer could replace the newer card. Now nothing starts while the sheet is
// busy (lookup, scan or add), and a photo handed over meanwhile is refused.
void TestAddBookModel::nothingStartsWhileBusy()
{
    Sheet s;
    // Holds back the request that stores the book for 400 ms, so the first lookup is still running
    // while the second lookup and the scan are tried.
    s.h.backend.delayNext("POST", u"/api/book"_s, 400);
    s.model->setISBN(u"9787536692930"_s);
    // Starts the lookup without waiting for it. The next line finds the model already working, so
    // the busy state is set before the call returns.
    AddBookModel::start(s.model, &AddBookModel::lookup);
    QVERIFY(s.model->isWorking());
    QVERIFY(!s.model->canLookup());
    // Ten digits, a valid length: if the next lookup does nothing, the busy state is the reason
    // and not the length check.
    s.model->setISBN(u"0306406152"_s); // the field stays editable
    TestSupport::await(s.model->lookup());
    // A readable barcode of a different book, so a scan that did start would leave a second number
    // in the log.
    const QString photo = s.photo(BarcodeImages::code(ZXing::BarcodeFormat::EAN13, u"9780306406157"_s, 400, 160));
    TestSupport::await(s.model->scanISBN(photo));
    // The refused photo is deleted all the same: handing a private photo to scanISBN gives up its
    // ownership, even when no scan follows.
    QVERIFY(!QFile::exists(photo));
    QVERIFY(!s.model->isScanningISBN());
    QTRY_VERIFY(!s.model->isWorking());
    // The complete log is compared, so one extra lookup of either number fails here.
    QCOMPARE(*s.h.log, QStringList{u"douban.lookupBook(9787536692930)"_s});
    QCOMPARE(s.model->lookupResult()->isbn, u"9787536692930"_s);
    // The refusals are silent; neither the second lookup nor the scan leaves an error behind.
    QVERIFY(!s.model->errorMessage());
}

void TestAddBookModel::scanLooksUpAndRemovesThePhoto()
{
    Sheet s;
    // Text that differs from the barcode, so the later check shows that the scan replaced the
    // field's content.
    s.model->setISBN(u"123"_s);
    const QString photo = s.photo(BarcodeImages::code(ZXing::BarcodeFormat::EAN13, u"9787536692930"_s, 400, 160));
    QVERIFY(QFile::exists(photo));
    s.model->setErrorMessage(u"旧的错误"_s);
    // The task is held instead of awaited, which allows a look at the state between start and end:
    // the scanning flag is already set and the old error already gone when the call returns.
    QCoro::Task<> scanning = s.model->scanISBN(photo);
    QVERIFY(s.model->isScanningISBN());
    QVERIFY(!s.model->errorMessage());
    // A QCoro task can be moved but not copied, hence the std::move.
    TestSupport::await(std::move(scanning));
    QCOMPARE(s.model->isbn(), u"9787536692930"_s);
    QCOMPARE(s.h.log->filter(u"douban.lookupBook"_s), QStringList{u"douban.lookupBook(9787536692930)"_s});
    QVERIFY(s.model->lookupResult());
    QVERIFY(!QFile::exists(photo));
}

void TestAddBookModel::failedScan_data()
{
    QTest::addColumn<bool>("blank");
    QTest::newRow("no barcode") << true;
    QTest::newRow("unreadable file") << false;
}

void TestAddBookModel::failedScan()
{
    QFETCH(bool, blank);
    Sheet s;
    s.model->setISBN(u"9787536692930"_s);
    // Puts a card on show first; the checks below need it to see that a failed scan clears it.
    TestSupport::await(s.model->lookup());
    QImage white(300, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    // A picked file is never removed; a photo of the folder is, once read.
    const QString path = blank ? s.photo(white) : s.pickedFile(u"scan.png"_s, "no picture");
    TestSupport::await(s.model->scanISBN(path));
    // Unlike an ISBN of the wrong length, a failed scan takes the earlier card away, while the
    // typed number stays.
    QVERIFY(!s.model->lookupResult());
    QVERIFY(!s.model->isScanningISBN());
    QCOMPARE(s.model->isbn(), u"9787536692930"_s);
    if (blank) {
        QCOMPARE(s.model->errorMessage(), u"未识别到有效的 ISBN 条码，请让条码清晰、完整地出现在画面中后重试"_s);
        QVERIFY(!QFile::exists(path));
    } else {
        // A file that can't be read is reported by name, which sets it apart from a picture that
        // was read but held no barcode.
        QVERIFY(s.model->errorMessage()->contains(u"scan.png"_s));
        QVERIFY(QFile::exists(path));
    }
    // The count is that of the setup lookup: without a number from the picture Douban is not
    // asked, and the number still in the field is not looked up in its place.
    QCOMPARE(s.lookups(), 1);
}

void TestAddBookModel::manualSaveSendsTheDraftAsTyped()
{
    Sheet s;
    s.model->setMode(AddBookModel::Mode::Manual);
    s.model->setDraft(typedDraft());
    s.model->setCoverURL(u" https://img.example.test/c.jpg "_s);
    QSignalSpy dismissed(s.model.get(), &AddBookModel::dismissRequested);
    TestSupport::await(s.model->create());
    const QJsonObject body = bodyOf(s.h.lastRequest("POST", u"/api/book"_s));
    // Built anew and not taken from the model, so a change the model made to its draft would show
    // in the comparison.
    const BookDraft d = typedDraft();
    // Several values travel under two keys: published also as pubdate, pages as page, summary as
    // gist, and the cover as img. The whole object is compared, so an extra key fails just as a
    // missing one does.
    const QJsonObject expected{
        {u"title"_s, d.title}, {u"author"_s, d.author}, {u"isbn"_s, d.isbn}, {u"publisher"_s, d.publisher},
        {u"pubdate"_s, d.published}, {u"published"_s, d.published}, {u"page"_s, d.pages}, {u"pages"_s, d.pages},
        {u"price"_s, d.price}, {u"binding"_s, d.binding}, {u"edition"_s, d.edition}, {u"format"_s, d.format},
        {u"gist"_s, d.summary}, {u"summary"_s, d.summary},
        {u"img"_s, u" https://img.example.test/c.jpg "_s}, {u"cover"_s, u" https://img.example.test/c.jpg "_s}};
    QCOMPARE(body, expected);
    // A typed link goes into the book as it is; nothing is uploaded for it.
    QCOMPARE(s.h.requests("POST", u"/api/files"_s), 0);
    QCOMPARE(s.h.requests("GET", u"/api/book"_s), 1);
    QCOMPARE(s.h.state->books().size(), 1);
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(!s.model->isWorking());
}

void TestAddBookModel::uploadsTheCoverFirst()
{
    Sheet s;
    s.model->setDraft(typedDraft());
    const QString picked = s.pickedFile(u"封面.png"_s);
    s.model->selectUploadedCover(picked, AddBookModel::CoverOrigin::Local);
    TestSupport::await(s.model->create());
    // The recorded requests become texts such as "POST /api/files", so their positions in the list
    // give the order in which the server saw them.
    const QList<RecordedRequest> all = s.h.backend.server().requests();
    QStringList order;
    for (const RecordedRequest &r : all)
        order.append(QString::fromLatin1(r.method) + u' ' + r.path);
    QCOMPARE(order.indexOf(u"POST /api/files"_s) < order.indexOf(u"POST /api/book"_s), true);
    QCOMPARE(s.h.backend.uploads().size(), 1);
    const QString uploadedPath = s.h.backend.uploads().first().path;
    QCOMPARE(bodyOf(s.h.lastRequest("POST", u"/api/book"_s)).value("cover"_L1).toString(), uploadedPath);
    // The model writes the server's path back into its draft, so the draft agrees with what was
    // sent.
    QCOMPARE(s.model->draft().cover, uploadedPath);
    QVERIFY(QFile::exists(picked)); // the reader's file stays
}

void TestAddBookModel::failedUploadCreatesNoBook()
{
    Sheet s;
    s.model->setDraft(typedDraft());
    const QString picked = s.pickedFile(u"cover.png"_s);
    s.model->selectUploadedCover(picked, AddBookModel::CoverOrigin::Local);
    QSignalSpy banner(s.h.state.get(), &AppState::activeErrorMessageChanged);
    QSignalSpy dismissed(s.model.get(), &AddBookModel::dismissRequested);
    // The failure sits on the upload, the step before the creation, so the save has to stop there.
    s.h.backend.failNext("POST", u"/api/files"_s, 500, u"存储空间不足"_s);
    TestSupport::await(s.model->create());
    QCOMPARE(s.model->errorMessage(), u"存储空间不足"_s);
    QCOMPARE(s.h.bannerText(), u"存储空间不足"_s);
    QCOMPARE(banner.size(), 1); // once, not once by the client and again by the sheet
    QCOMPARE(s.h.requests("POST", u"/api/book"_s), 0);
    QCOMPARE(dismissed.size(), 0);
    // Draft and chosen file both survive the failure, so the reader can press save again without
    // entering anything twice.
    QCOMPARE(s.model->draft().title, typedDraft().title);
    QCOMPARE(s.model->selectedCoverPath(), picked);
    QVERIFY(QFile::exists(picked));
    QVERIFY(!s.model->isWorking());
}

// After the upload of a camera photo the copy is removed; when the creation then
// fails, a second save sends the uploaded path without uploading again.
void TestAddBookModel::cameraCoverGoesOnceUploaded()
{
    Sheet s;
    s.model->setDraft(typedDraft());
    QImage image(20, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString photo = s.photo(image);
    s.model->selectUploadedCover(photo, AddBookModel::CoverOrigin::Camera);
    // Here the creation fails and not the upload, which leaves the save half done: the picture is
    // on the server, the book is not.
    s.h.backend.failNext("POST", u"/api/book"_s, 500, u"暂时无法保存"_s);
    TestSupport::await(s.model->create());
    QCOMPARE(s.model->errorMessage(), u"暂时无法保存"_s);
    QVERIFY(!QFile::exists(photo));
    // With the file gone, the choice must go too, or the next save would try to upload a path that
    // no longer exists. The uploaded path takes its place as the cover link.
    QVERIFY(!s.model->selectedCoverPath());
    const QString uploadedPath = s.h.backend.uploads().first().path;
    QCOMPARE(s.model->coverURL(), uploadedPath);

    // The armed failure was used up by the first attempt, so this creation goes through.
    TestSupport::await(s.model->create());
    QCOMPARE(s.h.backend.uploads().size(), 1);
    QCOMPARE(bodyOf(s.h.lastRequest("POST", u"/api/book"_s)).value("cover"_L1).toString(), uploadedPath);
    QCOMPARE(s.h.state->books().size(), 1);
}

void TestAddBookModel::refusedCover_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("over the cap") << u"large"_s;
    QTest::newRow("gone") << u"gone"_s;
}

void TestAddBookModel::refusedCover()
{
    QFETCH(QString, kind);
    Sheet s;
    s.model->setDraft(typedDraft());
    // The kind becomes part of the file name, so the error can be checked for "cover-pipe" or
    // "cover-large". The "gone" row has no branch below: nothing is created at its path.
    QString path = s.files.filePath(u"cover-"_s + kind);
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"pipe"_s) {
        // Opening a pipe for reading blocks until a writer appears, and none does here, so a model
        // that simply opened it would hang the save.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"large"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte above the limit, the smallest size that must be refused.
        QVERIFY(file.resize(ImageLoader::kMaxBytes + 1)); // sparse: nothing is written
    }
    s.model->selectUploadedCover(path, AddBookModel::CoverOrigin::Local);
    TestSupport::await(s.model->create());
    QVERIFY(s.model->errorMessage());
    QVERIFY2(s.model->errorMessage()->contains(u"cover-"_s + kind), qPrintable(*s.model->errorMessage()));
    // Neither request is sent: a cover that can't be used stops the save before the upload, and no
    // book is stored without it.
    QCOMPARE(s.h.requests("POST", u"/api/files"_s), 0);
    QCOMPARE(s.h.requests("POST", u"/api/book"_s), 0);
    QVERIFY(!s.model->isWorking());
}

// The save runs on after the sheet let its model go: the book is created, the list
// reloaded, and the model goes when the save ends.
void TestAddBookModel::saveOutlivesTheSheet()
{
    Sheet s;
    s.model->setDraft(typedDraft());
    s.h.backend.delayNext("POST", u"/api/book"_s, 200);
    // A QPointer does not own the model and turns null when the model is destroyed, so it tells
    // when the last shared reference has gone.
    QPointer<AddBookModel> watched = s.model.get();
    AddBookModel::start(s.model, &AddBookModel::create);
    // Drops the test's own reference. The model surviving the next line shows that the running
    // save holds another.
    s.model.reset();
    QVERIFY(watched);
    // Spins the event loop, which the save needs to go on, until the model is destroyed; the
    // checks after it therefore see a finished save.
    QTRY_VERIFY(!watched);
    QCOMPARE(s.h.requests("POST", u"/api/book"_s), 1);
    QCOMPARE(s.h.requests("GET", u"/api/book"_s), 1);
    QCOMPARE(s.h.state->books().size(), 1);
}

void TestAddBookModel::canSave_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("isbn");
    QTest::addColumn<bool>("can");
    // "x" will do as an ISBN: a manual entry needs a non-blank value and is not held to the
    // lookup's length rule.
    QTest::newRow("both") << u"书"_s << u"x"_s << true;
    // Made of a space, an ideographic space and a line break, so blankness has to cover Unicode
    // white space and not just the ASCII space.
    QTest::newRow("blank title") << u" \u3000\n"_s << u"978"_s << false;
    QTest::newRow("blank ISBN") << u"书"_s << u"  "_s << false;
}

void TestAddBookModel::canSave()
{
    QFETCH(QString, title);
    QFETCH(QString, isbn);
    QFETCH(bool, can);
    // Neither state nor photo folder is given: whether the draft can be saved is decided from the
    // draft alone.
    AddBookModel model(nullptr, nullptr);
    BookDraft draft;
    draft.title = title;
    draft.isbn = isbn;
    model.setDraft(draft);
    QCOMPARE(model.canSaveManualBook(), can);
}

void TestAddBookModel::coverChoice()
{
    Sheet s;
    AddBookModel &m = *s.model;
    m.setCoverURL(u"https://img.example.test/a.jpg"_s);
    m.setErrorMessage(u"旧错误"_s);
    // No file exists at this path and the choice still stands, so choosing does not check the
    // file; that happens on saving.
    m.selectUploadedCover(u"/picked/a.png"_s, AddBookModel::CoverOrigin::Local);
    QCOMPARE(m.selectedCoverPath(), u"/picked/a.png"_s);
    QCOMPARE(m.selectedCoverOrigin(), AddBookModel::CoverOrigin::Local);
    // File and link exclude each other: choosing a file empties the link, and it clears the old
    // error as well.
    QCOMPARE(m.coverURL(), QString());
    QVERIFY(!m.errorMessage());
    // Blanks keep the file; the first non-blank character drops it.
    m.setCoverURL(u"  "_s);
    QCOMPARE(m.selectedCoverPath(), u"/picked/a.png"_s);
    m.setCoverURL(u"  h"_s);
    QVERIFY(!m.selectedCoverPath());
    QVERIFY(!m.selectedCoverOrigin());
    m.selectUploadedCover(u"/picked/b.png"_s, AddBookModel::CoverOrigin::Camera);
    m.setErrorMessage(u"保留"_s);
    m.removeCover();
    QVERIFY(!m.selectedCoverPath());
    QVERIFY(!m.selectedCoverOrigin());
    QCOMPARE(m.coverURL(), QString());
    QCOMPARE(m.previewCoverURL(), QString());
    // Removing the cover leaves the error alone, whereas choosing one clears it.
    QCOMPARE(m.errorMessage(), u"保留"_s);
}

void TestAddBookModel::cameraPhotosAreRemoved()
{
    Sheet s;
    QImage image(20, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Four saves of the same image must give four separate files, because each photo is deleted at
    // a different step while later ones are still needed.
    const QString first = s.photo(image);
    const QString second = s.photo(image);
    const QString third = s.photo(image);
    const QString fourth = s.photo(image);
    AddBookModel &m = *s.model;
    m.selectUploadedCover(first, AddBookModel::CoverOrigin::Camera);
    m.selectUploadedCover(second, AddBookModel::CoverOrigin::Camera); // replaced
    QVERIFY(!QFile::exists(first));
    m.removeCover(); // removed
    QVERIFY(!QFile::exists(second));
    m.selectUploadedCover(third, AddBookModel::CoverOrigin::Camera);
    m.setCoverURL(u"https://img.example.test/x.jpg"_s); // a link replaces it
    QVERIFY(!QFile::exists(third));
    m.selectUploadedCover(fourth, AddBookModel::CoverOrigin::Camera);
    const QString picked = s.pickedFile(u"mine.png"_s);
    s.model->selectUploadedCover(picked, AddBookModel::CoverOrigin::Local);
    QVERIFY(!QFile::exists(fourth));
    s.model->selectUploadedCover(s.photo(image), AddBookModel::CoverOrigin::Camera);
    // Copied out beforehand, as the model can't be asked once it has been reset.
    const QString held = *s.model->selectedCoverPath();
    // The last reference goes here, so the destructor runs at once and has to delete the photo
    // still held.
    s.model.reset(); // the sheet closes
    QVERIFY(!QFile::exists(held));
    QVERIFY(QFile::exists(picked));
}

void TestAddBookModel::previewFollowsTheLastChange()
{
    Sheet s;
    AddBookModel &m = *s.model;
    // Short enough for a test, yet longer than the 10 ms between the changes below, so each change
    // arrives before the pause of the previous one is over.
    m.setPreviewDelay(std::chrono::milliseconds(80));
    QSignalSpy changes(&m, &AddBookModel::changed);
    for (const QString &typed : {u"h"_s, u"ht"_s, u"htt"_s, u"http"_s, u" http://a/b.jpg\n"_s}) {
        m.setCoverURL(typed);
        QTest::qWait(10);
    }
    // About 10 ms after the last change, well within the 80 ms pause, so none of the partial links
    // has reached the preview. When the preview does follow, the link has lost its outer white
    // space.
    QCOMPARE(m.previewCoverURL(), QString());
    QTRY_COMPARE(m.previewCoverURL(), u"http://a/b.jpg"_s);
    // Longer than the pause, so a timer left over from an earlier change would have fired by now
    // and replaced the link.
    QTest::qWait(150);
    QCOMPARE(m.previewCoverURL(), u"http://a/b.jpg"_s);
    // The default is checked as a constant, which spares the test a wait of 700 ms.
    QCOMPARE(AddBookModel::kPreviewDelay, std::chrono::milliseconds(700));
}

// Q_OBJECT stands in a .cpp here, so the moc output has to be included at the end, after the class
// it belongs to.
QTEST_MAIN(TestAddBookModel)
#include "tst_addbookmodel.moc"
