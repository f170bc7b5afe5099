#pragma once

#include "backend/APIClient.h"
#include "backend/AuthorRecords.h"
#include "backend/BookDetail.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class CoverPhotoFolder;

// The view state of the add-book sheet and its operations, without widgets: the ISBN
// lookup (typed or read from a barcode photo), adding the found book to the shelf,
// the manual form with its cover choice, and the save.
//
// The sheet holds the model in a shared pointer and starts every operation through
// start(), which keeps the model alive until the operation ends: a save still
// creates the book and reloads the list after the sheet has closed. Each operation
// re-checks the state it works for (AppState) after every co_await.
class AddBookModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { ISBN, Manual };
    enum class CoverOrigin { Local, Camera };

    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString &raw);

    static constexpr std::chrono::milliseconds kPreviewDelay{700};

    AddBookModel(AppState *state, const CoverPhotoFolder *photos, QObject *parent = nullptr);
    // Removes the camera photos the model still holds.
    ~AddBookModel() override;

    // Runs `operation` of `model` to its end with the model kept alive meanwhile.
    static void start(const std::shared_ptr<AddBookModel> &model,
                      const std::function<QCoro::Task<>(AddBookModel &)> &operation);

    // ---- view state -----------------------------------------------------------------------

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    const QString &isbn() const { return m_isbn; }
    void setISBN(const QString &isbn);
    // The typed ISBN as it is looked up: its kept ISBN characters (IsbnText).
    QString normalizedISBN() const;

    const std::optional<BookDetail> &lookupResult() const { return m_lookupResult; }

    const BookDraft &draft() const { return m_draft; }
    // Every field but the cover (which goes through setCoverURL).
    void setDraft(const BookDraft &draft);

    bool isWorking() const { return m_isWorking; }
    bool isScanningISBN() const { return m_isScanningISBN; }
    bool isBusy() const { return m_isWorking || m_isScanningISBN; }

    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    const std::optional<QString> &selectedCoverPath() const { return m_selectedCoverPath; }
    const std::optional<CoverOrigin> &selectedCoverOrigin() const { return m_selectedCoverOrigin; }
    const QString &previewCoverURL() const { return m_previewCoverURL; }

    bool showsMoreFields() const { return m_showsMoreFields; }
    void setShowsMoreFields(bool shows);

    // The "查询" button: not busy and something typed.
    bool canLookup() const;
    // The save button: not working, title and ISBN not blank.
    bool canSaveManualBook() const;
    // The add button of the result card.
    bool canAddLookupResult() const;

    // ---- ISBN mode ----------------------------------------------------------------------------

    // Looks the typed ISBN up on Douban (stored on the backend, not on the shelf). Starts
    // nothing while the sheet is busy, so an older answer can never replace a newer card.
    QCoro::Task<> lookup();
    // Reads the ISBN from the photo, then looks it up. A photo of the private folder is
    // removed once read. Refused while the sheet is busy.
    QCoro::Task<> scanISBN(QString photoPath);
    // Puts the shown result on the shelf, reloads the list and asks to close the sheet.
    QCoro::Task<> addShownResult();
    QCoro::Task<> addLookupResult(BookDetail book);

    // ---- manual mode --------------------------------------------------------------------------

    // Uploads a chosen cover, creates the book, reloads the list and asks to close.
    QCoro::Task<> create();

    // Records a chosen cover file; the link is erased and the error line cleared. A
    // camera photo it replaces is removed.
    void selectUploadedCover(const QString &filePath, CoverOrigin origin);
    // The link field. A non-blank link drops a chosen file.
    const QString &coverURL() const { return m_draft.cover; }
    void setCoverURL(const QString &text);
    // Clears the file, the link and the preview at once.
    void removeCover();

    // The wait between the last change of the link and its preview (tests shorten it).
    void setPreviewDelay(std::chrono::milliseconds delay);

Q_SIGNALS:
    // Any value of the view state changed.
    void changed();
    // An operation ended the sheet's work: close it.
    void dismissRequested();

private:
    void setWorking(bool working);
    void setScanning(bool scanning);
    void setLookupResult(std::optional<BookDetail> result);
    void dropCameraPhoto();
    void notify() { Q_EMIT changed(); }

    QPointer<AppState> m_state;
    const CoverPhotoFolder *m_photos;

    Mode m_mode = Mode::ISBN;
    QString m_isbn;
    std::optional<BookDetail> m_lookupResult;
    BookDraft m_draft;
    bool m_isWorking = false;
    bool m_isScanningISBN = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_selectedCoverPath;
    std::optional<CoverOrigin> m_selectedCoverOrigin;
    QString m_previewCoverURL;
    bool m_showsMoreFields = false;
    QTimer m_previewTimer;
};
