/*
 * Talks to the backend over HTTP and turns its JSON answers into the program's own types. A call
 * builds a Request and hands it to run, which sends it through performRequest, unwraps the
 * envelope, decodes "data" and checks the envelope's code. Book lists and the shelf use decoders
 * that take the whole body, and the cover upload builds its own multipart request. These paths go
 * through reported, which tells the client's error handler of a failure unless it was a
 * cancellation. The coroutines take the client by value, so a running call does not depend on the
 * object it was started from.
 */
#include "backend/APIClient.h"

#include "backend/BookListDecoder.h"
#include "backend/JsonReading.h"
#include "core/Async.h"
#include "core/LocalFile.h"
#include "core/Network.h"
#include "core/OffThread.h"
#include "core/UrlEncoding.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// A chosen cover larger than this is refused before it is read.
constexpr qint64 kMaxCoverBytes = 20LL * 1024 * 1024;

QString httpFailureText(int status)
{
    return u"请求失败（HTTP %1）"_s.arg(status);
}

// A blank text says nothing to the reader: it counts as absent.
std::optional<QString> meaningful(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// The "msg" or "message" of a failed answer, the first that is not blank. Anything
// that is not an object whose two keys are texts (or absent) counts as undecodable
// and yields none.
std::optional<QString> serverMessage(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue msg = object.value("msg"_L1);
    const QJsonValue message = object.value("message"_L1);
    const auto usable = [](const QJsonValue &v) { return v.isUndefined() || v.isNull() || v.isString(); };
    // One key of the wrong type discards both: {"msg": 1, "message": "x"} yields none, although
    // "message" is readable.
    if (!usable(msg) || !usable(message))
        return std::nullopt;
    // A blank "msg" falls through to "message", so {"msg": " ", "message": "full"} yields "full".
    if (const auto text = meaningful(msg.isString() ? std::optional(msg.toString()) : std::nullopt))
        return text;
    return meaningful(message.isString() ? std::optional(message.toString()) : std::nullopt);
}

// An absent code counts as success, since an answer may leave it out. Otherwise only the integer
// 200 or the exact text "200" succeeds; 0 and 201 are failures even when the HTTP status was fine.
bool envelopeSucceeded(const APIClient::Envelope &envelope)
{
    if (!envelope.code)
        return true;
    if (const auto *integer = std::get_if<qint64>(&*envelope.code))
        return *integer == 200;
    return std::get<QString>(*envelope.code) == "200"_L1;
}

// Prefers "msg" over "message", the same order as serverMessage, so that a failure reads the same
// whether it came with an HTTP error or inside a 2xx answer. Blank texts are skipped, and the
// fallback is used when neither says anything.
QString envelopeFailureText(const APIClient::Envelope &envelope, const QString &fallback)
{
    if (const auto msg = meaningful(envelope.msg))
        return *msg;
    if (const auto message = meaningful(envelope.message))
        return *message;
    return fallback;
}

// The common start of JSON calls and the cover upload. The given timeout replaces the one in the
// backend policy; the caller adds Content-Type itself, because it depends on the body.
QNetworkRequest backendRequest(const QUrl &url, const QString &userID, std::chrono::milliseconds timeout)
{
    Network::RequestPolicy policy = Network::RequestPolicy::backend();
    policy.timeout = timeout;
    QNetworkRequest request = Network::makeRequest(url, policy);
    request.setRawHeader("Accept", "application/json");
    // Without a user the header is left out altogether rather than sent with no value.
    if (!userID.isEmpty())
        request.setRawHeader("x-user-id", userID.toUtf8());
    return request;
}

// Holds any HTTP status, including errors: judging it is left to the caller, which has its own
// wording for a failure.
struct Answer {
    int status;
    QByteArray body;
};

// The status and body of a finished reply. A transport failure, also one after the
// status line (a body cut short, a time-out after the headers), throws NetworkError:
// a half answer is never taken for a whole one.
Answer readAnswer(QNetworkReply &reply)
{
    // Tested before the transport check, so an oversized answer is told as an unrecognisable one
    // even if the reply also counts as failed in transport.
    if (Network::answerTooLarge(reply))
        throw APIClientError::invalidResponse();
    if (Network::failedInTransport(reply))
        throw NetworkError::fromReply(reply);
    // A reply can finish without a status line having been read; there is then nothing to judge,
    // and toInt() would give a misleading 0.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw APIClientError::invalidResponse();
    return {status.toInt(), Network::takeBody(reply)};
}

// Gives a failure found before any request the same shape as a failed request: the exception is
// kept in the task and appears when the caller awaits it, not at the call itself.
template<typename T>
QCoro::Task<T> failWith(APIClientError error)
{
    // The co_return below is never reached but must stay: it is what makes this function a
    // coroutine. Without it the throw would leave the call directly instead of through the task.
    // The condition keeps that line from being plainly dead code.
    if (true)
        throw error;
    co_return T{};
}

// The body shared by adding and subscribing to an author. The personage ID is dereferenced
// unchecked, so callers must first turn away authors for whom lacksPersonageID is true. Absent
// optional fields are left out, not sent as null.
QJsonObject authorBody(const AuthorReference &author)
{
    QJsonObject body{
        {u"source"_s, u"douban"_s},
        {u"externalId"_s, *author.personageID},
        {u"name"_s, author.name},
    };
    if (author.avatarURL)
        body.insert(u"avatarUrl"_s, *author.avatarURL);
    if (author.profileURL)
        body.insert(u"profileUrl"_s, *author.profileURL);
    if (author.intro)
        body.insert(u"intro"_s, *author.intro);
    if (author.worksCount)
        body.insert(u"worksCount"_s, *author.worksCount);
    return body;
}

// Guards authorBody: absent and empty both count as lacking. The text is not trimmed, so an ID of
// spaces would pass.
bool lacksPersonageID(const AuthorReference &author)
{
    return !author.personageID || author.personageID->isEmpty();
}

// The stored reading time: a JSON integer, else a text of digits; else none.
std::optional<qint64> readingSecondsField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // Tests whether there is a value, not whether it is above zero: a stored 0 is returned as 0
    // and does not fall through to the text form.
    if (const auto integer = Json::integral(value))
        return integer;
    if (value.isString() && !value.toString().isEmpty())
        return Json::parseDigitText(value.toString());
    return std::nullopt;
}

