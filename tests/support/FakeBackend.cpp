/*
 * Keeps a book catalogue and each user's shelf, groups, authors and subscriptions in memory, and
 * answers a JSON API from them through a FakeHttpServer. A request under /api/ first meets the
 * queue of one-shot faults, then route(), which finds its row in m_endpoints, checks method, user
 * and body, and hands a Call to that row's handler. Seeding methods and handlers change the same
 * records, so a caller can seed state, send requests and read the outcome back. m_users is keyed
 * by the text of "x-user-id" and m_signedIn by the provider's user id, and nothing links the two.
 */
#include "FakeBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

// What route() has worked out about a request before its handler runs. It lives on route()'s stack
// and only refers to the request, so a handler must copy whatever it wants to keep.
struct FakeBackend::Call {
    const RecordedRequest &request;
    QString user;      // the "x-user-id", empty when absent
    QStringList args;  // the segments that "{}" matched, decoded
    QJsonObject body;  // the JSON body, empty when there is none
};

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The one envelope of every successful answer.
FakeResponse envelope(const QJsonValue &data)
{
    return FakeResponse::json(compact({{u"code"_s, 200}, {u"msg"_s, u"ok"_s}, {u"data"_s, data}}));
}

// The status goes out twice, as the HTTP status and as "code" in the body, and unlike a successful
// answer there is no "data" member.
FakeResponse failure(int status, const QString &msg)
{
    return FakeResponse::json(compact({{u"code"_s, status}, {u"msg"_s, msg}}), status);
}

// A text, or an integral number written as digits; none otherwise.
std::optional<QString> textField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    // toInteger() gives 0 for a number with a fraction, so 42 becomes "42" while 42.5 is compared
    // with 0 and yields none. Ids sent as numbers and as texts thus compare equal later on.
    if (value.isDouble() && value.toDouble() == double(value.toInteger()))
        return QString::number(value.toInteger());
    return std::nullopt;
}

// The detail keys a book keeps, as the detail answer writes them.
const QStringList &detailKeys()
{
    // addCatalogueBook() and the Douban branch of saveBook() copy only these keys, so a key
    // missing here is dropped from seeds and requests. The id, the catalog and the series are held
    // apart from them.
    static const QStringList keys{u"isbn"_s,    u"title"_s,   u"subtitle"_s,     u"author"_s,       u"publisher"_s,
                                  u"published"_s, u"price"_s, u"cover"_s,        u"pages"_s,        u"binding"_s,
                                  u"edition"_s, u"format"_s,  u"summary"_s,      u"authorIntro"_s,  u"rating_value"_s,
                                  u"rating_count"_s};
    return keys;
}

// ISBNs compare without hyphens and blanks, with a check digit "x" as "X".
QString normalIsbn(const QString &isbn)
{
    // "978-7-02-x" becomes "978702X". A text without letters or digits becomes empty, so callers
    // must rule out an empty result before comparing, or books without an ISBN would match each
    // other.
    QString result;
    for (const QChar c : isbn)
        if (c.isLetterOrNumber())
            result += c.toUpper();
    return result;
}

QString yearOf(const QJsonObject &fields)
{
    // Takes the first run of four digits, so "2008-1" and "2008年1月" both give "2008". A missing
    // date, or one stored as a number instead of a text, gives an empty year.
    static const QRegularExpression year(u"\\d{4}"_s);
    return year.match(fields.value("published"_L1).toString()).captured();
}

bool pathMatches(const QString &pattern, const QString &path)
{
    // A trailing "*" makes the rest a plain prefix: "/api/book*" also takes "/api/book/isbn/1" and
    // "/api/books". Without it the whole path must be equal.
    return pattern.endsWith(u'*') ? path.startsWith(pattern.chopped(1)) : path == pattern;
}

// The one part named "file" of a multipart/form-data body.
struct FilePart {
    QString fileName;
    // Stays empty when the part has no content-type header of its own.
    QByteArray contentType;
    QByteArray bytes;
};

