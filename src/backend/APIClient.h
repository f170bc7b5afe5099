#pragma once

#include "backend/AccountRecords.h"
#include "backend/AuthorRecords.h"
#include "backend/BookDetail.h"
#include "backend/ShelfRecords.h"
#include "core/AppError.h"
#include "core/Cancellation.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

// The failures the backend client raises itself. Other parts of the program throw
// `server` with a reader-facing text of their own, or `invalidResponse`.
class APIClientError : public AppError {
public:
    enum class Kind { Server, InvalidBaseURL, InvalidResponse };

    static APIClientError server(QString text);
    static APIClientError invalidBaseURL();
    static APIClientError invalidResponse();

    Kind kind() const noexcept { return m_kind; }

private:
    APIClientError(Kind kind, QString text);
    Kind m_kind;
};

// The one client of the backend REST API. A cheap value made for one operation (see
// AppState::makeClient); copies are independent. Every operation sends its request
// through one core, reports a failure that is not a cancellation to the error
// handler, and then rethrows the failure unchanged.
//
// Backend answers depend on the "x-user-id" header, so they never come from or go
// into the shared HTTP cache.
class APIClient {
public:
    using ErrorHandler = std::function<void(const QString &)>;

    // Throws APIClientError::invalidBaseURL when `baseURL` is not an absolute address
    // with a scheme. Address and user id are used exactly as given.
    static APIClient make(const QString &baseURL, const QString &userID, QNetworkAccessManager *session,
                          ErrorHandler errorHandler = {});

    const QUrl &baseURL() const { return m_baseURL; }
    const QString &userID() const { return m_userID; }
    bool hasErrorHandler() const { return bool(m_errorHandler); }

    // The calling task's token: firing it aborts the request in flight, which then
    // ends as a cancellation that nobody reports.
    void setCancellation(CancellationToken token) { m_cancellation = std::move(token); }
    const CancellationToken &cancellation() const { return m_cancellation; }

    // How long a request waits for the server (60 s); tests shorten it.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Books, reading time and sign-in.
    QCoro::Task<QList<UserBook>> fetchBooks(std::optional<QString> keyword = std::nullopt) const;
    QCoro::Task<bool> setRead(const QString &bookID, bool isRead) const;
    QCoro::Task<void> deleteBook(const QString &bookID) const;
    QCoro::Task<qint64> updateReadingSeconds(const QString &bookID, qint64 seconds) const;
    QCoro::Task<AuthUser> loginWithDouban(const DoubanAuthProfile &profile) const;
    QCoro::Task<BookDetail> saveDoubanBook(const BookDetail &book, const QString &subjectID, bool addToShelf) const;

    // Shelf.
    QCoro::Task<ShelfSnapshot> fetchShelf() const;
    QCoro::Task<ShelfGroup> createShelfGroup(const QString &name, const QStringList &bookIDs) const;
    QCoro::Task<void> moveShelfBook(const QString &bookID, const std::optional<QString> &groupID) const;
    QCoro::Task<void> renameShelfGroup(const QString &groupID, const QString &name) const;
    QCoro::Task<void> deleteShelfGroup(const QString &groupID) const;

    // Categories, authors and subscriptions.
    QCoro::Task<QList<CategoryGroup>> fetchCategoryGroups(const QString &type) const;
    QCoro::Task<QList<CategoryGroup>> fetchShelfAuthors() const;
    QCoro::Task<QList<UserBook>> fetchCategoryBooks(const QString &type, const QString &name,
                                                    const std::optional<QString> &id) const;
    QCoro::Task<CategoryGroup> addAuthor(const AuthorReference &author) const;
    QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions() const;
    QCoro::Task<SubscribedAuthor> subscribeAuthor(const AuthorReference &author) const;
    QCoro::Task<void> unsubscribeAuthor(const QString &id) const;
    QCoro::Task<void> importAuthorSubscriptions(const QList<SubscribedAuthor> &authors,
                                                const QString &migrationID) const;