// For calls whose answer carries nothing of use. The envelope is still decoded, so a body that is
// not empty must have a "data" key, though its value may be anything.
const auto ignoreData = [](const QJsonValue &) {};

} // namespace

// ---- errors ---------------------------------------------------------------------

APIClientError::APIClientError(Kind kind, QString text)
    : AppError(std::move(text))
    , m_kind(kind)
{
}

// Carries its text to the reader as it is. It is used for the backend's own messages and also for
// refusals made here before sending, such as an unusable id.
APIClientError APIClientError::server(QString text)
{
    return APIClientError(Kind::Server, std::move(text));
}

APIClientError APIClientError::invalidBaseURL()
{
    return APIClientError(Kind::InvalidBaseURL, u"API 地址无效，请在设置中检查"_s);
}

// Covers answers that cannot be used although no server text explains why: too large, without a
// status, without the book asked for, or with a broken group in a category list.
APIClientError APIClientError::invalidResponse()
{
    return APIClientError(Kind::InvalidResponse, u"服务器返回了无法识别的数据"_s);
}

// ---- request helpers -----------------------------------------------------------

namespace APIRequest {

// Reads the wrapper around an answer without interpreting "data", which is left to the call's own
// decoder. The key must be present but may be null: {"data": null} passes here, while {} throws
// KeyNotFound.
APIClient::Envelope decodeEnvelope(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, {}, u"不是有效的 JSON：%1"_s.arg(error.errorString()));
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, {}, u"应为对象"_s);
    const QJsonObject object = document.object();

    APIClient::Envelope envelope;
    if (!object.contains("data"_L1))
        throw DecodingError(DecodingError::Kind::KeyNotFound, u"data"_s);
    envelope.data = object.value("data"_L1);
    envelope.message = Json::optionalString(object, "message"_L1, {});
    envelope.msg = Json::optionalString(object, "msg"_L1, {});

    const QJsonValue code = object.value("code"_L1);
    // An absent or null code stays unset, which envelopeSucceeded takes as success. 200 is kept as
    // an integer and "200" as text; a value of another kind, such as true, fails the decoding
    // rather than being ignored.
    if (!code.isUndefined() && !code.isNull()) {
        if (const auto integer = Json::integral(code))
            envelope.code = *integer;
        else if (code.isString())
            envelope.code = code.toString();
        else
            throw DecodingError(DecodingError::Kind::TypeMismatch, u"code"_s, u"应为整数或文本"_s);
    }
    return envelope;
}

// Ids must pass through here before they are joined into a path; requestURL takes its path as
// already encoded and cannot tell an id's own slash from a separator.
QString pathSegment(const QString &text)
{
    return UrlEncoding::component(text);
}

QString encodeQuery(const QList<QPair<QString, QString>> &items)
{
    return UrlEncoding::formEncode(items);
}

