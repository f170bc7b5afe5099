/*
 * Holds the state of the add-book sheet and runs its lookups, scans and saves as coroutines.
 * Setters store a value and emit changed(), from which a view redraws itself. An operation raises
 * its busy flag, awaits the backend through capture(), which turns exceptions into outcomes, and
 * then writes a result or an error line before lowering the flag. After an await, a QPointer to
 * the model is tested before members are touched again. The chosen cover file, the cover link and
 * the delayed preview are kept in step by the cover methods at the end.
 */
#include "books/AddBookModel.h"

#include "books/CoverPhotoFolder.h"
#include "books/ISBNBarcodeScanner.h"
#include "core/Async.h"
#include "douban/IsbnText.h"
#include "state/AppState.h"
#include "ui/ImageLoader.h"
#include "ui/ImageRequestResolver.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The shared pointer sits in this coroutine's frame, so the model lives until the operation is
// done. The outcome is dropped because the operations put their failures into the error line
// themselves; capture() keeps an exception from escaping here.
QCoro::Task<> keepAlive(std::shared_ptr<AddBookModel> model, QCoro::Task<> operation)
{
    const TaskOutcome<> outcome = co_await capture(std::move(operation));
    Q_UNUSED(outcome)
    Q_UNUSED(model)
}

// A chosen cover is read whole by the upload: only a regular file within the image
// loader's cap is sent (a pipe or a device would block, a huge file would fill memory).
std::optional<QString> coverFileProblem(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (!info.exists())
        return u"找不到所选的封面文件“%1”"_s.arg(info.fileName());
    if (!info.isFile())
        return u"所选的封面“%1”不是普通文件，无法上传"_s.arg(info.fileName());
    // A file of exactly the cap still passes.
    if (info.size() > ImageLoader::kMaxBytes)
        return u"所选的封面“%1”超过 %2 MB，无法上传"_s.arg(info.fileName()).arg(ImageLoader::kMaxBytes / (1024 * 1024));
    return std::nullopt;
}

} // namespace

// The text is both the tab's label and the key modeFromRawValue() compares against, so a change
// here changes both.
QString AddBookModel::rawValue(Mode mode)
{
    return mode == Mode::ISBN ? u"ISBN 查询"_s : u"手动录入"_s;
}

std::optional<AddBookModel::Mode> AddBookModel::modeFromRawValue(const QString &raw)
{
    for (const Mode mode : {Mode::ISBN, Mode::Manual}) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

AddBookModel::AddBookModel(AppState *state, const CoverPhotoFolder *photos, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_photos(photos)
{
    // Single shot, and every start() begins the wait anew, so only the last change of a burst is
    // previewed. With 700 ms, changes at 0 and 500 ms give one preview at 1200 ms.
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(kPreviewDelay);
    connect(&m_previewTimer, &QTimer::timeout, this, [this] {
        const QString trimmed = m_draft.cover.trimmed();
        if (trimmed != m_previewCoverURL) {
            m_previewCoverURL = trimmed;
            notify();
        }
    });
}

AddBookModel::~AddBookModel()
{
    // Needs the photo folder to outlive the model, which holds it by plain pointer. While an
    // operation runs under start() this does not happen yet, so a photo being uploaded stays on
    // disk.
    dropCameraPhoto();
}

void AddBookModel::start(const std::shared_ptr<AddBookModel> &model,
                         const std::function<QCoro::Task<>(AddBookModel &)> &operation)
{
    // A QCoro task runs at once up to its first suspension, and it goes on when the returned task
    // is dropped, so nothing has to hold or await it here.
    keepAlive(model, operation(*model));
}

// ---- view state ---------------------------------------------------------------------------

void AddBookModel::setMode(Mode mode)
{
    // An unchanged value emits nothing, so a listener that writes back what it was just shown
    // causes no further round of changed().
    if (m_mode == mode)
        return;
    m_mode = mode;
    notify();
}

void AddBookModel::setISBN(const QString &isbn)
{
    if (m_isbn == isbn)
        return;
    m_isbn = isbn;
    notify();
}

QString AddBookModel::normalizedISBN() const
{
    return IsbnText::keptCharacters(m_isbn);
}

void AddBookModel::setDraft(const BookDraft &draft)
{
    // The cover of the incoming draft is ignored: a form holding an older copy cannot undo a link
    // or an uploaded path set meanwhile.
    const QString cover = m_draft.cover;
    m_draft = draft;
    m_draft.cover = cover;
    notify();
}

void AddBookModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    notify();
}

void AddBookModel::setShowsMoreFields(bool shows)
{
    if (m_showsMoreFields == shows)
        return;
    m_showsMoreFields = shows;
    notify();
}

void AddBookModel::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    notify();
}