    // Book detail, ISBN lookup, manual entry and cover upload.
    QCoro::Task<BookDetail> fetchBookDetail(const QString &id) const;
    QCoro::Task<BookDetail> lookupISBN(const QString &isbn, bool fetchSeries) const;
    QCoro::Task<void> createBook(const BookDraft &draft) const;
    QCoro::Task<void> addToShelf(const QString &bookID) const;
    QCoro::Task<UploadedFile> uploadCover(const QString &filePath) const;

    // One request as the core sends it. Public for the operations' helpers only.
    struct Request {
        QString path; // percent-encoded, beginning with "/api/"
        QByteArray method;
        QList<QPair<QString, QString>> query;
        std::optional<QJsonObject> body;
        bool acceptsEmptyBody = false; // operations without a result
    };

    // What a 2xx answer's envelope held; "data" is decoded by the operation.
    struct Envelope {
        QJsonValue data; // undefined for an empty body
        std::optional<QString> message;
        std::optional<QString> msg;
        std::optional<std::variant<qint64, QString>> code;
    };

private:
    APIClient() = default;

    // Runs one request and decodes its answer; a failure goes to the error handler
    // before it is rethrown.
    template<typename T, typename Decode>
    static QCoro::Task<T> run(APIClient client, Request request, Decode decode);
    template<typename T, typename Decode>
    static QCoro::Task<T> decodeAnswer(APIClient client, Request request, Decode decode);
    static QCoro::Task<QList<UserBook>> runBookList(APIClient client, Request request);
    static QCoro::Task<QList<UserBook>> decodeBookList(APIClient client, Request request);
    static QCoro::Task<ShelfSnapshot> decodeShelf(APIClient client, Request request);
    // Awaits `task`; a failure goes to the error handler before it is rethrown.
    template<typename T>
    static QCoro::Task<T> reported(APIClient client, QCoro::Task<T> task);
    // Sends the request and returns the body of a 2xx answer; other answers throw.
    static QCoro::Task<QByteArray> performRequest(APIClient client, Request request);
    static QCoro::Task<UploadedFile> performUploadCover(APIClient client, QString filePath);
    static QCoro::Task<BookDetail> fetchBookDetailChecked(APIClient client, QString id);
    static void report(const APIClient &client, const std::exception_ptr &error);

    QUrl m_baseURL;
    QString m_userID;
    QNetworkAccessManager *m_session = nullptr;
    ErrorHandler m_errorHandler;
    CancellationToken m_cancellation;
    std::chrono::milliseconds m_timeout{};
};

// Helpers of the request core, exposed for tests.
namespace APIRequest {
// Encodes one path segment: every character outside the unreserved set is escaped,
// "/" included.
QString pathSegment(const QString &text);
// Builds "a=1&b=2" with every reserved character escaped, "+" as %2B.
QString encodeQuery(const QList<QPair<QString, QString>> &items);
// The request address: the base address's path, then `path`; the query replaces any
// query of the base address. A "." or ".." segment, or an empty one (an empty id),
// throws APIClientError::server; an invalid result throws APIClientError::invalidBaseURL.
QUrl requestURL(const QUrl &baseURL, const QString &path, const QList<QPair<QString, QString>> &query);
// Reads a 2xx answer's envelope; "data" is left for the operation to decode.
// Throws DecodingError for a body that is not such an envelope.
APIClient::Envelope decodeEnvelope(const QByteArray &body);
// The multipart body of a cover upload and its MIME type by extension.
QByteArray multipartBody(const QByteArray &boundary, const QString &fileName, const QString &mimeType,
                         const QByteArray &fileBytes);
QString mimeTypeForExtension(const QString &extension);
// The type a cover is uploaded with: its extension's when known, else the picture
// type its bytes show, else "image/png".
QString coverContentType(const QString &extension, const QByteArray &bytes);
} // namespace APIRequest