// Joins the configured address and an already encoded path, keeping any path the address has of
// its own. It throws instead of returning an unusable URL, so it belongs inside a coroutine if the
// failure is to reach the caller through the task.
QUrl requestURL(const QUrl &baseURL, const QString &path, const QList<QPair<QString, QString>> &query)
{
    // An id of "." or ".." would climb out of its resource once the path is normalised,
    // and an empty one names the collection itself.
    const QStringList segments = path.split(u'/');
    if (segments.contains("."_L1) || segments.contains(".."_L1))
        throw APIClientError::server(u"请求地址无效：编号不能是“.”或“..”"_s);
    // The search starts at 1 because the leading slash gives an empty first segment. "/api/book/"
    // splits into "", "api", "book", "", so the empty id is found at 3 and refused; "/api/book/42"
    // has none and passes.
    if (segments.indexOf(QString(), 1) > 0)
        throw APIClientError::server(u"请求地址无效：编号不能为空"_s);
    QUrl url = baseURL;
    QString basePath = baseURL.path(QUrl::FullyEncoded);
    // The path brings its own leading slash. A base of "/v1/" is cut to "/v1" and becomes
    // "/v1/api/book" rather than "/v1//api/book".
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    // Strict mode takes the text as already percent-encoded. The default mode would encode the
    // percent signs again, turning "%2F" in an id into "%252F".
    url.setPath(basePath + path, QUrl::StrictMode);
    // A null query also removes one written in the base address, which would otherwise travel with
    // each request that has none of its own.
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(encodeQuery(query), QUrl::StrictMode);
    url.setFragment(QString());
    if (!url.isValid() || url.scheme().isEmpty())
        throw APIClientError::invalidBaseURL();
    return url;
}

// Builds a form with a single part named "file". The boundary must be the very one given in the
// request's Content-Type header, and must not occur in the file's bytes; nothing here checks that.
QByteArray multipartBody(const QByteArray &boundary, const QString &fileName, const QString &mimeType,
                         const QByteArray &fileBytes)
{
    // A file name must not end the quoted value or the header line.
    QByteArray safeName = fileName.toUtf8();
    // A file called a"b.png is sent as a%22b.png.
    safeName.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");

    QByteArray body;
    // The extra 256 bytes are room for the part headers, to avoid copying a large file again as
    // the body grows. It is no limit: a long name only costs another allocation.
    body.reserve(fileBytes.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + safeName + "\"\r\n";
    body += "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    body += fileBytes;
    // The line break before the boundary belongs to the delimiter, not to the file, and the two
    // closing dashes mark the end of the form.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

namespace {

// Ignores case and returns an empty text for an extension it does not know, which lets the two
// callers choose different fallbacks: one settles for PNG, the other looks at the bytes.
QString knownExtensionType(const QString &extension)
{
    const QString lower = extension.toLower();
    if (lower == "jpg"_L1 || lower == "jpeg"_L1)
        return u"image/jpeg"_s;
    if (lower == "heic"_L1)
        return u"image/heic"_s;
    if (lower == "webp"_L1)
        return u"image/webp"_s;
    if (lower == "png"_L1)
        return u"image/png"_s;
    // The server stores what it is told: a GIF, BMP or TIFF labelled PNG is a broken cover.
    if (lower == "gif"_L1)
        return u"image/gif"_s;
    if (lower == "bmp"_L1)
        return u"image/bmp"_s;
    if (lower == "tif"_L1 || lower == "tiff"_L1)
        return u"image/tiff"_s;
    return {};
}

} // namespace

QString mimeTypeForExtension(const QString &extension)
{
    const QString known = knownExtensionType(extension);
    return known.isEmpty() ? u"image/png"_s : known;
}

// The extension decides when it is known, without a look at the content: "cover.JPG" is image/jpeg
// whatever it holds. Only an unknown or missing extension leads to the bytes being examined.
QString coverContentType(const QString &extension, const QByteArray &bytes)
{
    const QString known = knownExtensionType(extension);
    if (!known.isEmpty())
        return known;
    // Only the raster types a cover may be: an SVG is never declared as itself.
    static const QStringList raster{u"image/jpeg"_s, u"image/png"_s, u"image/gif"_s, u"image/bmp"_s,
                                    u"image/tiff"_s, u"image/webp"_s, u"image/heif"_s};
    // Detected types outside the list, or content that is not recognised, are declared as PNG.
    const QString sniffed = QMimeDatabase().mimeTypeForData(bytes).name();
    return raster.contains(sniffed) ? sniffed : u"image/png"_s;
}

} // namespace APIRequest

// ---- the core ---------------------------------------------------------------------

APIClient APIClient::make(const QString &baseURL, const QString &userID, QNetworkAccessManager *session,
                          ErrorHandler errorHandler)
{
    // Strict parsing rejects malformed addresses instead of repairing them, and an address without
    // a scheme, such as "example/api", is refused here rather than at the first request.
    const QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.isRelative())
        throw APIClientError::invalidBaseURL();
    APIClient client;
    client.m_baseURL = url;
    client.m_userID = userID;
    client.m_session = session;
    client.m_errorHandler = std::move(errorHandler);
    client.m_timeout = Network::RequestPolicy::backend().timeout;
    return client;
}

