#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The backend REST API in memory, for tests that run whole flows. It sits on a
// FakeHttpServer (its own, or one the test already has) and answers every "/api/"
// request from a shared catalogue of books plus one data set per "x-user-id":
// shelf entries (read flag, reading time, group), shelf groups, collected authors and
// author subscriptions. Successful answers are the envelope
// {"code":200,"msg":"ok","data":...}; failures carry their status and
// {"code":<status>,"msg":"<Chinese text>"}.
//
// A request without "x-user-id" to an endpoint that needs a user gets 401 "未登录".
// Only the Douban sign-in, the book detail and the ISBN lookup work without one.
// Uploaded covers are served back under "/uploads/covers/...".
class FakeBackend : public QObject {
    Q_OBJECT
public:
    struct ShelfEntry {
        QString bookId;
        bool isRead = false;
        qint64 readingSeconds = 0;
        QString groupId; // empty: loose on the shelf

        friend bool operator==(const ShelfEntry &, const ShelfEntry &) = default;
    };

    struct Group {
        QString id;
        QString name;

        friend bool operator==(const Group &, const Group &) = default;
    };

    // An author in a user's collection (the authors page).
    struct Author {
        QString id;         // the backend's own id of the entry
        QString externalId; // the Douban personage id
        QString name;
        QString avatarUrl;
        QString profileUrl;
        QString intro;
        std::optional<qint64> worksCount;
    };

    struct Subscription {
        QString id; // the Douban personage id
        QString name;

        friend bool operator==(const Subscription &, const Subscription &) = default;
    };

    // One cover upload as it arrived.
    struct Upload {
        QString user;
        QString fileName; // as declared in the part's Content-Disposition
        QByteArray contentType;
        QByteArray bytes;
        QString path; // "covers/<uuid>.<ext>", the answer's "path"
        QString uuid;
        QString extension;
    };

    // With its own server (call listen()), or on `server`, whose other routes stay
    // usable: the backend adds one route for "/api/*" and one for "/uploads/*".
    explicit FakeBackend(QObject *parent = nullptr);
    explicit FakeBackend(FakeHttpServer *server, QObject *parent = nullptr);
    ~FakeBackend() override;

    bool listen(); // listens the server on 127.0.0.1; false when that fails
    QUrl baseUrl() const;
    FakeHttpServer &server() const { return *m_server; }

    // ---- seeding --------------------------------------------------------------------

    // Adds a book to the shared catalogue and returns its id. Keys as the detail
    // answer writes them ("id" optional, "title", "subtitle", "author", "isbn",
    // "publisher", "published", "price", "cover", "pages", "binding", "edition",
    // "format", "summary", "authorIntro", "rating_value", "rating_count"), plus
    // "subjectId" (Douban), "catalog" (list of texts) and "series" ({"id","title"}).
    QString addCatalogueBook(const QJsonObject &book);
    QString addCatalogueBook(const QString &title, const QString &author = {}, const QString &isbn = {});
    // Puts a catalogue book on a user's shelf (or updates its entry); false for an unknown book.
    bool putOnShelf(const QString &user, const QString &bookId, bool isRead = false, qint64 readingSeconds = 0);
    // Creates a group holding the given shelf books and returns its id.
    QString addGroup(const QString &user, const QString &name, const QStringList &bookIds = {});
    void addCollectedAuthor(const QString &user, const Author &author); // an empty id is filled in
    void addSubscription(const QString &user, const QString &externalId, const QString &name);

    // ---- reading state back ---------------------------------------------------------

    // The book as the detail endpoint answers it (owned false); none when unknown.
    std::optional<QJsonObject> catalogueBook(const QString &id) const;
    QStringList catalogueIds() const; // in the order added
    QList<ShelfEntry> shelf(const QString &user) const;
    std::optional<ShelfEntry> shelfEntry(const QString &user, const QString &bookId) const;
    QList<Group> groups(const QString &user) const;
    QList<Author> collectedAuthors(const QString &user) const;
    QList<Subscription> subscriptions(const QString &user) const;
    QStringList importedMigrations(const QString &user) const;
    QList<Upload> uploads() const { return m_uploads; }
    // The user a Douban sign-in created, by Douban people id, as the sign-in answered it.
    std::optional<QJsonObject> signedInUser(const QString &providerUserId) const;