// Walks the body from delimiter to delimiter and returns the first part whose name is "file",
// passing over other fields. None means a different content type, no boundary, a part cut short or
// no such part.
std::optional<FilePart> filePart(const QByteArray &contentType, const QByteArray &body)
{
    // The boundary may stand in quotes or bare, and it ends at a quote or a semicolon.
    static const QRegularExpression boundaryPattern(u"boundary=\"?([^\";]+)\"?"_s);
    const QString boundary = boundaryPattern.match(QString::fromLatin1(contentType)).captured(1);
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data") || boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary.toLatin1();

    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two hyphens straight after the delimiter mark the end of the body, so no part follows.
        if (body.mid(pos, 2) == "--")
            break; // the closing delimiter
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            return std::nullopt;
        // The line break before the next delimiter belongs to the delimiter, not to the data.
        // Searching for both together keeps those two bytes out of the file, while line breaks
        // inside the file stay.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            return std::nullopt;

        FilePart part;
        QString disposition;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off below. The first piece is the rest of the delimiter's own line; it has no colon and
        // is skipped.
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition")
                disposition = QString::fromUtf8(value);
            else if (name == "content-type")
                part.contentType = value;
        }
        // The name must follow the start or a semicolon; otherwise the pattern would also match
        // the tail of filename="..." and read the file's name as the field's.
        static const QRegularExpression namePattern(uR"re((?:^|;)\s*name="([^"]*)")re"_s);
        static const QRegularExpression fileNamePattern(uR"re((?:^|;)\s*filename="([^"]*)")re"_s);
        if (namePattern.match(disposition).captured(1) == "file"_L1) {
            part.fileName = fileNamePattern.match(disposition).captured(1);
            part.bytes = body.mid(headerEnd + 4, next - headerEnd - 4);
            return part;
        }
        // Skips the line break only, so that pos stands on the delimiter again, as the top of the
        // loop expects.
        pos = next + 2;
    }
    return std::nullopt;
}

// The stored extension: the declared file's, else the content type's. Only a short
// run of letters and digits is kept, so a declared name can never shape the path.
QString storedExtension(const FilePart &part)
{
    static const QRegularExpression safe(u"^[a-z0-9]{1,8}$"_s);
    const qsizetype dot = part.fileName.lastIndexOf(u'.');
    QString extension = dot < 0 ? QString() : part.fileName.mid(dot + 1).toLower();
    // "image/png" gives "png" once its six leading characters are cut. This is used when the name
    // has no dot or ends in one.
    if (extension.isEmpty() && part.contentType.startsWith("image/"))
        extension = QString::fromLatin1(part.contentType.mid(6)).toLower();
    // Both spellings are stored as "jpg", whether they came from the file name or from
    // "image/jpeg".
    if (extension == "jpeg"_L1)
        extension = u"jpg"_s;
    // "image/svg+xml" leaves "svg+xml", whose plus sign fails the pattern, so such a file is
    // stored as "bin".
    return safe.match(extension).hasMatch() ? extension : u"bin"_s;
}

} // namespace

// ---- set-up --------------------------------------------------------------------------

FakeBackend::FakeBackend(QObject *parent)
    : FakeBackend(nullptr, parent)
{
}

// A server passed in stays with its owner and must be running or started for the routes to be
// reached; one made here is a child of this object and goes with it. In the table, the first flag
// asks for a user id and the second for a JSON body to be parsed.
FakeBackend::FakeBackend(FakeHttpServer *server, QObject *parent)
    : QObject(parent)
    , m_server(server ? server : new FakeHttpServer(this))
{
    // The route table: the path patterns are tried in order, so the ISBN lookup comes
    // before the book detail that would also match it.
    m_endpoints = {
        {"POST", u"/api/auth/douban"_s, false, true, &FakeBackend::signIn},
        {"GET", u"/api/book"_s, true, false, &FakeBackend::listBooks},
        {"POST", u"/api/book"_s, true, true, &FakeBackend::saveBook},
        {"GET", u"/api/book/isbn/{}"_s, false, false, &FakeBackend::lookupIsbn},
        {"GET", u"/api/book/{}"_s, false, false, &FakeBackend::bookDetail},
        {"GET", u"/api/userBook/categories"_s, true, false, &FakeBackend::categories},
        {"POST", u"/api/userBook"_s, true, true, &FakeBackend::addUserBook},
        {"PATCH", u"/api/userBook"_s, true, true, &FakeBackend::patchUserBook},
        {"DELETE", u"/api/userBook"_s, true, true, &FakeBackend::deleteUserBook},
        {"GET", u"/api/userShelf"_s, true, false, &FakeBackend::getShelf},
        {"POST", u"/api/userShelf"_s, true, true, &FakeBackend::createGroup},
        {"PATCH", u"/api/userShelf"_s, true, true, &FakeBackend::patchShelf},
        {"DELETE", u"/api/userShelf"_s, true, true, &FakeBackend::deleteGroup},
        {"POST", u"/api/userAuthor"_s, true, true, &FakeBackend::addAuthor},
        {"GET", u"/api/userAuthorSubscription"_s, true, false, &FakeBackend::listSubscriptions},
        {"POST", u"/api/userAuthorSubscription"_s, true, true, &FakeBackend::postSubscription},
        {"DELETE", u"/api/userAuthorSubscription"_s, true, false, &FakeBackend::deleteSubscription},
        {"POST", u"/api/files"_s, true, false, &FakeBackend::uploadFile},
    };
    install();
}

FakeBackend::~FakeBackend() = default;

void FakeBackend::install()
{
    // A shared server may outlive the backend: its routes then answer 503.
    QPointer<FakeBackend> self(this);
    // The method is left open here because route() itself tells an unknown path (404) from a known
    // path with the wrong method (405).
    m_server->route("*", u"/api/*"_s, [self](const RecordedRequest &request) {
        return self ? self->answer(request) : FakeResponse::empty(503);
    });
    m_server->route("GET", u"/uploads/*"_s, [self](const RecordedRequest &request) {
        return self ? self->serveUpload(request) : FakeResponse::empty(503);
    });
}

bool FakeBackend::listen()
{
    return m_server->listen();
}

QUrl FakeBackend::baseUrl() const
{
    return m_server->baseUrl();
}

// ---- dispatch ------------------------------------------------------------------------

FakeResponse FakeBackend::answer(const RecordedRequest &request)
{
    // The fault is taken before routing. A fault with a response replaces the handler altogether,
    // so the request changes no records.
    const std::optional<PendingFault> fault = takeFault(request);
    if (fault && fault->response)
        return *fault->response;
    FakeResponse response = route(request);
    // With a pure delay the handler has already run: records change at once and only the answer is
    // late.
    if (fault)
        response.delayMs = fault->delayMs;
    return response;
}

// Checks go from outside in: unknown path 404, wrong method 405, missing user 401, unreadable body
// 400. A handler is reached only when all of them pass, so it need not repeat them.
FakeResponse FakeBackend::route(const RecordedRequest &request)
{
    // Match on the raw segments so that an id holding an escaped "/" stays one segment.
    QStringList segments;
    // Splitting comes before decoding: "/api/book/a%2Fb" yields four segments, the first empty,
    // and the last decodes to "a/b". Decoding first would make five segments and miss the pattern.
    for (const QByteArray &raw : request.rawPath.split('/'))
        segments.append(QUrl::fromPercentEncoding(raw));

    // Remembers that some row had this path, which decides between 405 and 404 when no row fits
    // completely.
    bool pathKnown = false;
    for (const Endpoint &endpoint : std::as_const(m_endpoints)) {
        const QStringList pattern = endpoint.pattern.split(u'/');
        // "{}" stands for exactly one segment, so a pattern can only fit a path with as many
        // segments as itself.
        if (pattern.size() != segments.size())
            continue;
        QStringList args;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern.at(i) == "{}"_L1)
                args.append(segments.at(i));
            else
                matches = pattern.at(i) == segments.at(i);
        }
        if (!matches)
            continue;
        pathKnown = true;
        // The search goes on because one path has several rows: "/api/userBook" stands there for
        // POST, PATCH and DELETE.
        if (endpoint.method != request.method)
            continue;

        // The user is filled in even for endpoints that do not ask for one; bookDetail() and
        // lookupIsbn() use it to work out "owned".
        Call call{request, QString::fromUtf8(request.header("x-user-id")), args, {}};
        if (endpoint.needsUser && call.user.isEmpty())
            return failure(401, u"未登录"_s);
        // An empty body passes as an empty object, so the handler answers for the field it misses.
        // Endpoints without this flag, such as the multipart upload, read the raw body themselves.
        if (endpoint.jsonBody && !request.body.isEmpty()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return failure(400, u"请求体不是有效的 JSON 对象"_s);
            call.body = document.object();
        }
        return (this->*endpoint.handler)(call);
    }
    return pathKnown ? failure(405, u"不支持的请求方法"_s) : failure(404, u"接口不存在"_s);
}