// Sends one JSON request and returns the raw body of a 2xx answer; everything else is thrown. It
// does not report errors itself, as its callers run inside reported and the handler would hear of
// them twice.
QCoro::Task<QByteArray> APIClient::performRequest(APIClient client, Request request)
{
    const QUrl url = APIRequest::requestURL(client.m_baseURL, request.path, request.query);
    QNetworkRequest networkRequest = backendRequest(url, client.m_userID, client.m_timeout);
    std::optional<QByteArray> payload;
    // Only a request with a body declares a content type; for the others the payload stays absent,
    // which differs from an empty one.
    if (request.body) {
        networkRequest.setRawHeader("Content-Type", "application/json");
        payload = QJsonDocument(*request.body).toJson(QJsonDocument::Compact);
    }
    const ReplyPtr finished = co_await awaitReply(
        Network::send(client.m_session, networkRequest, request.method, payload), client.m_cancellation);

    // Oversized answers and transport failures throw here, before the status is looked at, so a
    // cut-short error page is not searched for a message.
    Answer answer = readAnswer(*finished);
    // The server's own words come first. A 404 whose body holds no usable message reads "请求失败（HTTP
    // 404）".
    if (answer.status < 200 || answer.status > 299)
        throw APIClientError::server(serverMessage(answer.body).value_or(httpFailureText(answer.status)));
    co_return std::move(answer.body);
}

// A cancelled request is not an error to the reader, so it stays silent; so does a client without
// a handler.
void APIClient::report(const APIClient &client, const std::exception_ptr &error)
{
    if (!client.m_errorHandler || isRequestCancellation(error))
        return;
    client.m_errorHandler(errorMessage(error));
}

// Wraps a whole call so that its failure reaches the handler once, wherever it arose: building the
// address, the transport, the decoding or the envelope's code. The outcome is captured first
// because the handler must run before it is passed on to the caller.
template<typename T>
QCoro::Task<T> APIClient::reported(APIClient client, QCoro::Task<T> task)
{
    TaskOutcome<T> outcome = co_await capture(std::move(task));
    if (outcome.failed())
        report(client, outcome.error());
    co_return outcome.take();
}

// The usual way to make a call: decodeAnswer does the work and reported watches over it. The type
// T is what decode returns, or void when the answer is only checked.
template<typename T, typename Decode>
QCoro::Task<T> APIClient::run(APIClient client, Request request, Decode decode)
{
    // Kept as a statement of its own: the client is copied here and moved on the next line. Within
    // one call the order of the arguments is not fixed, and the move could come before the copy.
    QCoro::Task<T> answer = decodeAnswer<T>(client, std::move(request), std::move(decode));
    return reported<T>(std::move(client), std::move(answer));
}

// Decodes "data" with `decode`, then checks the envelope's code (the data is decoded
// first, so a broken "data" fails even beside an error code).
template<typename T, typename Decode>
QCoro::Task<T> APIClient::decodeAnswer(APIClient client, Request request, Decode decode)
{
    // Read before the request is moved away on the next line.
    const bool acceptsEmptyBody = request.acceptsEmptyBody;
    const QByteArray body = co_await performRequest(client, std::move(request));
    // Where the request allows it, a 2xx answer with no bytes stands for success: the default
    // envelope has no code, which envelopeSucceeded accepts. Other requests send the empty body to
    // decodeEnvelope, which throws.
    const Envelope envelope = acceptsEmptyBody && body.isEmpty() ? Envelope{} : APIRequest::decodeEnvelope(body);
    if constexpr (std::is_void_v<T>) {
        // The decoder still runs for its checks, and an exception from it fails the call. No
        // co_return is needed, since the co_await above already makes this a coroutine.
        decode(envelope.data);
        if (!envelopeSucceeded(envelope))
            throw APIClientError::server(envelopeFailureText(envelope, u"请求失败"_s));
    } else {
        T result = decode(envelope.data);
        if (!envelopeSucceeded(envelope))
            throw APIClientError::server(envelopeFailureText(envelope, u"请求失败"_s));
        co_return result;
    }
}

// The counterpart of run for book lists, whose decoder reads envelope and books together from the
// raw body instead of receiving a parsed "data".
QCoro::Task<QList<UserBook>> APIClient::runBookList(APIClient client, Request request)
{
    QCoro::Task<QList<UserBook>> books = decodeBookList(client, std::move(request));
    return reported<QList<UserBook>>(std::move(client), std::move(books));
}

QCoro::Task<QList<UserBook>> APIClient::decodeBookList(APIClient client, Request request)
{
    const QByteArray body = co_await performRequest(client, std::move(request));
    BookListAnswer answer = decodeBookListAnswer(body);
    if (!envelopeSucceeded(answer.envelope))
        throw APIClientError::server(envelopeFailureText(answer.envelope, u"请求失败"_s));
    co_return std::move(answer.books);
}

// ---- books, reading time and sign-in ----------------------------------------------

