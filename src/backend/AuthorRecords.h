#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One group of the reader's books (by author, series or year); in the author lists,
// one author collected on the backend, with the author fields filled.
struct CategoryGroup {
    QString id;
    QString name;
    qint64 bookCount = 0;
    std::optional<QString> authorId; // the author's Douban personage id
    std::optional<QString> authorURL;
    std::optional<QString> authorURI;
    std::optional<QString> authorAvatarURL;
    std::optional<QString> profileURL;
    std::optional<QString> authorIntro;
    std::optional<qint64> worksCount;
    bool isAdded = false;

    // Throws DecodingError when "name" is not a string or "book_count" is not an
    // integral number (missing and null included); every other field falls back.
    static CategoryGroup fromJson(const QJsonValue &value, const QString &path = {});
};

// An author as the author pages and the subscriptions pass it around.
struct AuthorReference {
    QString id;
    std::optional<QString> personageID; // needed to add or subscribe to the author
    QString name;
    std::optional<QString> avatarURL;
    std::optional<QString> profileURL;
    std::optional<QString> intro;
    std::optional<qint64> worksCount;

    // The reference of an author group of the author list.
    static AuthorReference fromGroup(const CategoryGroup &group);

    friend bool operator==(const AuthorReference &, const AuthorReference &) = default;
};

size_t qHash(const AuthorReference &author, size_t seed = 0);

// One hit of a Douban author search; its identity is its author's id.
struct DoubanAuthorSearchResult {
    AuthorReference author;
    std::optional<QString> subtitle;
    std::optional<QString> typeName;

    const QString &id() const { return author.id; }

    friend bool operator==(const DoubanAuthorSearchResult &, const DoubanAuthorSearchResult &) = default;
};

size_t qHash(const DoubanAuthorSearchResult &result, size_t seed = 0);

// The author of a page of Douban works.
struct AuthorProfile {
    QString id;
    QString name;
    std::optional<QString> url;
    std::optional<QString> cover;
    std::optional<QString> intro;
};

// One Douban work of an author.
struct AuthorWork {
    QString subjectId; // the Douban subject id of the book
    std::optional<QString> isbn;
    QString title;
    std::optional<QString> cover;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> published;
    std::optional<QString> shortInfo;
    std::optional<double> rating;
    std::optional<qint64> ratingCount;
    QList<QString> roles;
    std::optional<QString> url;
};

// One page of an author's Douban works.
struct AuthorWorksPage {
    AuthorProfile author;
    qint64 total = 0; // works Douban reports in all
    qint64 start = 0; // offset of this page's first work
    // Records Douban returned for this page, kept as works or not: the next page
    // starts at start + count.
    qint64 count = 0;
    bool hasMore = false;
    QList<AuthorWork> works;

    // A page whose count and hasMore follow from the works and the totals.
    static AuthorWorksPage make(AuthorProfile author, qint64 total, qint64 start, QList<AuthorWork> works);
};

// A further page of an author's works.
struct DoubanWorksPage {
    QList<AuthorWork> works; // the records that made a work, in answer order
    qint64 total = 0;
    bool hasMore = false;
    // Where the next page starts: after every record Douban returned, kept or not.
    qint64 nextStart = 0;
};

// The answer of the cover upload.
struct UploadedFile {
    QString path; // storage path; becomes the new book's cover
    std::optional<QString> fullPath;
    std::optional<QString> uuid;
    std::optional<QString> extension;

    // Throws DecodingError for a missing or ill-typed "path" or an ill-typed optional field.
    static UploadedFile fromJson(const QJsonValue &value, const QString &path = {});
};

// The form of a manually entered book; a new form is all empty.
struct BookDraft {
    QString title;
    QString author;
    QString isbn;
    QString publisher;
    QString published;
    QString pages;
    QString price;
    QString binding;
    QString edition;
    QString format;
    QString summary;
    QString cover;
};

// An author the reader subscribes to, as the subscription endpoints return it.
struct SubscribedAuthor {
    QString id; // the author's Douban personage id
    QString name;

    // Strict: "id" and "name" must both be strings.
    static SubscribedAuthor fromJson(const QJsonValue &value, const QString &path = {});
    // Writes exactly "id" and "name".
    QJsonObject toJson() const;

    friend bool operator==(const SubscribedAuthor &, const SubscribedAuthor &) = default;
};

size_t qHash(const SubscribedAuthor &author, size_t seed = 0);