// Faults are tried in the order they were queued and the first that fits is removed, so each
// serves one request. Two faults for the same path therefore hit two successive requests, and one
// that fits nothing stays queued.
std::optional<FakeBackend::PendingFault> FakeBackend::takeFault(const RecordedRequest &request)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        const PendingFault &fault = m_faults.at(i);
        // takeAt() removes the element that `fault` refers to, so the reference must not be used
        // after it.
        if ((fault.method == "*" || fault.method == request.method) && pathMatches(fault.path, request.path))
            return m_faults.takeAt(i);
    }
    return std::nullopt;
}

void FakeBackend::interceptNext(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    // The zero is not applied: answer() returns the given response as it is, with whatever delay
    // that response carries itself.
    m_faults.append({method, path, response, 0});
}

void FakeBackend::failNext(const QByteArray &method, const QString &path, int status, const QString &msg)
{
    interceptNext(method, path, failure(status, msg));
}

void FakeBackend::delayNext(const QByteArray &method, const QString &path, int ms)
{
    // Having no response is what tells answer() to let the request through and only postpone its
    // answer.
    m_faults.append({method, path, std::nullopt, ms});
}

FakeResponse FakeBackend::serveUpload(const RecordedRequest &request) const
{
    // Leaves "covers/<uuid>.<extension>", which is compared as a whole with the stored paths.
    // Bytes come from memory, so no path reaches the file system.
    const QString path = request.path.mid(QStringLiteral("/uploads/").size());
    for (const Upload &upload : m_uploads)
        if (upload.path == path)
            return FakeResponse::bytes(upload.bytes, upload.contentType);
    return FakeResponse::empty(404);
}

// ---- seeding and reading back --------------------------------------------------------

QString FakeBackend::newId(const char *prefix)
{
    // One counter serves every kind of id, so a book made after "group-7" becomes "book-8". Tests
    // should use the returned id instead of predicting the number.
    return QString::fromLatin1(prefix) + QString::number(m_nextId++);
}

// Returns the id under which the book can be found. A seed whose id is already in the catalogue is
// still appended, and book() goes on returning the earlier record.
QString FakeBackend::addCatalogueBook(const QJsonObject &seed)
{
    Book book;
    book.id = textField(seed, u"id"_s).value_or(QString());
    if (book.id.isEmpty())
        book.id = newId("book-");
    book.subjectId = textField(seed, u"subjectId"_s).value_or(QString());
    // Values keep their JSON type, so a page count seeded as a number is answered as a number. A
    // null counts as absent and its key does not appear in the answers.
    for (const QString &key : detailKeys())
        if (seed.contains(key) && !seed.value(key).isNull())
            book.fields.insert(key, seed.value(key));
    for (const QJsonValue &entry : seed.value("catalog"_L1).toArray())
        book.catalog.append(entry.toString());
    const QJsonObject series = seed.value("series"_L1).toObject();
    book.seriesTitle = series.value("title"_L1).toString();
    // A series without an id takes its title as one, so books seeded with the same title alone
    // still form one series. With neither, both stay empty and the book belongs to none.
    book.seriesId = textField(series, u"id"_s).value_or(book.seriesTitle);
    m_catalogue.append(book);
    return book.id;
}

QString FakeBackend::addCatalogueBook(const QString &title, const QString &author, const QString &isbn)
{
    QJsonObject seed{{u"title"_s, title}};
    // Empty texts are left out, so the detail answer lacks the key instead of showing an empty
    // value.
    if (!author.isEmpty())
        seed.insert(u"author"_s, author);
    if (!isbn.isEmpty())
        seed.insert(u"isbn"_s, isbn);
    return addCatalogueBook(seed);
}

// Adds the book or updates its existing entry, whose group is kept. The read flag and the seconds
// are overwritten either way, so handlers that must not reset a reader's progress look for an
// entry first. False means the catalogue lacks the book.
bool FakeBackend::putOnShelf(const QString &user, const QString &bookId, bool isRead, qint64 readingSeconds)
{
    if (!book(bookId))
        return false;
    ShelfEntry *entry = entryOf(user, bookId);
    if (!entry) {
        // The subscript creates the user on first use. The pointer is taken after the append,
        // since growing the list may move its elements.
        m_users[user].shelf.append({bookId, false, 0, {}});
        entry = &m_users[user].shelf.last();
    }
    entry->isRead = isRead;
    entry->readingSeconds = readingSeconds;
    return true;
}

QString FakeBackend::addGroup(const QString &user, const QString &name, const QStringList &bookIds)
{
    const Group group{newId("group-"), name};
    m_users[user].groups.append(group);
    // Books not on the shelf are passed over silently; createGroup() refuses them before it gets
    // here. An entry holds one group id, so a book already in a group moves out of it.
    for (const QString &bookId : bookIds)
        if (ShelfEntry *entry = entryOf(user, bookId))
            entry->groupId = group.id;
    return group.id;
}

void FakeBackend::addCollectedAuthor(const QString &user, const Author &author)
{
    // Works on a copy so that an id can be given where the caller left it empty. Unlike
    // addAuthor(), this does not look for an author already collected.
    Author added = author;
    if (added.id.isEmpty())
        added.id = newId("author-");
    m_users[user].authors.append(added);
}