void AddBookModel::setScanning(bool scanning)
{
    if (m_isScanningISBN == scanning)
        return;
    m_isScanningISBN = scanning;
    notify();
}

void AddBookModel::setLookupResult(std::optional<BookDetail> result)
{
    m_lookupResult = std::move(result);
    notify();
}

bool AddBookModel::canLookup() const
{
    // Only asks for some kept character; the length is checked in lookup(), which can then tell
    // the reader what is wrong.
    return !isBusy() && !normalizedISBN().isEmpty();
}

bool AddBookModel::canSaveManualBook() const
{
    return !m_isWorking && !m_draft.title.trimmed().isEmpty() && !m_draft.isbn.trimmed().isEmpty();
}

bool AddBookModel::canAddLookupResult() const
{
    return m_lookupResult && !m_lookupResult->owned && !m_lookupResult->id.isEmpty() && !m_isWorking;
}

// ---- ISBN mode ----------------------------------------------------------------------------

QCoro::Task<> AddBookModel::lookup()
{
    if (isBusy())
        co_return;
    const QString isbn = normalizedISBN();
    // Only the length is tested here, not the check digit. A refusal leaves the card already shown
    // in place.
    if (isbn.size() != 10 && isbn.size() != 13) {
        setErrorMessage(u"请输入有效的 10 位或 13 位 ISBN"_s);
        co_return;
    }
    const QPointer<AppState> state = m_state;
    if (!state)
        co_return;
    // Lives in the coroutine frame, not in the model, so it can still be asked after the await
    // whether `this` exists.
    const QPointer<AddBookModel> self(this);
    setWorking(true);
    setErrorMessage(std::nullopt);
    TaskOutcome<BookDetail> found = co_await capture(state->lookupDoubanBook(isbn, false, false));
    if (!self)
        co_return;
    if (found.failed()) {
        // A failed lookup also clears the earlier card, so the error never stands beside a book
        // from another ISBN.
        setLookupResult(std::nullopt);
        setErrorMessage(::errorMessage(found.error()));
    } else {
        setLookupResult(found.take());
    }
    setWorking(false);
}

QCoro::Task<> AddBookModel::scanISBN(QString photoPath)
{
    // Copied into the frame because the photo is removed before `self` is tested, when reading a
    // member might touch a destroyed model. The path is taken by value for the same reason: it
    // must outlast the caller's string.
    const CoverPhotoFolder *photos = m_photos;
    if (isBusy()) {
        // A refused scan removes its photo too; nothing else would refer to it afterwards.
        photos->remove(photoPath);
        co_return;
    }
    const QPointer<AddBookModel> self(this);
    setScanning(true);
    setErrorMessage(std::nullopt);
    setLookupResult(std::nullopt);
    TaskOutcome<QString> scanned = co_await capture(ISBNBarcodeScanner::scan(photoPath));
    // The photo has served once it was read, whether or not the sheet is still there.
    photos->remove(photoPath);
    if (!self)
        co_return;
    // Must come before lookup(), which returns at once while the model is busy, and scanning
    // counts as busy.
    setScanning(false);
    if (scanned.failed()) {
        setErrorMessage(::errorMessage(scanned.error()));
        co_return;
    }
    setISBN(scanned.take());
    co_await lookup();
}

QCoro::Task<> AddBookModel::addShownResult()
{
    if (!m_lookupResult)
        co_return;
    // The book is passed as a copy, so the operation keeps its own even if the shown result is
    // replaced while it waits.
    QCoro::Task<> adding = addLookupResult(*m_lookupResult);
    co_await std::move(adding);
}

QCoro::Task<> AddBookModel::addLookupResult(BookDetail book)
{
    if (m_isWorking)
        co_return;
    const QPointer<AddBookModel> self(this);
    const QPointer<AppState> state = m_state;
    setWorking(true);
    // Built inside the try block but needed after it: the optional lets makeClient()'s AppError be
    // caught here while the client stays alive across the await.
    std::optional<APIClient> client;
    try {
        if (!state)
            throw CancelledError();
        client.emplace(state->makeClient(true));
    } catch (const AppError &error) {
        setErrorMessage(error.message());
        setWorking(false);
        co_return;
    }
    const TaskOutcome<> added = co_await capture(client->addToShelf(book.id));
    if (!self)
        co_return;
    if (added.failed()) {
        setErrorMessage(::errorMessage(added.error()));
        setWorking(false);
        co_return;
    }
    if (state)
        co_await state->loadBooks();
    if (!self)
        co_return;
    // Sent while the working flag is still up, so whatever runs on this signal cannot start a
    // second add. A listener that closes the sheet must therefore not refuse because of
    // isWorking().
    Q_EMIT dismissRequested();
    setWorking(false);
}