    // ---- faults ---------------------------------------------------------------------

    // The next request matching `method` ("*" for any) and `path` (decoded; a trailing
    // "*" matches by prefix) gets `response` instead of its answer; once.
    void interceptNext(const QByteArray &method, const QString &path, const FakeResponse &response);
    // The same with status `status` and the body {"code":<status>,"msg":<msg>}.
    void failNext(const QByteArray &method, const QString &path, int status, const QString &msg);
    // The next matching request is answered normally after `ms` milliseconds; once.
    void delayNext(const QByteArray &method, const QString &path, int ms);

private:
    struct Book {
        QString id;
        QString subjectId;
        QJsonObject fields; // the detail keys listed at addCatalogueBook
        QStringList catalog;
        QString seriesId;
        QString seriesTitle;
    };

    struct UserData {
        QList<ShelfEntry> shelf;
        QList<Group> groups;
        QList<Author> authors;
        QList<Subscription> subscriptions;
        QStringList migrations;
    };

    struct Call; // one request being answered
    using Handler = FakeResponse (FakeBackend::*)(const Call &);
    struct Endpoint {
        QByteArray method;
        QString pattern; // "{}" stands for one path segment
        bool needsUser;
        bool jsonBody;
        Handler handler;
    };

    struct PendingFault {
        QByteArray method;
        QString path;
        std::optional<FakeResponse> response;
        int delayMs = 0;
    };

    void install();
    FakeResponse answer(const RecordedRequest &request);
    FakeResponse route(const RecordedRequest &request);
    FakeResponse serveUpload(const RecordedRequest &request) const;
    std::optional<PendingFault> takeFault(const RecordedRequest &request);

    // Handlers, one per endpoint.
    FakeResponse signIn(const Call &call);
    FakeResponse listBooks(const Call &call);
    FakeResponse saveBook(const Call &call);
    FakeResponse bookDetail(const Call &call);
    FakeResponse lookupIsbn(const Call &call);
    FakeResponse addUserBook(const Call &call);
    FakeResponse patchUserBook(const Call &call);
    FakeResponse deleteUserBook(const Call &call);
    FakeResponse categories(const Call &call);
    FakeResponse getShelf(const Call &call);
    FakeResponse createGroup(const Call &call);
    FakeResponse patchShelf(const Call &call);
    FakeResponse deleteGroup(const Call &call);
    FakeResponse addAuthor(const Call &call);
    FakeResponse listSubscriptions(const Call &call);
    FakeResponse postSubscription(const Call &call);
    FakeResponse deleteSubscription(const Call &call);
    FakeResponse uploadFile(const Call &call);

    // JSON of the records the client decodes.
    QJsonObject userBookJson(const Book &book, const ShelfEntry &entry) const;
    QJsonObject detailJson(const Book &book, const QString &user) const;
    QJsonObject authorGroupJson(const QString &user, const Author &author) const;
    struct Bucket {
        QString id;
        QString name;
        QList<ShelfEntry> entries;
    };
    // The user's books grouped by "author", "series" or "year", in shelf order.
    QList<Bucket> categoryBuckets(const QString &user, const QString &type) const;

    const Book *book(const QString &id) const;
    ShelfEntry *entryOf(const QString &user, const QString &bookId);
    Group *groupOf(const QString &user, const QString &groupId);
    QString newId(const char *prefix);

    FakeHttpServer *m_server;
    QList<Endpoint> m_endpoints;
    QList<Book> m_catalogue;
    QHash<QString, UserData> m_users;
    QHash<QString, QJsonObject> m_signedIn; // by Douban people id
    QList<Upload> m_uploads;
    QList<PendingFault> m_faults;
    qint64 m_nextId = 1;
};