void FakeBackend::addSubscription(const QString &user, const QString &externalId, const QString &name)
{
    // Appends without looking for the same id; only the request path, through postSubscription(),
    // keeps ids from being added twice.
    m_users[user].subscriptions.append({externalId, name});
}

std::optional<QJsonObject> FakeBackend::catalogueBook(const QString &id) const
{
    const Book *found = book(id);
    if (!found)
        return std::nullopt;
    // With an empty user "owned" is false throughout, for the book and for the members of its
    // series.
    return detailJson(*found, {});
}

QStringList FakeBackend::catalogueIds() const
{
    QStringList ids;
    for (const Book &book : m_catalogue)
        ids.append(book.id);
    return ids;
}

QList<FakeBackend::ShelfEntry> FakeBackend::shelf(const QString &user) const
{
    // value() yields an empty record for an unknown user without creating one, and the caller gets
    // a snapshot that later requests do not change.
    return m_users.value(user).shelf;
}

std::optional<FakeBackend::ShelfEntry> FakeBackend::shelfEntry(const QString &user, const QString &bookId) const
{
    // The list belongs to a temporary record. Binding the loop to its member keeps the whole
    // record alive until the loop ends; a reference to an entry must not leave it, hence the
    // return by value.
    for (const ShelfEntry &entry : m_users.value(user).shelf)
        if (entry.bookId == bookId)
            return entry;
    return std::nullopt;
}

QList<FakeBackend::Group> FakeBackend::groups(const QString &user) const
{
    return m_users.value(user).groups;
}

QList<FakeBackend::Author> FakeBackend::collectedAuthors(const QString &user) const
{
    return m_users.value(user).authors;
}

QList<FakeBackend::Subscription> FakeBackend::subscriptions(const QString &user) const
{
    return m_users.value(user).subscriptions;
}

QStringList FakeBackend::importedMigrations(const QString &user) const
{
    return m_users.value(user).migrations;
}

std::optional<QJsonObject> FakeBackend::signedInUser(const QString &providerUserId) const
{
    const auto it = m_signedIn.constFind(providerUserId);
    if (it == m_signedIn.constEnd())
        return std::nullopt;
    return *it;
}

// The pointer reaches into m_catalogue and may dangle once a book is appended, so look the book up
// again after adding one.
const FakeBackend::Book *FakeBackend::book(const QString &id) const
{
    for (const Book &book : m_catalogue)
        if (book.id == id)
            return &book;
    return nullptr;
}

FakeBackend::ShelfEntry *FakeBackend::entryOf(const QString &user, const QString &bookId)
{
    // find() instead of the subscript, so that asking about an unknown user creates no record. The
    // result can be written through, and it holds only until that user's shelf changes in length.
    const auto it = m_users.find(user);
    if (it == m_users.end())
        return nullptr;
    for (ShelfEntry &entry : it->shelf)
        if (entry.bookId == bookId)
            return &entry;
    return nullptr;
}

FakeBackend::Group *FakeBackend::groupOf(const QString &user, const QString &groupId)
{
    const auto it = m_users.find(user);
    if (it == m_users.end())
        return nullptr;
    for (Group &group : it->groups)
        if (group.id == groupId)
            return &group;
    return nullptr;
}

// ---- JSON of the records -------------------------------------------------------------

QJsonObject FakeBackend::userBookJson(const Book &book, const ShelfEntry &entry) const
{
    // Title, read flag, seconds and group are always present, with null for a book outside any
    // group. The keys added below appear only if the book has them.
    QJsonObject object{
        {u"id"_s, book.id},
        {u"title"_s, book.fields.value("title"_L1).toString()},
        {u"isRead"_s, entry.isRead},
        {u"readingSeconds"_s, entry.readingSeconds},
        {u"groupId"_s, entry.groupId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(entry.groupId)},
    };
    for (const auto key : {"author"_L1, "publisher"_L1, "published"_L1, "price"_L1, "cover"_L1})
        if (book.fields.contains(key))
            object.insert(key, book.fields.value(key));
    return object;
}

// The user matters only for the "owned" flags; an empty one is allowed and owns nothing.
QJsonObject FakeBackend::detailJson(const Book &book, const QString &user) const
{
    QJsonObject object = book.fields;
    object.insert(u"id"_s, book.id);
    // The title is the one detail key that is always answered, as an empty text if need be.
    if (!object.contains("title"_L1))
        object.insert(u"title"_s, QString());
    const UserData data = m_users.value(user);
    const auto owns = [&data](const QString &bookId) {
        return std::any_of(data.shelf.begin(), data.shelf.end(),
                           [&bookId](const ShelfEntry &entry) { return entry.bookId == bookId; });
    };
    object.insert(u"owned"_s, !user.isEmpty() && owns(book.id));

    QJsonArray catalog;
    // Ids and sort numbers count from 1: the second chapter of "book-3" gets the id "book-3-2" and
    // the sort number 2.
    for (qsizetype i = 0; i < book.catalog.size(); ++i)
        catalog.append(QJsonObject{{u"id"_s, u"%1-%2"_s.arg(book.id).arg(i + 1)},
                                   {u"title"_s, book.catalog.at(i)},
                                   {u"sort_no"_s, i + 1}});
    object.insert(u"catalog"_s, catalog);

    // An array of no or one series. Its books are gathered from the whole catalogue by series id,
    // in catalogue order, and include the book being described.
    QJsonArray series;
    if (!book.seriesId.isEmpty()) {
        QJsonArray books;
        for (const Book &member : m_catalogue) {
            if (member.seriesId != book.seriesId)
                continue;
            QJsonObject item{{u"id"_s, member.id},
                             {u"title"_s, member.fields.value("title"_L1).toString()},
                             {u"owned"_s, !user.isEmpty() && owns(member.id)}};
            for (const auto key : {"isbn"_L1, "author"_L1, "cover"_L1})
                if (member.fields.contains(key))
                    item.insert(key, member.fields.value(key));
            books.append(item);
        }
        series.append(QJsonObject{{u"id"_s, book.seriesId}, {u"title"_s, book.seriesTitle}, {u"books"_s, books}});
    }
    object.insert(u"series"_s, series);
    return object;
}