QCoro::Task<QList<UserBook>> APIClient::fetchBooks(std::optional<QString> keyword) const
{
    Request request{u"/api/book"_s, "GET", {}, {}};
    // A blank keyword is dropped and the request goes out unfiltered. The trimming is only for
    // this test: a keyword with spaces around it is sent as typed.
    if (keyword && !keyword->trimmed().isEmpty())
        request.query.append({u"keyword"_s, *keyword});
    return runBookList(*this, std::move(request));
}

QCoro::Task<bool> APIClient::setRead(const QString &bookID, bool isRead) const
{
    Request request{u"/api/userBook"_s, "PATCH", {}, QJsonObject{{u"bookId"_s, bookID}, {u"isRead"_s, isRead}}};
    // The result is the state the server answers with, not the one that was asked for, so callers
    // should take it over.
    return run<bool>(*this, std::move(request), [](const QJsonValue &data) {
        return ReadStatusResponse::fromJson(data, u"data"_s).isRead;
    });
}

QCoro::Task<void> APIClient::deleteBook(const QString &bookID) const
{
    // The closing true lets the server answer with an empty body; the other calls that ignore
    // their data pass it too.
    Request request{u"/api/userBook"_s, "DELETE", {}, QJsonObject{{u"bookId"_s, bookID}}, true};
    return run<void>(*this, std::move(request), ignoreData);
}

QCoro::Task<qint64> APIClient::updateReadingSeconds(const QString &bookID, qint64 seconds) const
{
    // The seconds travel as text, so 3600 is sent as "3600"; the answer may hold either form,
    // which readingSecondsField sorts out.
    Request request{u"/api/userBook"_s, "PATCH", {},
                    QJsonObject{{u"bookId"_s, bookID}, {u"readingSeconds"_s, QString::number(seconds)}}};
    return run<qint64>(*this, std::move(request), [seconds](const QJsonValue &data) {
        const QJsonObject object = Json::requireObject(data, u"data"_s);
        // Tries "readingSeconds", then "reading_seconds", and last the value just sent.
        // {"reading_seconds": "90"} gives 90, and an object with neither key gives back the
        // seconds passed in, so a sparse answer does not fail the call.
        if (const auto camel = readingSecondsField(object, "readingSeconds"_L1))
            return *camel;
        return readingSecondsField(object, "reading_seconds"_L1).value_or(seconds);
    });
}

QCoro::Task<AuthUser> APIClient::loginWithDouban(const DoubanAuthProfile &profile) const
{
    // The profile address is sent under both spellings of its key; a change to one must be made to
    // the other.
    Request request{u"/api/auth/douban"_s, "POST", {},
                    QJsonObject{
                        {u"provider"_s, u"douban"_s},
                        {u"providerUserId"_s, profile.providerUserId},
                        {u"profileUrl"_s, profile.profileURL},
                        {u"profileURL"_s, profile.profileURL},
                        {u"name"_s, profile.name},
                        {u"avatar"_s, profile.avatar},
                    }};
    return run<AuthUser>(*this, std::move(request), [](const QJsonValue &data) {
        return AuthLoginResponse::fromJson(data, u"data"_s).user;
    });
}

QCoro::Task<BookDetail> APIClient::saveDoubanBook(const BookDetail &book, const QString &subjectID,
                                                  bool addToShelf) const
{
    // Only the titles of the catalog items are sent, as a flat list, and the key is there even
    // when the list is empty.
    QJsonArray catalog;
    for (const CatalogItem &item : book.catalog)
        catalog.append(item.title);
    QJsonObject body{
        {u"source"_s, u"douban"_s},
        {u"addToShelf"_s, addToShelf},
        {u"subjectId"_s, subjectID},
        {u"isbn"_s, book.isbn},
        {u"title"_s, book.title},
        {u"catalog"_s, catalog},
    };
    // Pairs each JSON key with a pointer to its optional text in the book. The pointers are used
    // only in the loop below, before the call returns, so they do not outlive the book. A text
    // that is present but empty is still sent; an absent one has no key.
    const std::pair<const char16_t *, const std::optional<QString> *> texts[] = {
        {u"subtitle", &book.subtitle}, {u"author", &book.author},   {u"publisher", &book.publisher},
        {u"published", &book.published}, {u"price", &book.price},   {u"cover", &book.cover},
        {u"pages", &book.pages},       {u"binding", &book.binding}, {u"summary", &book.summary},
        {u"authorIntro", &book.authorIntro},
    };
    for (const auto &[key, value] : texts)
        if (*value)
            body.insert(QString::fromUtf16(key), **value);
    if (book.rating)
        body.insert(u"rating_value"_s, *book.rating);
    if (book.ratingCount)
        body.insert(u"rating_count"_s, *book.ratingCount);

    return run<BookDetail>(*this, Request{u"/api/book"_s, "POST", {}, body},
                           [](const QJsonValue &data) { return BookDetail::fromJson(data, u"data"_s); });
}

// ---- shelf ---------------------------------------------------------------------------