// ---- manual mode --------------------------------------------------------------------------

QCoro::Task<> AddBookModel::create()
{
    if (m_isWorking)
        co_return;
    const QPointer<AddBookModel> self(this);
    const QPointer<AppState> state = m_state;
    setWorking(true);
    setErrorMessage(std::nullopt);
    // Ends the save with a message and frees the form for another try. It uses `this`, so after an
    // await it may be called only once `self` has been tested.
    const auto fail = [this](const QString &text) {
        setErrorMessage(text);
        setWorking(false);
    };

    std::optional<APIClient> client;
    try {
        if (!state)
            throw CancelledError();
        client.emplace(state->makeClient(true));
    } catch (const AppError &error) {
        fail(error.message());
        co_return;
    }

    // The file chosen when the save starts is the one uploaded.
    const std::optional<CoverOrigin> origin = m_selectedCoverOrigin;
    if (const std::optional<QString> coverPath = m_selectedCoverPath) {
        // Checked before the upload, so an unusable file costs no request and the reader gets a
        // message naming it.
        if (const std::optional<QString> problem = coverFileProblem(*coverPath)) {
            fail(*problem);
            co_return;
        }
        TaskOutcome<UploadedFile> uploaded = co_await capture(client->uploadCover(*coverPath));
        if (!self)
            co_return;
        // The client has shown a failure in the banner already.
        if (uploaded.failed()) {
            fail(::errorMessage(uploaded.error()));
            co_return;
        }
        // Written directly and not through setCoverURL(), which would drop the chosen file along
        // with the link. The preview timer has to be started by hand for that reason.
        m_draft.cover = uploaded.take().path;
        m_previewTimer.start();
        // A camera photo has served once uploaded: the copy goes, and the uploaded
        // path (now the link) is what a second try sends. A file the reader picked
        // stays chosen and is uploaded again.
        if (origin == CoverOrigin::Camera && m_selectedCoverPath == coverPath) {
            m_photos->remove(*coverPath);
            m_selectedCoverPath.reset();
            m_selectedCoverOrigin.reset();
        }
        notify();
    }

    // The draft is read only now, with the uploaded path in its cover.
    const TaskOutcome<> created = co_await capture(client->createBook(m_draft));
    if (!self)
        co_return;
    if (created.failed()) {
        fail(::errorMessage(created.error()));
        co_return;
    }
    if (state)
        co_await state->loadBooks();
    if (!self)
        co_return;
    Q_EMIT dismissRequested();
    setWorking(false);
}

// Deletes the file but leaves path and origin set: callers must overwrite or reset both right
// after. A file of Local origin is the reader's own and is never deleted.
void AddBookModel::dropCameraPhoto()
{
    if (m_selectedCoverPath && m_selectedCoverOrigin == CoverOrigin::Camera)
        m_photos->remove(*m_selectedCoverPath);
}

void AddBookModel::selectUploadedCover(const QString &filePath, CoverOrigin origin)
{
    // The reader chose this file (or took this photo): the preview may show it by path.
    ImageRequestResolver::allowLocalFile(filePath);
    // Choosing the same path again must not delete the file that is about to be used.
    if (m_selectedCoverPath != filePath)
        dropCameraPhoto();
    m_selectedCoverPath = filePath;
    m_selectedCoverOrigin = origin;
    // The preview follows the link, so it needs a new run only if there was a link to erase.
    const bool linkChanged = !m_draft.cover.isEmpty();
    m_draft.cover.clear();
    m_errorMessage.reset();
    if (linkChanged)
        m_previewTimer.start();
    notify();
}

void AddBookModel::setCoverURL(const QString &text)
{
    if (m_draft.cover == text)
        return;
    m_draft.cover = text;
    // Blank text only empties the link; a chosen file stays chosen.
    if (!text.trimmed().isEmpty()) {
        dropCameraPhoto();
        m_selectedCoverPath.reset();
        m_selectedCoverOrigin.reset();
    }
    m_previewTimer.start();
    notify();
}

void AddBookModel::removeCover()
{
    dropCameraPhoto();
    m_selectedCoverPath.reset();
    m_selectedCoverOrigin.reset();
    m_draft.cover.clear();
    // The preview is emptied here without the usual wait, so a pending run has nothing left to do.
    m_previewTimer.stop();
    m_previewCoverURL.clear();
    notify();
}

void AddBookModel::setPreviewDelay(std::chrono::milliseconds delay)
{
    m_previewTimer.setInterval(delay);
}