QJsonObject FakeBackend::authorGroupJson(const QString &user, const Author &author) const
{
    qint64 count = 0;
    // Counts by substring, since the author field may name several people: a shelf book by "A / B"
    // counts for the author "A" and for "B". The comparison minds upper and lower case.
    for (const ShelfEntry &entry : m_users.value(user).shelf)
        if (const Book *found = book(entry.bookId))
            count += found->fields.value("author"_L1).toString().contains(author.name) ? 1 : 0;
    QJsonObject object{
        {u"id"_s, author.id},
        {u"name"_s, author.name},
        {u"book_count"_s, count},
        {u"authorId"_s, author.externalId},
        {u"avatar_url"_s, author.avatarUrl},
        {u"profile_url"_s, author.profileUrl},
        {u"intro"_s, author.intro},
        {u"isAdded"_s, true},
    };
    // Left out instead of sent as zero when the number of works is not known.
    if (author.worksCount)
        object.insert(u"works_count"_s, *author.worksCount);
    return object;
}

// Groups the shelf by one attribute, in the order in which each value first appears. Both the
// summary and the list of books in categories() are built from it.
QList<FakeBackend::Bucket> FakeBackend::categoryBuckets(const QString &user, const QString &type) const
{
    QList<Bucket> buckets;
    for (const ShelfEntry &entry : m_users.value(user).shelf) {
        const Book *found = book(entry.bookId);
        if (!found)
            continue;
        QString id;
        QString name;
        if (type == "author"_L1) {
            // The whole author text is the key, so "A / B" is a group of its own, apart from "A".
            // authorGroupJson() counts differently, by substring.
            name = found->fields.value("author"_L1).toString();
            id = name;
        } else if (type == "series"_L1) {
            name = found->seriesTitle;
            id = found->seriesId;
        } else {
            // Reached for "year", as categories() refuses other types beforehand. A new type needs
            // its own branch here as well as a place in that check.
            name = yearOf(found->fields);
            id = name;
        }
        if (name.isEmpty())
            continue; // books without the attribute form no group
        // Buckets are told apart by id, not by name, so two series with the same title but
        // different ids stay separate.
        auto it = std::find_if(buckets.begin(), buckets.end(), [&id](const Bucket &b) { return b.id == id; });
        if (it == buckets.end()) {
            buckets.append({id, name, {}});
            // Appending invalidates the iterator, so it is taken anew from the end.
            it = buckets.end() - 1;
        }
        it->entries.append(entry);
    }
    return buckets;
}

// ---- sign-in and books ---------------------------------------------------------------

FakeResponse FakeBackend::signIn(const Call &call)
{
    const QString providerUserId = textField(call.body, u"providerUserId"_s).value_or(QString());
    if (providerUserId.isEmpty())
        return failure(400, u"缺少豆瓣用户 ID"_s);
    if (call.body.value("provider"_L1).toString() != "douban"_L1)
        return failure(400, u"不支持的登录方式"_s);

    // A returning user keeps the id, the email and its verified flag from the first sign-in. Name
    // and avatar are replaced each time, and become empty if the body leaves them out.
    QJsonObject user = m_signedIn.value(providerUserId);
    if (user.isEmpty())
        user = QJsonObject{{u"id"_s, newId("user-")}, {u"email"_s, QString()}, {u"emailVerified"_s, false}};
    user.insert(u"provider"_s, u"douban"_s);
    user.insert(u"providerUserId"_s, providerUserId);
    user.insert(u"name"_s, call.body.value("name"_L1).toString());
    user.insert(u"avatar"_s, call.body.value("avatar"_L1).toString());
    m_signedIn.insert(providerUserId, user);
    return envelope(QJsonObject{{u"user"_s, user}});
}

FakeResponse FakeBackend::listBooks(const Call &call)
{
    // A keyword of blanks counts as none and lists the whole shelf; otherwise title or author must
    // contain it, whatever the case.
    const QString keyword = call.request.queryValue(u"keyword"_s).trimmed();
    QJsonArray books;
    for (const ShelfEntry &entry : m_users.value(call.user).shelf) {
        const Book *found = book(entry.bookId);
        if (!found)
            continue;
        const bool hit = keyword.isEmpty()
                         || found->fields.value("title"_L1).toString().contains(keyword, Qt::CaseInsensitive)
                         || found->fields.value("author"_L1).toString().contains(keyword, Qt::CaseInsensitive);
        if (hit)
            books.append(userBookJson(*found, entry));
    }
    return envelope(books);
}