QCoro::Task<ShelfSnapshot> APIClient::fetchShelf() const
{
    // Does by hand what run does, because the shelf is decoded from the whole body on another
    // thread instead of by a decoder for "data".
    QCoro::Task<ShelfSnapshot> shelf = decodeShelf(*this, Request{u"/api/userShelf"_s, "GET", {}, {}});
    return reported<ShelfSnapshot>(*this, std::move(shelf));
}

// A shelf can hold tens of thousands of books: its answer is read on the pool, in one
// pass where it has the common shape.
QCoro::Task<ShelfSnapshot> APIClient::decodeShelf(APIClient client, Request request)
{
    QByteArray body = co_await performRequest(client, std::move(request));
    // The bytes are moved into the task, so the worker owns what it reads and does not reach back
    // into this coroutine. The client is not used there; the code is checked after the await.
    QCoro::Task<ShelfAnswer> decoding = offThread([body = std::move(body)] { return decodeShelfAnswer(body); });
    ShelfAnswer answer = co_await std::move(decoding);
    if (!envelopeSucceeded(answer.envelope))
        throw APIClientError::server(envelopeFailureText(answer.envelope, u"请求失败"_s));
    co_return std::move(answer.snapshot);
}

QCoro::Task<ShelfGroup> APIClient::createShelfGroup(const QString &name, const QStringList &bookIDs) const
{
    Request request{u"/api/userShelf"_s, "POST", {},
                    QJsonObject{{u"name"_s, name}, {u"bookIds"_s, QJsonArray::fromStringList(bookIDs)}}};
    return run<ShelfGroup>(*this, std::move(request),
                           [](const QJsonValue &data) { return ShelfGroup::fromJson(data, u"data"_s); });
}

QCoro::Task<void> APIClient::moveShelfBook(const QString &bookID, const std::optional<QString> &groupID) const
{
    // Moving and renaming share this address and method and differ only by "action". A book that
    // leaves its group is sent with an empty group id, not with null or a missing key.
    Request request{u"/api/userShelf"_s, "PATCH", {},
                    QJsonObject{{u"action"_s, u"move"_s},
                                {u"bookId"_s, bookID},
                                {u"groupId"_s, groupID.value_or(QString())}}};
    return run<void>(*this, std::move(request), [](const QJsonValue &data) {
        // The answer is checked, not used: {"bookId": text, "groupId": text or null}.
        const QJsonObject object = Json::requireObject(data, u"data"_s);
        Json::requiredString(object, "bookId"_L1, u"data"_s);
        Json::optionalString(object, "groupId"_L1, u"data"_s);
    });
}

QCoro::Task<void> APIClient::renameShelfGroup(const QString &groupID, const QString &name) const
{
    Request request{u"/api/userShelf"_s, "PATCH", {},
                    QJsonObject{{u"action"_s, u"rename"_s}, {u"groupId"_s, groupID}, {u"name"_s, name}}};
    // The returned group is decoded and dropped: an answer that is not a valid group fails the
    // rename.
    return run<void>(*this, std::move(request),
                     [](const QJsonValue &data) { ShelfGroup::fromJson(data, u"data"_s); });
}

QCoro::Task<void> APIClient::deleteShelfGroup(const QString &groupID) const
{
    Request request{u"/api/userShelf"_s, "DELETE", {}, QJsonObject{{u"groupId"_s, groupID}}, true};
    return run<void>(*this, std::move(request), ignoreData);
}

// ---- categories, authors and subscriptions ------------------------------------------

QCoro::Task<QList<CategoryGroup>> APIClient::fetchCategoryGroups(const QString &type) const
{
    Request request{u"/api/userBook/categories"_s, "GET", {{u"type"_s, type}}, {}};
    return run<QList<CategoryGroup>>(*this, std::move(request), [](const QJsonValue &data) {
        // As for the shelf's authors: one broken group fails the list, in plain words.
        try {
            return Json::decodeList<CategoryGroup>(data, u"data"_s);
        } catch (const DecodingError &) {
            // Only faults inside "data" are reworded. Bad JSON or a missing "data" key is found
            // earlier, in decodeEnvelope, and still surfaces as a DecodingError.
            throw APIClientError::invalidResponse();
        }
    });
}

QCoro::Task<QList<CategoryGroup>> APIClient::fetchShelfAuthors() const
{
    // Uses the same address as fetchCategoryGroups; the added mode=authors selects this list, and
    // mode=books in fetchCategoryBooks selects the books of one group.
    Request request{u"/api/userBook/categories"_s, "GET", {{u"type"_s, u"author"_s}, {u"mode"_s, u"authors"_s}}, {}};
    return run<QList<CategoryGroup>>(*this, std::move(request), [](const QJsonValue &data) {
        // One group without its name or count fails the whole list, and the reader
        // is told so in plain words rather than by the field that failed.
        try {
            return Json::decodeList<CategoryGroup>(data, u"data"_s);
        } catch (const DecodingError &) {
            throw APIClientError::invalidResponse();
        }
    });
}