// Two bodies share "POST /api/book": a Douban book ("source" "douban") is stored or
// updated by its subject id, then optionally put on the shelf; a manual entry creates
// a new book and puts it on the shelf.
FakeResponse FakeBackend::saveBook(const Call &call)
{
    const QJsonObject &body = call.body;
    // The title is checked before the two kinds of body part ways, so a Douban update without one
    // is refused too.
    const QString title = body.value("title"_L1).toString();
    if (title.trimmed().isEmpty())
        return failure(400, u"书名不能为空"_s);

    if (body.value("source"_L1).toString() == "douban"_L1) {
        const QString subjectId = textField(body, u"subjectId"_s).value_or(QString());
        const QString isbn = normalIsbn(body.value("isbn"_L1).toString());
        Book *stored = nullptr;
        for (Book &candidate : m_catalogue) {
            // Empty ids are ruled out, or a book sent without a subject id would match the first
            // stored book that has none.
            const bool sameSubject = !subjectId.isEmpty() && candidate.subjectId == subjectId;
            const bool sameIsbn = !isbn.isEmpty() && normalIsbn(candidate.fields.value("isbn"_L1).toString()) == isbn;
            // The ISBN counts only for a stored book without a subject id, for example a manual
            // entry, which is then linked to the subject. A book with another subject id stays
            // separate even under the same ISBN.
            if (sameSubject || (candidate.subjectId.isEmpty() && sameIsbn)) {
                stored = &candidate;
                break;
            }
        }
        if (!stored) {
            m_catalogue.append(Book{newId("book-"), subjectId, {}, {}, {}, {}});
            stored = &m_catalogue.last();
        }
        stored->subjectId = subjectId;
        // Keys that the body leaves out keep their stored values.
        for (const QString &key : detailKeys())
            if (body.contains(key))
                stored->fields.insert(key, body.value(key));
        // The catalog is replaced as a whole, unlike the fields: a body without one empties it.
        stored->catalog.clear();
        for (const QJsonValue &entry : body.value("catalog"_L1).toArray())
            stored->catalog.append(entry.toString());
        const Book saved = *stored;
        // The entry is looked for first because putOnShelf() would overwrite the read flag and the
        // seconds of a book already there.
        if (body.value("addToShelf"_L1).toBool() && !entryOf(call.user, saved.id))
            putOnShelf(call.user, saved.id);
        return envelope(detailJson(saved, call.user));
    }

    // The manual form sends some fields under two names; the first given wins.
    QJsonObject seed;
    // Each stored key comes with the names it may be sent under, in order of preference.
    const std::pair<QString, QStringList> fields[] = {
        {u"title"_s, {u"title"_s}},          {u"author"_s, {u"author"_s}},
        {u"isbn"_s, {u"isbn"_s}},            {u"publisher"_s, {u"publisher"_s}},
        {u"published"_s, {u"published"_s, u"pubdate"_s}}, {u"pages"_s, {u"pages"_s, u"page"_s}},
        {u"price"_s, {u"price"_s}},          {u"binding"_s, {u"binding"_s}},
        {u"edition"_s, {u"edition"_s}},      {u"format"_s, {u"format"_s}},
        {u"summary"_s, {u"summary"_s, u"gist"_s}}, {u"cover"_s, {u"cover"_s, u"img"_s}},
    };
    for (const auto &[key, aliases] : fields) {
        for (const QString &alias : aliases) {
            const QString value = body.value(alias).toString();
            // An empty first name does not block the second: with "published" empty and "pubdate"
            // "2020-1", the book gets "2020-1". Only texts count, as toString() reads other values
            // as empty.
            if (!value.isEmpty()) {
                seed.insert(key, value);
                break;
            }
        }
    }
    const QString id = addCatalogueBook(seed);
    putOnShelf(call.user, id);
    // The catalogue was given this id just above, so the lookup cannot return null.
    return envelope(detailJson(*book(id), call.user));
}

FakeResponse FakeBackend::bookDetail(const Call &call)
{
    const Book *found = book(call.args.value(0));
    if (!found)
        return failure(404, u"图书不存在"_s);
    return envelope(detailJson(*found, call.user));
}

FakeResponse FakeBackend::lookupIsbn(const Call &call)
{
    const QString isbn = normalIsbn(call.args.value(0));
    const QString include = call.request.queryValue(u"include"_s);
    for (const Book &candidate : std::as_const(m_catalogue)) {
        // The empty check keeps an argument such as "-" from matching books that have no ISBN.
        // Where several books share one, the first in the catalogue is answered.
        if (isbn.isEmpty() || normalIsbn(candidate.fields.value("isbn"_L1).toString()) != isbn)
            continue;
        // "include" chooses the optional parts of the answer.
        QJsonObject detail = detailJson(candidate, call.user);
        // "catalog,series" keeps both parts, and no "include" at all keeps neither. Names are
        // compared exactly, so a blank after the comma makes the second name unknown.
        const QStringList parts = include.split(u',');
        if (!parts.contains("catalog"_L1))
            detail.remove("catalog"_L1);
        if (!parts.contains("series"_L1))
            detail.remove("series"_L1);
        return envelope(detail);
    }
    return failure(404, u"未找到该 ISBN 对应的图书"_s);
}

FakeResponse FakeBackend::addUserBook(const Call &call)
{
    const QString bookId = textField(call.body, u"bookId"_s).value_or(QString());
    const Book *found = book(bookId);
    if (!found)
        return failure(404, u"图书不存在"_s);
    // Adding a book twice leaves the first entry, with its progress and group, and answers it
    // again.
    if (!entryOf(call.user, bookId))
        putOnShelf(call.user, bookId);
    // The entry is looked up afresh because putOnShelf() may just have created it. `found` still
    // holds, as only the shelf has changed.
    return envelope(userBookJson(*found, *entryOf(call.user, bookId)));
}

// One path, two changes: the read flag or the reading total.
FakeResponse FakeBackend::patchUserBook(const Call &call)
{
    const QString bookId = textField(call.body, u"bookId"_s).value_or(QString());
    ShelfEntry *entry = entryOf(call.user, bookId);
    if (!entry)
        return failure(404, u"书架上没有这本书"_s);

    // The read flag goes first: a body with both fields changes only the flag.
    if (call.body.contains("isRead"_L1)) {
        if (!call.body.value("isRead"_L1).isBool())
            return failure(400, u"阅读状态无效"_s);
        entry->isRead = call.body.value("isRead"_L1).toBool();
        return envelope(QJsonObject{{u"bookId"_s, bookId}, {u"isRead"_s, entry->isRead}});
    }
    if (call.body.contains("readingSeconds"_L1)) {
        static const QRegularExpression digits(u"^\\d+$"_s);
        // Both 90 and "90" arrive here as "90". A fraction gives no text at all, and "-5" fails
        // the digits pattern.
        const std::optional<QString> text = textField(call.body, u"readingSeconds"_s);
        bool ok = text && digits.match(*text).hasMatch();
        // toLongLong() clears ok for digits beyond 64 bits, such as twenty nines, so these are
        // refused like other bad values.
        const qint64 seconds = ok ? text->toLongLong(&ok) : 0;
        if (!ok)
            return failure(400, u"阅读时长无效"_s);
        entry->readingSeconds = seconds;
        return envelope(QJsonObject{{u"bookId"_s, bookId}, {u"readingSeconds"_s, seconds}});
    }
    return failure(400, u"缺少要修改的字段"_s);
}

FakeResponse FakeBackend::deleteUserBook(const Call &call)
{
    const QString bookId = textField(call.body, u"bookId"_s).value_or(QString());
    if (!entryOf(call.user, bookId))
        return failure(404, u"书架上没有这本书"_s);
    // Only this user's entry goes, along with its progress and group; the book stays in the
    // catalogue and on other shelves.
    m_users[call.user].shelf.removeIf([&bookId](const ShelfEntry &entry) { return entry.bookId == bookId; });
    return envelope(QJsonValue::Null);
}

// ---- categories, authors and subscriptions -------------------------------------------

FakeResponse FakeBackend::categories(const Call &call)
{
    const QString type = call.request.queryValue(u"type"_s);
    const QString mode = call.request.queryValue(u"mode"_s);
    // The type is checked before the mode, so a request for the collected authors needs a valid
    // one too, although it does not use it.
    if (type != "author"_L1 && type != "series"_L1 && type != "year"_L1)
        return failure(400, u"不支持的分类类型"_s);

    // These are the authors the user collected, including ones with no book on the shelf, whereas
    // the author buckets below come from the shelf's books.
    if (mode == "authors"_L1) {
        QJsonArray authors;
        for (const Author &author : m_users.value(call.user).authors)
            authors.append(authorGroupJson(call.user, author));
        return envelope(authors);
    }

    const QList<Bucket> buckets = categoryBuckets(call.user, type);
    if (mode == "books"_L1) {
        const QString name = call.request.queryValue(u"name"_s);
        // An id takes precedence over the name as soon as it is in the query, even with an empty
        // value, which is why presence is asked separately.
        const bool hasId = call.request.query.hasQueryItem(u"id"_s);
        const QString id = call.request.queryValue(u"id"_s);
        QJsonArray books;
        for (const Bucket &bucket : buckets) {
            if (hasId ? bucket.id != id : bucket.name != name)
                continue;
            // categoryBuckets() leaves out entries whose book is not in the catalogue, so the
            // dereference is sound.
            for (const ShelfEntry &entry : bucket.entries)
                books.append(userBookJson(*book(entry.bookId), entry));
        }
        return envelope(books);
    }
    // Without a mode the answer is the summary of groups with their counts; any other word is
    // refused.
    if (!mode.isEmpty())
        return failure(400, u"不支持的查询方式"_s);

    QJsonArray groups;
    for (const Bucket &bucket : buckets)
        groups.append(QJsonObject{{u"id"_s, bucket.id}, {u"name"_s, bucket.name},
                                  {u"book_count"_s, qint64(bucket.entries.size())}});
    return envelope(groups);
}

FakeResponse FakeBackend::addAuthor(const Call &call)
{
    const QString externalId = textField(call.body, u"externalId"_s).value_or(QString());
    const QString name = call.body.value("name"_L1).toString();
    if (externalId.isEmpty() || name.isEmpty())
        return failure(400, u"缺少作家信息"_s);

    // A reference, because the author is added to the stored record; value() would give a copy and
    // the change would be lost.
    UserData &data = m_users[call.user];
    auto it = std::find_if(data.authors.begin(), data.authors.end(),
                           [&externalId](const Author &a) { return a.externalId == externalId; });
    // An author already collected is answered as stored, and the details in the new body are
    // ignored.
    if (it == data.authors.end()) {
        Author author{newId("author-"), externalId, name, {}, {}, {}, {}};
        author.avatarUrl = call.body.value("avatarUrl"_L1).toString();
        author.profileUrl = call.body.value("profileUrl"_L1).toString();
        author.intro = call.body.value("intro"_L1).toString();
        if (call.body.value("worksCount"_L1).isDouble())
            author.worksCount = call.body.value("worksCount"_L1).toInteger();
        data.authors.append(author);
        it = data.authors.end() - 1;
    }
    return envelope(authorGroupJson(call.user, *it));
}

FakeResponse FakeBackend::listSubscriptions(const Call &call)
{
    QJsonArray list;
    for (const Subscription &subscription : m_users.value(call.user).subscriptions)
        list.append(QJsonObject{{u"id"_s, subscription.id}, {u"name"_s, subscription.name}});
    return envelope(list);
}

// Two bodies share this endpoint: one subscription, or the one-time import of a list
// (by "migrationId"; a migration already applied changes nothing).
FakeResponse FakeBackend::postSubscription(const Call &call)
{
    UserData &data = m_users[call.user];
    // Returns the stored subscription for the id, or adds one. An existing subscription keeps its
    // name even if a different one is sent. The result is a copy, so it stays valid when the list
    // grows.
    const auto subscribe = [&data](const QString &id, const QString &name) {
        for (const Subscription &subscription : std::as_const(data.subscriptions))
            if (subscription.id == id)
                return subscription;
        data.subscriptions.append({id, name});
        return data.subscriptions.last();
    };

    // The mere presence of "migrationId" selects the import, so an empty one is an error and does
    // not fall through to the single subscription.
    if (call.body.contains("migrationId"_L1)) {
        const QString migration = call.body.value("migrationId"_L1).toString();
        if (migration.isEmpty() || !call.body.value("authors"_L1).isArray())
            return failure(400, u"导入数据无效"_s);
        // A repeated import is answered with the same success as the first, so a client may send
        // it again after losing the answer. Authors unsubscribed in the meantime are not brought
        // back.
        if (!data.migrations.contains(migration)) {
            for (const QJsonValue &value : call.body.value("authors"_L1).toArray()) {
                const QJsonObject author = value.toObject();
                // Entries without an id, and entries that are not objects, are skipped without
                // failing the import. A missing name is accepted here, unlike for a single
                // subscription.
                const QString id = textField(author, u"externalId"_s).value_or(QString());
                if (!id.isEmpty())
                    subscribe(id, author.value("name"_L1).toString());
            }
            // Recorded per user once the list has been applied; importedMigrations() reads it
            // back.
            data.migrations.append(migration);
        }
        return envelope(QJsonValue::Null);
    }

    const QString externalId = textField(call.body, u"externalId"_s).value_or(QString());
    const QString name = call.body.value("name"_L1).toString();
    if (externalId.isEmpty() || name.isEmpty())
        return failure(400, u"缺少作家信息"_s);
    const Subscription subscription = subscribe(externalId, name);
    return envelope(QJsonObject{{u"id"_s, subscription.id}, {u"name"_s, subscription.name}});
}