QCoro::Task<QList<UserBook>> APIClient::fetchCategoryBooks(const QString &type, const QString &name,
                                                           const std::optional<QString> &id) const
{
    Request request{u"/api/userBook/categories"_s, "GET",
                    {{u"type"_s, type}, {u"name"_s, name}, {u"mode"_s, u"books"_s}}, {}};
    // The id is added only when known; without it the group is identified by type and name alone.
    if (id)
        request.query.append({u"id"_s, *id});
    return runBookList(*this, std::move(request));
}

QCoro::Task<CategoryGroup> APIClient::addAuthor(const AuthorReference &author) const
{
    // Must come before authorBody, which relies on the ID. This refusal does not pass through
    // reported, so the error handler stays silent and only the awaiting caller learns of it.
    if (lacksPersonageID(author))
        return failWith<CategoryGroup>(APIClientError::server(u"该作家缺少豆瓣人物 ID，暂时无法添加"_s));
    return run<CategoryGroup>(*this, Request{u"/api/userAuthor"_s, "POST", {}, authorBody(author)},
                              [](const QJsonValue &data) { return CategoryGroup::fromJson(data, u"data"_s); });
}

QCoro::Task<QList<SubscribedAuthor>> APIClient::fetchAuthorSubscriptions() const
{
    return run<QList<SubscribedAuthor>>(*this, Request{u"/api/userAuthorSubscription"_s, "GET", {}, {}},
                                        [](const QJsonValue &data) {
                                            return Json::decodeList<SubscribedAuthor>(data, u"data"_s);
                                        });
}

QCoro::Task<SubscribedAuthor> APIClient::subscribeAuthor(const AuthorReference &author) const
{
    if (lacksPersonageID(author))
        return failWith<SubscribedAuthor>(APIClientError::server(u"该作家缺少豆瓣人物 ID，暂时无法订阅"_s));
    return run<SubscribedAuthor>(*this, Request{u"/api/userAuthorSubscription"_s, "POST", {}, authorBody(author)},
                                 [](const QJsonValue &data) { return SubscribedAuthor::fromJson(data, u"data"_s); });
}

QCoro::Task<void> APIClient::unsubscribeAuthor(const QString &id) const
{
    // The author is named in the query and the request has no body, unlike the shelf's deletions,
    // which carry their ids in JSON.
    Request request{u"/api/userAuthorSubscription"_s, "DELETE",
                    {{u"source"_s, u"douban"_s}, {u"externalId"_s, id}}, {}, true};
    return run<void>(*this, std::move(request), ignoreData);
}

QCoro::Task<void> APIClient::importAuthorSubscriptions(const QList<SubscribedAuthor> &authors,
                                                       const QString &migrationID) const
{
    // The whole list goes out in one request, to the same address that subscribes a single author;
    // "authors" and "migrationId" set the two bodies apart. Only id and name are taken from each
    // author.
    QJsonArray list;
    for (const SubscribedAuthor &author : authors)
        list.append(QJsonObject{{u"source"_s, u"douban"_s}, {u"externalId"_s, author.id}, {u"name"_s, author.name}});
    Request request{u"/api/userAuthorSubscription"_s, "POST", {},
                    QJsonObject{{u"migrationId"_s, migrationID}, {u"authors"_s, list}}, true};
    return run<void>(*this, std::move(request), ignoreData);
}

// ---- book detail, ISBN lookup, manual entry and cover upload -------------------------

QCoro::Task<BookDetail> APIClient::fetchBookDetail(const QString &id) const
{
    // Passes a copy of the client and the id to a coroutine that owns both, so neither this object
    // nor the caller's text has to live until the answer arrives.
    return fetchBookDetailChecked(*this, id);
}

QCoro::Task<BookDetail> APIClient::fetchBookDetailChecked(APIClient client, QString id)
{
    // An empty id is not sent: the path would end in a slash, and requestURL refuses it while the
    // request is being built.
    Request request{u"/api/book/"_s + APIRequest::pathSegment(id), "GET", {}, {}};
    // Decoding into an optional makes "no book" a successful answer as far as run is concerned;
    // failures of the request itself are reported there as usual.
    const auto book = co_await run<std::optional<BookDetail>>(client, std::move(request), &BookDetail::fromOneOrMany);
    // An answer that holds no book is not reported: the caller says what is missing.
    if (!book)
        throw APIClientError::invalidResponse();
    co_return *book;
}