// Unsubscribing is idempotent: an author not subscribed is already gone.
FakeResponse FakeBackend::deleteSubscription(const Call &call)
{
    if (call.request.queryValue(u"source"_s) != "douban"_L1)
        return failure(400, u"不支持的来源"_s);
    const QString externalId = call.request.queryValue(u"externalId"_s);
    m_users[call.user].subscriptions.removeIf([&externalId](const Subscription &s) { return s.id == externalId; });
    return envelope(QJsonValue::Null);
}

// ---- shelf ---------------------------------------------------------------------------

FakeResponse FakeBackend::getShelf(const Call &call)
{
    const UserData data = m_users.value(call.user);
    QJsonArray books;
    for (const ShelfEntry &entry : data.shelf)
        if (const Book *found = book(entry.bookId))
            books.append(userBookJson(*found, entry));
    QJsonArray groups;
    for (const Group &group : data.groups)
        groups.append(QJsonObject{{u"id"_s, group.id}, {u"name"_s, group.name}});
    // Books and groups are two flat lists, joined by the "groupId" of each book. Empty groups are
    // listed as well.
    return envelope(QJsonObject{{u"books"_s, books}, {u"groups"_s, groups}});
}

FakeResponse FakeBackend::createGroup(const Call &call)
{
    const QString name = call.body.value("name"_L1).toString();
    if (name.trimmed().isEmpty())
        return failure(400, u"分组名称不能为空"_s);
    QStringList bookIds;
    // Every book is checked before the group is made, so a refusal leaves the shelf untouched. A
    // missing list gives an empty group.
    for (const QJsonValue &value : call.body.value("bookIds"_L1).toArray()) {
        const QString bookId = value.toString();
        if (!entryOf(call.user, bookId))
            return failure(404, u"书架上没有这本书"_s);
        bookIds.append(bookId);
    }
    const QString id = addGroup(call.user, name, bookIds);
    return envelope(QJsonObject{{u"id"_s, id}, {u"name"_s, name}});
}

FakeResponse FakeBackend::patchShelf(const Call &call)
{
    const QString action = call.body.value("action"_L1).toString();
    // A missing or null id reads as empty, which means "no group" to a move and finds no group to
    // rename.
    const QString groupId = textField(call.body, u"groupId"_s).value_or(QString());

    if (action == "move"_L1) {
        const QString bookId = textField(call.body, u"bookId"_s).value_or(QString());
        ShelfEntry *entry = entryOf(call.user, bookId);
        if (!entry)
            return failure(404, u"书架上没有这本书"_s);
        // Checked before the entry is written, so a book cannot be moved into a group this user
        // does not have. An empty id skips the check and takes the book out of its group.
        if (!groupId.isEmpty() && !groupOf(call.user, groupId))
            return failure(404, u"分组不存在"_s);
        entry->groupId = groupId;
        return envelope(QJsonObject{
            {u"bookId"_s, bookId},
            {u"groupId"_s, groupId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(groupId)}});
    }
    if (action == "rename"_L1) {
        Group *group = groupOf(call.user, groupId);
        if (!group)
            return failure(404, u"分组不存在"_s);
        const QString name = call.body.value("name"_L1).toString();
        if (name.trimmed().isEmpty())
            return failure(400, u"分组名称不能为空"_s);
        // Blanks are trimmed for the check only; the name is stored as it was sent. Books refer to
        // the group by id, so they need no change.
        group->name = name;
        return envelope(QJsonObject{{u"id"_s, group->id}, {u"name"_s, group->name}});
    }
    return failure(400, u"不支持的操作"_s);
}

// Dissolving a group leaves its books loose on the shelf.
FakeResponse FakeBackend::deleteGroup(const Call &call)
{
    const QString groupId = textField(call.body, u"groupId"_s).value_or(QString());
    if (!groupOf(call.user, groupId))
        return failure(404, u"分组不存在"_s);
    // The group was found above, so the user exists and the subscript creates nothing.
    UserData &data = m_users[call.user];
    data.groups.removeIf([&groupId](const Group &group) { return group.id == groupId; });
    // Without this the books would go on answering the id of a group that is no longer listed.
    for (ShelfEntry &entry : data.shelf)
        if (entry.groupId == groupId)
            entry.groupId.clear();
    return envelope(QJsonValue::Null);
}

// ---- cover upload --------------------------------------------------------------------

FakeResponse FakeBackend::uploadFile(const Call &call)
{
    // The body is parsed from the raw request, as the endpoint's row turns JSON parsing off.
    const std::optional<FilePart> part = filePart(call.request.header("Content-Type"), call.request.body);
    if (!part)
        return failure(400, u"缺少上传的文件"_s);

    Upload upload;
    upload.user = call.user;
    upload.fileName = part->fileName;
    upload.contentType = part->contentType;
    upload.bytes = part->bytes;
    // A fresh id for each upload keeps two uploads of the same file apart, and the declared name
    // takes no part in the path.
    upload.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    upload.extension = storedExtension(*part);
    upload.path = u"covers/%1.%2"_s.arg(upload.uuid, upload.extension);
    m_uploads.append(upload);

    return envelope(QJsonObject{
        {u"path"_s, upload.path},
        {u"fullPath"_s, baseUrl().toString() + u"/uploads/"_s + upload.path},
        {u"uuid"_s, upload.uuid},
        {u"extension"_s, upload.extension},
    });
}