QCoro::Task<BookDetail> APIClient::lookupISBN(const QString &isbn, bool fetchSeries) const
{
    // Both parameters follow the one flag and must stay in step: with it they read
    // include=catalog,series and fetchSeries=true, without it include=catalog and
    // fetchSeries=false.
    Request request{u"/api/book/isbn/"_s + APIRequest::pathSegment(isbn), "GET",
                    {{u"include"_s, fetchSeries ? u"catalog,series"_s : u"catalog"_s},
                     {u"fetchSeries"_s, fetchSeries ? u"true"_s : u"false"_s}},
                    {}};
    return run<BookDetail>(*this, std::move(request),
                           [](const QJsonValue &data) { return BookDetail::fromJson(data, u"data"_s); });
}

QCoro::Task<void> APIClient::createBook(const BookDraft &draft) const
{
    // Four values are sent under two keys each: published (pubdate), pages (page), summary (gist)
    // and cover (img). Unlike saveDoubanBook, which leaves absent texts out, this sends every
    // listed field, even an empty one.
    const QJsonObject body{
        {u"title"_s, draft.title},         {u"author"_s, draft.author},       {u"isbn"_s, draft.isbn},
        {u"publisher"_s, draft.publisher}, {u"pubdate"_s, draft.published},   {u"published"_s, draft.published},
        {u"page"_s, draft.pages},          {u"pages"_s, draft.pages},         {u"price"_s, draft.price},
        {u"binding"_s, draft.binding},     {u"edition"_s, draft.edition},     {u"format"_s, draft.format},
        {u"gist"_s, draft.summary},        {u"summary"_s, draft.summary},     {u"img"_s, draft.cover},
        {u"cover"_s, draft.cover},
    };
    return run<void>(*this, Request{u"/api/book"_s, "POST", {}, body, true}, ignoreData);
}

QCoro::Task<void> APIClient::addToShelf(const QString &bookID) const
{
    return run<void>(*this, Request{u"/api/userBook"_s, "POST", {}, QJsonObject{{u"bookId"_s, bookID}}, true},
                     ignoreData);
}

QCoro::Task<UploadedFile> APIClient::uploadCover(const QString &filePath) const
{
    // The upload cannot go through run, whose requests carry JSON, so it is wrapped in reported
    // directly to have its errors told in the same way.
    return reported<UploadedFile>(*this, performUploadCover(*this, filePath));
}

QCoro::Task<UploadedFile> APIClient::performUploadCover(APIClient client, QString filePath)
{
    // A fresh random boundary for each upload makes a clash with the file's own bytes practically
    // impossible, which multipartBody depends on.
    const QByteArray boundary = "Corvanta-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    // Built before the file is read, so an invalid base address fails without waiting for the
    // disk.
    const QUrl url = APIRequest::requestURL(client.m_baseURL, u"/api/files"_s, {});

    // The file is the reader's choice and may be anything: a device, a pipe, a
    // file on a slow mount. It is looked at and read on a worker.
    const QFileInfo info(filePath);
    const LocalFile::ReadResult read = co_await LocalFile::readRegularFileOffThread(filePath, kMaxCoverBytes);
    // The read is not given the cancellation token. Without this check an upload cancelled in the
    // meantime would go on to build its body and start sending.
    client.m_cancellation.throwIfCancelled();
    switch (read.failure) {
    case LocalFile::ReadResult::Failure::None:
        break;
    case LocalFile::ReadResult::Failure::Unreadable:
        throw AppError(u"无法读取文件“%1”：%2"_s.arg(info.fileName(), read.reason));
    case LocalFile::ReadResult::Failure::NotRegularFile:
        throw AppError(u"“%1”不是普通文件，无法上传"_s.arg(info.fileName()));
    case LocalFile::ReadResult::Failure::TooLarge:
        // The figure in this text repeats kMaxCoverBytes, which is 20 × 1024 × 1024 = 20971520
        // bytes; change both together.
        throw AppError(u"“%1”超过 20 MB，无法上传"_s.arg(info.fileName()));
    }

    const QByteArray body = APIRequest::multipartBody(
        boundary, info.fileName(), APIRequest::coverContentType(info.suffix(), read.bytes), read.bytes);

    QNetworkRequest request = backendRequest(url, client.m_userID, client.m_timeout);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    const ReplyPtr reply =
        co_await awaitReply(Network::send(client.m_session, request, "POST", body), client.m_cancellation);

    const Answer answer = readAnswer(*reply);
    // Used for an HTTP error as well as for a failing code, so unlike performRequest an upload
    // that fails without a server message does not show the status number.
    const QString fallback = u"封面上传失败"_s;
    if (answer.status < 200 || answer.status > 299)
        throw APIClientError::server(serverMessage(answer.body).value_or(fallback));
    const Envelope envelope = APIRequest::decodeEnvelope(answer.body);
    // Decoded before the code is checked, as in decodeAnswer: if an answer has both an error code
    // and unusable data, the decoding error is the one thrown, not the server's message.
    UploadedFile uploaded = UploadedFile::fromJson(envelope.data, u"data"_s);
    if (!envelopeSucceeded(envelope))
        throw APIClientError::server(envelopeFailureText(envelope, fallback));
    co_return uploaded;
}
