/*
 * Checks how the backend records are decoded from JSON, and for some of them also how they are
 * encoded, compared, hashed and derived from one another. The field tables decode one JSON text
 * per row and look up a reader by field name, which turns that field into text for comparison; the
 * failure tables decode inside decodingErrorOf and compare the kind and path of the error. The
 * records differ in strictness: some replace unusable values with defaults, others reject the
 * whole record, and many rows exist to fix that difference. The reader tables and the marker text
 * are constants, so the tests do not affect one another.
 */
#include "backend/AccountRecords.h"
#include "backend/AuthorRecords.h"
#include "backend/BookDetail.h"
#include "backend/JsonReading.h"
#include "backend/ShelfRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Expected result for an absent optional; an empty text is a different result.
const QString none = u"<none>"_s;

QJsonValue parseValue(const QByteArray &json)
{
    QJsonParseError error;
    // The brackets let a bare number, text or null be parsed, since a document needs an array or
    // object at its top. Without an element the result would be an undefined value.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return document.array().at(0);
}

// There is one overload for each field type used in the reader tables, so the same macro can print
// any of them. A field of a new type needs an overload here.
QString describe(const QString &text)
{
    return text;
}

QString describe(const std::optional<QString> &text)
{
    return text ? *text : none;
}

QString describe(bool flag)
{
    return flag ? u"true"_s : u"false"_s;
}

QString describe(qint64 number)
{
    return QString::number(number);
}

QString describe(const std::optional<qint64> &number)
{
    return number ? QString::number(*number) : none;
}

QString describe(const std::optional<double> &number)
{
    // Uses the fewest digits that still identify the double and adds no fraction to a whole
    // number: 39.0 prints as 39.
    return number ? QString::number(*number, 'g', QLocale::FloatingPointShortest) : none;
}

// Reads one field of a record by its name, as text, so that one table can check
// any field.
template<typename T>
using FieldReaders = QHash<QString, std::function<QString(const T &)>>;

// The table key is the member name itself. Renaming a member breaks the build here, and a row that
// still uses the old name then fails the contains check of its test.
#define FIELD(Type, name) {QStringLiteral(#name), [](const Type &r) { return describe(r.name); }}

const FieldReaders<AuthUser> authUserReaders = {
    FIELD(AuthUser, id),        FIELD(AuthUser, provider),  FIELD(AuthUser, providerUserId),
    FIELD(AuthUser, email),     FIELD(AuthUser, emailVerified), FIELD(AuthUser, name),
    FIELD(AuthUser, avatar),    FIELD(AuthUser, givenName), FIELD(AuthUser, familyName),
};

const FieldReaders<UserBook> userBookReaders = {
    FIELD(UserBook, id),        FIELD(UserBook, title),     FIELD(UserBook, author),
    FIELD(UserBook, publisher), FIELD(UserBook, published), FIELD(UserBook, price),
    FIELD(UserBook, cover),     FIELD(UserBook, isRead),    FIELD(UserBook, readingSeconds),
    FIELD(UserBook, groupId),
};

// The two lists are shown by their size, since describe has no overload for them; their contents
// are checked in the catalog and series tests.
const FieldReaders<BookDetail> bookDetailReaders = {
    FIELD(BookDetail, id),          FIELD(BookDetail, isbn),        FIELD(BookDetail, title),
    FIELD(BookDetail, subtitle),    FIELD(BookDetail, author),      FIELD(BookDetail, publisher),
    FIELD(BookDetail, published),   FIELD(BookDetail, price),       FIELD(BookDetail, cover),
    FIELD(BookDetail, pages),       FIELD(BookDetail, binding),     FIELD(BookDetail, edition),
    FIELD(BookDetail, format),      FIELD(BookDetail, summary),     FIELD(BookDetail, authorIntro),
    FIELD(BookDetail, rating),      FIELD(BookDetail, ratingCount), FIELD(BookDetail, owned),
    {u"catalog"_s, [](const BookDetail &r) { return QString::number(r.catalog.size()); }},
    {u"series"_s, [](const BookDetail &r) { return QString::number(r.series.size()); }},
};

const FieldReaders<CategoryGroup> categoryGroupReaders = {
    FIELD(CategoryGroup, id),          FIELD(CategoryGroup, name),       FIELD(CategoryGroup, bookCount),
    FIELD(CategoryGroup, authorId),    FIELD(CategoryGroup, authorURL),  FIELD(CategoryGroup, authorURI),
    FIELD(CategoryGroup, authorAvatarURL), FIELD(CategoryGroup, profileURL), FIELD(CategoryGroup, authorIntro),
    FIELD(CategoryGroup, worksCount),  FIELD(CategoryGroup, isAdded),
};

#undef FIELD

template<typename F>
std::optional<DecodingError> decodingErrorOf(F body)
{
    try {
        // What the body returns is ignored, so a decoding call can be passed in as it is.
        body();
    } catch (const DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

// Adds the columns shared by the "decode, then read one field" tables.
void addFieldColumns()
{
    // Rows must stream their values in this same order.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
}

void addFailureColumns()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");
}

UserBook sampleBook()
{
    // Fields not set here keep their defaults. The equality test depends on that: cover and
    // publisher must start absent and isRead false, or its changes would change nothing.
    UserBook book;
    book.id = u"1"_s;
    book.title = u"挪威的森林"_s;
    book.author = u"村上春树"_s;
    book.price = u"39.0"_s;
    book.readingSeconds = 120;
    return book;
}

} // namespace

Q_DECLARE_METATYPE(DecodingError::Kind)

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void authUserFields_data();
    void authUserFields();
    void authUserRoundTrip_data();
    void authUserRoundTrip();
    void authUserNeedsObject();
    void authLoginResponse();

    void userBookFields_data();
    void userBookFields();
    void userBookFailures_data();
    void userBookFailures();
    void userBookListFailsWithOneBook();
    void userBookEqualityAndHash();
    void parsedPrice_data();
    void parsedPrice();

    void shelfGroup();
    void shelfGroupFailures_data();
    void shelfGroupFailures();
    void shelfSnapshot();
    void readStatusResponse();

    void bookDetailFields_data();
    void bookDetailFields();
    void bookDetailNeedsObject();
    void catalog();
    void series();
    void authorIntroCleaning_data();
    void authorIntroCleaning();
    void storedCopy();

    void categoryGroupFields_data();
    void categoryGroupFields();
    void categoryGroupFailures_data();
    void categoryGroupFailures();
    void authorReferenceFromGroup();
    void authorReferenceEqualityAndHash();
    void authorSearchResultIdentity();
    void authorWorksPage();
    void uploadedFile();
    void bookDraftStartsEmpty();
    void subscribedAuthor();
};

// ---- Account records ------------------------------------------------------

void TestRecords::authUserFields_data()
{
    // An empty object is a valid user: each field has a fallback, so these rows fix the defaults
    // and the later ones show which values trigger them.
    addFieldColumns();
    QTest::newRow("empty: no id") << "{}"_ba << u"id"_s << none;
    QTest::newRow("empty: provider douban") << "{}"_ba << u"provider"_s << u"douban"_s;
    QTest::newRow("empty: no provider user id") << "{}"_ba << u"providerUserId"_s << u""_s;
    QTest::newRow("empty: email") << "{}"_ba << u"email"_s << u""_s;
    QTest::newRow("empty: not verified") << "{}"_ba << u"emailVerified"_s << u"false"_s;
    QTest::newRow("empty: family name") << "{}"_ba << u"familyName"_s << u""_s;
    QTest::newRow("id number") << R"({"id": 42})"_ba << u"id"_s << u"42"_s;
    QTest::newRow("id negative") << R"({"id": -7})"_ba << u"id"_s << u"-7"_s;
    // An id may be text or an integer. A fraction is neither, so the user simply has no id, and
    // decoding does not fail.
    QTest::newRow("id fraction") << R"({"id": 4.5})"_ba << u"id"_s << none;
    QTest::newRow("id bool") << R"({"id": true})"_ba << u"id"_s << none;
    QTest::newRow("id null") << R"({"id": null})"_ba << u"id"_s << none;
    QTest::newRow("provider null") << R"({"provider": null})"_ba << u"provider"_s << u"douban"_s;
    QTest::newRow("provider number") << R"({"provider": 1})"_ba << u"provider"_s << u"douban"_s;
    // The default provider replaces an absent, null or wrongly typed value, but a provider sent as
    // empty text is kept.
    QTest::newRow("provider empty") << R"({"provider": ""})"_ba << u"provider"_s << u""_s;
    // The camelCase key is tried first; null passes on to the snake_case key, whose number becomes
    // text.
    QTest::newRow("provider user id snake number")
        << R"({"providerUserId": null, "provider_user_id": 123})"_ba << u"providerUserId"_s << u"123"_s;
    // Empty text is a usable value, so "9" under the second key is not looked at.
    QTest::newRow("provider user id empty wins")
        << R"({"providerUserId": "", "provider_user_id": "9"})"_ba << u"providerUserId"_s << u""_s;
    // "yes" is not a boolean and is skipped without an error.
    QTest::newRow("verified snake") << R"({"emailVerified": "yes", "email_verified": true})"_ba
                                    << u"emailVerified"_s << u"true"_s;
    // The number 1 is not taken as true, and with no second key the default false remains.
    QTest::newRow("verified number") << R"({"emailVerified": 1})"_ba << u"emailVerified"_s << u"false"_s;
    QTest::newRow("given name snake") << R"({"givenName": 5, "given_name": "春树"})"_ba << u"givenName"_s
                                      << u"春树"_s;
    QTest::newRow("family name snake") << R"({"family_name": "村上"})"_ba << u"familyName"_s << u"村上"_s;
    QTest::newRow("name") << R"({"name": "读者"})"_ba << u"name"_s << u"读者"_s;
    QTest::newRow("avatar wrong type") << R"({"avatar": []})"_ba << u"avatar"_s << u""_s;
}

void TestRecords::authUserFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // For an unknown name, value() would give an empty std::function, and calling that throws.
    // This check reports the bad row instead.
    QVERIFY(authUserReaders.contains(field));
    QCOMPARE(authUserReaders.value(field)(AuthUser::fromJson(parseValue(json))), expected);
}

void TestRecords::authUserRoundTrip_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("full") << R"({"id": 7, "provider": "douban", "provider_user_id": "p1", "email": "a@b.c",
        "email_verified": true, "name": "读者", "avatar": "https://img/a.jpg", "given_name": "春树",
        "family_name": "村上"})"_ba;
    QTest::newRow("no id, defaults") << "{}"_ba;
    // An empty id is still a present id and has to survive encoding, unlike the absent id in the
    // row above.
    QTest::newRow("empty provider") << R"({"provider": "", "id": ""})"_ba;
}

void TestRecords::authUserRoundTrip()
{
    QFETCH(QByteArray, json);
    const AuthUser user = AuthUser::fromJson(parseValue(json));
    const QJsonObject encoded = user.toJson();
    // The id is written only if the user has one, so that decoding again does not turn "no id"
    // into an empty id.
    QCOMPARE(encoded.contains("id"_L1), user.id.has_value());
    // The snake_case names are understood when reading but are not written.
    for (const char *snake : {"provider_user_id", "email_verified", "given_name", "family_name"})
        QVERIFY(!encoded.contains(QLatin1StringView(snake)));
    // It has to be a real JSON boolean: reading back a text or a number would give false.
    QVERIFY(encoded.value("emailVerified"_L1).isBool());

    // Through bytes, as the stored form is kept.
    const AuthUser back = AuthUser::fromJson(QJsonDocument(encoded).object());
    // The line above decodes the object in memory; this one also goes through the JSON text, where
    // numbers and non-ASCII names are written out and parsed again.
    const AuthUser reread = AuthUser::fromJson(QJsonDocument::fromJson(QJsonDocument(encoded).toJson()).object());
    // Going through the reader table means a field added there is covered by this test as well.
    for (auto it = authUserReaders.cbegin(); it != authUserReaders.cend(); ++it) {
        QCOMPARE(it.value()(back), it.value()(user));
        QCOMPARE(it.value()(reread), it.value()(user));
    }
    // As text, an absent id and an id that happens to equal the marker would look the same, so
    // presence is compared separately.
    QCOMPARE(back.id.has_value(), user.id.has_value());
}

void TestRecords::authUserNeedsObject()
{
    // The tolerance for bad fields ends at the outer value: null or a plain text in place of the
    // object is an error.
    const auto error = decodingErrorOf([] { AuthUser::fromJson(parseValue("null"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::ValueNotFound);
    QVERIFY(decodingErrorOf([] { AuthUser::fromJson(parseValue("\"x\"")); }));
}

void TestRecords::authLoginResponse()
{
    // The user object has to be there but may be empty; its fields then take their defaults.
    const AuthLoginResponse response = AuthLoginResponse::fromJson(parseValue(R"({"user": {}})"));
    QCOMPARE(response.user.provider, u"douban"_s);
    QVERIFY(!response.user.id);

    using Kind = DecodingError::Kind;
    const QList<std::pair<QByteArray, Kind>> failures = {
        {"{}", Kind::KeyNotFound}, {R"({"user": null})", Kind::ValueNotFound}, {R"({"user": "u"})", Kind::TypeMismatch}};
    for (const auto &[json, kind] : failures) {
        const auto error = decodingErrorOf([&] { AuthLoginResponse::fromJson(parseValue(json), u"data"_s); });
        // The loop has no row names, so the JSON is given as the failure message.
        QVERIFY2(error, json.constData());
        QCOMPARE(error->kind(), kind);
        // All three failures concern the user key, so the path is the same and the kind alone
        // tells them apart.
        QCOMPARE(error->path(), u"data.user"_s);
    }
}

// ---- Shelf records --------------------------------------------------------

void TestRecords::userBookFields_data()
{
    addFieldColumns();
    // Id and title are the two fields a book cannot do without, which is why the other rows carry
    // them too.
    const QByteArray minimal = R"({"id": "b1", "title": "T"})";
    QTest::newRow("id text") << minimal << u"id"_s << u"b1"_s;
    QTest::newRow("id number") << R"({"id": 1024, "title": "T"})"_ba << u"id"_s << u"1024"_s;
    QTest::newRow("title") << minimal << u"title"_s << u"T"_s;
    QTest::newRow("no author") << minimal << u"author"_s << none;
    QTest::newRow("author null") << R"({"id": 1, "title": "T", "author": null})"_ba << u"author"_s << none;
    QTest::newRow("publisher") << R"({"id": 1, "title": "T", "publisher": "译林"})"_ba << u"publisher"_s
                               << u"译林"_s;
    // Null under the first key counts as absent, so the second key is read.
    QTest::newRow("pubdate alias") << R"({"id": 1, "title": "T", "published": null, "pubdate": "2001"})"_ba
                                   << u"published"_s << u"2001"_s;
    QTest::newRow("published first") << R"({"id": 1, "title": "T", "published": "1", "pubdate": "2"})"_ba
                                     << u"published"_s << u"1"_s;
    QTest::newRow("img alias") << R"({"id": 1, "title": "T", "img": "c.jpg"})"_ba << u"cover"_s << u"c.jpg"_s;
    QTest::newRow("price text") << R"({"id": 1, "title": "T", "price": "39元"})"_ba << u"price"_s << u"39元"_s;
    // A whole price number gets a fraction, 39.0, whereas BookDetail prints a whole price without
    // one.
    QTest::newRow("price whole number") << R"({"id": 1, "title": "T", "price": 39})"_ba << u"price"_s
                                        << u"39.0"_s;
    QTest::newRow("price fraction") << R"({"id": 1, "title": "T", "price": 42.5})"_ba << u"price"_s << u"42.5"_s;
    // The price takes text or a number; another type leaves it absent without failing the book.
    QTest::newRow("price bool") << R"({"id": 1, "title": "T", "price": true})"_ba << u"price"_s << none;
    QTest::newRow("unread by default") << minimal << u"isRead"_s << u"false"_s;
    QTest::newRow("is_read alias") << R"({"id": 1, "title": "T", "isRead": null, "is_read": true})"_ba
                                   << u"isRead"_s << u"true"_s;
    QTest::newRow("seconds text") << R"({"id": 1, "title": "T", "readingSeconds": "3600"})"_ba
                                  << u"readingSeconds"_s << u"3600"_s;
    QTest::newRow("seconds number") << R"({"id": 1, "title": "T", "readingSeconds": 3600})"_ba
                                    << u"readingSeconds"_s << u"3600"_s;
    // "1h" is not digit text, so the search moves on to the snake_case key and finds 90.
    QTest::newRow("seconds bad text then snake")
        << R"({"id": 1, "title": "T", "readingSeconds": "1h", "reading_seconds": 90})"_ba << u"readingSeconds"_s
        << u"90"_s;
    // Neither key holds an integer or digit text. The value is not rounded to 12 or 13 but falls
    // back to 0.
    QTest::newRow("seconds fraction text")
        << R"({"id": 1, "title": "T", "readingSeconds": "12.5", "reading_seconds": "12.5"})"_ba
        << u"readingSeconds"_s << u"0"_s;
    // A negative duration is passed on as sent and not raised to zero.
    QTest::newRow("seconds negative") << R"({"id": 1, "title": "T", "readingSeconds": "-30"})"_ba
                                      << u"readingSeconds"_s << u"-30"_s;
    QTest::newRow("seconds bool ignored") << R"({"id": 1, "title": "T", "readingSeconds": true})"_ba
                                          << u"readingSeconds"_s << u"0"_s;
    QTest::newRow("group number") << R"({"id": 1, "title": "T", "groupId": 7})"_ba << u"groupId"_s << u"7"_s;
    // The group id is lenient: a wrong type means no group, not an error.
    QTest::newRow("group bool") << R"({"id": 1, "title": "T", "groupId": false})"_ba << u"groupId"_s << none;
    QTest::newRow("no group") << minimal << u"groupId"_s << none;
}

void TestRecords::userBookFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY(userBookReaders.contains(field));
    QCOMPARE(userBookReaders.value(field)(UserBook::fromJson(parseValue(json))), expected);
}

void TestRecords::userBookFailures_data()
{
    addFailureColumns();
    using Kind = DecodingError::Kind;
    // An id that is absent, null or of an unusable type is reported as a missing key in all four
    // rows. The title below separates these cases.
    QTest::newRow("id missing") << R"({"title": "T"})"_ba << Kind::KeyNotFound << u"data[0].id"_s;
    QTest::newRow("id null") << R"({"id": null, "title": "T"})"_ba << Kind::KeyNotFound << u"data[0].id"_s;
    QTest::newRow("id bool") << R"({"id": true, "title": "T"})"_ba << Kind::KeyNotFound << u"data[0].id"_s;
    QTest::newRow("id fraction") << R"({"id": 3.5, "title": "T"})"_ba << Kind::KeyNotFound << u"data[0].id"_s;
    QTest::newRow("title missing") << R"({"id": 1})"_ba << Kind::KeyNotFound << u"data[0].title"_s;
    QTest::newRow("title null") << R"({"id": 1, "title": null})"_ba << Kind::ValueNotFound << u"data[0].title"_s;
    QTest::newRow("title number") << R"({"id": 1, "title": 5})"_ba << Kind::TypeMismatch << u"data[0].title"_s;
    // The descriptive texts may be absent or null, but a wrong type makes the whole book invalid.
    QTest::newRow("author number") << R"({"id": 1, "title": "T", "author": 3})"_ba << Kind::TypeMismatch
                                   << u"data[0].author"_s;
    QTest::newRow("publisher list") << R"({"id": 1, "title": "T", "publisher": []})"_ba << Kind::TypeMismatch
                                    << u"data[0].publisher"_s;
    // The first key is strict too: its number is an error even though the second key holds a
    // proper text.
    QTest::newRow("published number despite pubdate")
        << R"({"id": 1, "title": "T", "published": 2001, "pubdate": "2001"})"_ba << Kind::TypeMismatch
        << u"data[0].published"_s;
    // The path shows the key that was actually read, not the name of the field it fills.
    QTest::newRow("img number") << R"({"id": 1, "title": "T", "img": 1})"_ba << Kind::TypeMismatch
                                << u"data[0].img"_s;
    QTest::newRow("is_read text") << R"({"id": 1, "title": "T", "is_read": "true"})"_ba << Kind::TypeMismatch
                                  << u"data[0].is_read"_s;
    QTest::newRow("not an object") << R"("book")"_ba << Kind::TypeMismatch << u"data[0]"_s;
}

void TestRecords::userBookFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);
    const auto error = decodingErrorOf([&] { UserBook::fromJson(parseValue(json), u"data[0]"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->path(), path);
    // Rows about the id also check the wording, because this failure carries a detail text of its
    // own.
    if (path.endsWith(u".id"))
        QCOMPARE(error->detail(), u"图书缺少 id"_s);
}

void TestRecords::userBookListFailsWithOneBook()
{
    const auto books =
        Json::decodeList<UserBook>(parseValue(R"([{"id": 1, "title": "A"}, {"id": "2", "title": "B"}])"), u"data"_s);
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(1).id, u"2"_s);

    // The second book has an id but no title. It takes the whole list down, and the index in the
    // path tells which book it was.
    const auto error = decodingErrorOf(
        [] { Json::decodeList<UserBook>(parseValue(R"([{"id": 1, "title": "A"}, {"id": 2}])"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->path(), u"data[1].title"_s);
}

void TestRecords::userBookEqualityAndHash()
{
    const UserBook book = sampleBook();
    UserBook same = sampleBook();
    QCOMPARE(book, same);
    // Equal values must have equal hashes, or a QSet would store both.
    QCOMPARE(qHash(book), qHash(same));

    // Each change touches one field, to show that the field takes part in both the comparison and
    // the hash.
    const QList<std::function<void(UserBook &)>> changes = {
        [](UserBook &b) { b.isRead = true; },
        [](UserBook &b) { b.readingSeconds += 1; },
        [](UserBook &b) { b.groupId = u"g"_s; },
        [](UserBook &b) { b.author.reset(); },
        [](UserBook &b) { b.cover = u""_s; },
    };
    for (const auto &change : changes) {
        // A fresh copy for each change keeps the changes from adding up and hiding one another.
        UserBook other = sampleBook();
        change(other);
        QVERIFY(!(other == book));
        // Different values may in principle share a hash. For these samples a clash would mean
        // that the changed field is left out of it.
        QVERIFY(qHash(other) != qHash(book));
    }
    // An absent text and an empty one are different values.
    UserBook withEmptyPublisher = sampleBook();
    // Assigning a null QString still gives the optional a value, one that equals empty text. The
    // sample has no publisher at all, so the two books differ.
    withEmptyPublisher.publisher = QString();
    QVERIFY(!(withEmptyPublisher == book));

    // The two equal books collapse into one element, which takes qHash and the equality operator
    // working together.
    QSet<UserBook> set{book, same};
    QCOMPARE(set.size(), 1);
}

// Expected values are the parsed double in its shortest form, so "39.00元" gives 39.
void TestRecords::parsedPrice_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");

    QTest::newRow("yuan suffix") << u"39.00元"_s << u"39"_s;
    QTest::newRow("yen sign") << u"¥39.80"_s << u"39.8"_s;
    // A comma between two digits is a grouping mark and is dropped, so "1,288.00" is read as 1288.
    QTest::newRow("grouping comma and yuan") << u"1,288.00元"_s << u"1288"_s;
    // Digits on one side of the point are enough: ".5" gives 0.5 and, in the next row, "5." gives
    // 5.
    QTest::newRow("leading point") << u"¥.5"_s << u"0.5"_s;
    QTest::newRow("trailing point") << u"5.元"_s << u"5"_s;
    // Letters and blanks ahead of the first digit are passed over.
    QTest::newRow("currency code") << u"CNY 45.5"_s << u"45.5"_s;
    QTest::newRow("full-width yen") << u"￥68"_s << u"68"_s;
    QTest::newRow("thousands separator dropped") << u"12,000"_s << u"12000"_s;
    QTest::newRow("number text from JSON") << u"39.0"_s << u"39"_s;
    // A note after the amount leaves it alone, whatever numbers the note holds.
    QTest::newRow("digit inside a note") << u"28.00元（全2册）"_s << u"28"_s;
    // A Han numeral after the amount does no harm. Ahead of the digits, as in a later row, it
    // leaves the price without a result.
    QTest::newRow("Han numeral inside a note") << u"39.5元（二册）"_s << u"39.5"_s;
    // A blank ends the number, so the result is 12 and not 1234.
    QTest::newRow("second number after a blank") << u"12 34"_s << u"12"_s;
    // This comma has no digit after it, so it ends the number and is not dropped as a grouping
    // mark.
    QTest::newRow("comma not between digits ends it") << u"5,元"_s << u"5"_s;
    // With a second point there is no telling where the amount ends, so nothing is returned, not
    // even 1.2.
    QTest::newRow("two points") << u"1.2.3"_s << none;
    QTest::newRow("second point at once") << u"39.8.0"_s << none;
    QTest::newRow("two points in a row") << u"5..0"_s << none;
    QTest::newRow("free") << u"免费"_s << none;
    QTest::newRow("Han numerals") << u"五十元"_s << none;
    // The 39 is not used: a numeral comes first, and the digits after it may not be the whole
    // story.
    QTest::newRow("Han numerals before digits") << u"二册 39元"_s << none;
    // The fraction sign follows the digit directly and would change the amount, so returning 5 is
    // ruled out.
    QTest::newRow("vulgar fraction runs on") << u"5½"_s << none;
    QTest::newRow("other-script digit runs on") << u"5٣"_s << none;
    // Digits of other scripts are not converted, whether they stand alone, as here, or are
    // full-width, as in the next row.
    QTest::newRow("Arabic-Indic digit") << u"٣"_s << none;
    QTest::newRow("full-width digits") << u"３９元"_s << none;
    QTest::newRow("point alone") << u"."_s << none;
    // 400 nines go beyond the largest double, about 1.8e308. The result is no price, not infinity.
    QTest::newRow("too large for a double") << QString(400, u'9') << none;
    QTest::newRow("empty") << u""_s << none;
}

void TestRecords::parsedPrice()
{
    QFETCH(QString, price);
    QFETCH(QString, expected);
    UserBook book = sampleBook();
    book.price = price;
    QCOMPARE(describe(book.parsedPrice()), expected);
}

void TestRecords::shelfGroup()
{
    const ShelfGroup group = ShelfGroup::fromJson(parseValue(R"({"id": 7, "name": "待读"})"));
    QCOMPARE(group.id, u"7"_s);
    QCOMPARE(group.name, u"待读"_s);
    // An empty name is accepted; the group needs a name key holding text, not a name with
    // characters in it.
    QCOMPARE(ShelfGroup::fromJson(parseValue(R"({"id": "g1", "name": ""})")).id, u"g1"_s);

    const ShelfGroup same{u"7"_s, u"待读"_s};
    QCOMPARE(group, same);
    QCOMPARE(qHash(group), qHash(same));
    // The id alone does not make two groups equal; the name is compared as well.
    QVERIFY(!(group == ShelfGroup{u"7"_s, u"在读"_s}));
}

void TestRecords::shelfGroupFailures_data()
{
    addFailureColumns();
    using Kind = DecodingError::Kind;
    // Here null and a wrong type have kinds of their own, unlike the id of a UserBook, where all
    // of them count as a missing key.
    QTest::newRow("id missing") << R"({"name": "n"})"_ba << Kind::KeyNotFound << u"g.id"_s;
    QTest::newRow("id null") << R"({"id": null, "name": "n"})"_ba << Kind::ValueNotFound << u"g.id"_s;
    QTest::newRow("id bool") << R"({"id": true, "name": "n"})"_ba << Kind::TypeMismatch << u"g.id"_s;
    QTest::newRow("id fraction") << R"({"id": 1.5, "name": "n"})"_ba << Kind::TypeMismatch << u"g.id"_s;
    QTest::newRow("name missing") << R"({"id": 1})"_ba << Kind::KeyNotFound << u"g.name"_s;
    QTest::newRow("name number") << R"({"id": 1, "name": 2})"_ba << Kind::TypeMismatch << u"g.name"_s;
}

void TestRecords::shelfGroupFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);
    const auto error = decodingErrorOf([&] { ShelfGroup::fromJson(parseValue(json), u"g"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->path(), path);
}

void TestRecords::shelfSnapshot()
{
    const ShelfSnapshot snapshot = ShelfSnapshot::fromJson(
        parseValue(R"({"books": [{"id": 1, "title": "A", "groupId": 3}], "groups": [{"id": 3, "name": "G"}]})"));
    QCOMPARE(snapshot.books.size(), 1);
    // The number 3 becomes the text "3" here and in the group's id alike, so books and groups can
    // be matched by comparing texts.
    QCOMPARE(snapshot.books.at(0).groupId, std::optional<QString>(u"3"_s));
    QCOMPARE(snapshot.groups.at(0).name, u"G"_s);

    // Both lists are required: a snapshot without groups fails even though its books are valid.
    auto error = decodingErrorOf(
        [] { ShelfSnapshot::fromJson(parseValue(R"({"books": [{"id": 1, "title": "A"}]})"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::KeyNotFound);
    QCOMPARE(error->path(), u"data.groups"_s);

    // The path is joined from list key, index and field, which leads straight to the faulty book.
    error = decodingErrorOf([] {
        ShelfSnapshot::fromJson(parseValue(R"({"books": [{"title": "A"}], "groups": []})"), u"data"_s);
    });
    QVERIFY(error);
    QCOMPARE(error->path(), u"data.books[0].id"_s);

    // Null does not stand for an empty shelf.
    error = decodingErrorOf([] { ShelfSnapshot::fromJson(parseValue(R"({"books": null, "groups": []})")); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::ValueNotFound);
}

void TestRecords::readStatusResponse()
{
    QVERIFY(ReadStatusResponse::fromJson(parseValue(R"({"isRead": true})")).isRead);
    // The snake_case key is ignored even when it says something different.
    QVERIFY(!ReadStatusResponse::fromJson(parseValue(R"({"isRead": false, "is_read": true})")).isRead);
    // On its own the snake_case key is not enough, whereas UserBook accepts it as a second name.
    auto error = decodingErrorOf([] { ReadStatusResponse::fromJson(parseValue(R"({"is_read": true})")); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::KeyNotFound);
    error = decodingErrorOf([] { ReadStatusResponse::fromJson(parseValue(R"({"isRead": "true"})")); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
}

// ---- Book detail ----------------------------------------------------------

void TestRecords::bookDetailFields_data()
{
    // A detail record is lenient throughout: each row from an empty object shows the fallback that
    // an unusable field ends up with.
    addFieldColumns();
    QTest::newRow("empty: id") << "{}"_ba << u"id"_s << u""_s;
    QTest::newRow("empty: isbn") << "{}"_ba << u"isbn"_s << u""_s;
    // The title is not optional, so a placeholder stands in when there is none or, as in a later
    // row, when it is not text.
    QTest::newRow("empty: title placeholder") << "{}"_ba << u"title"_s << u"未命名书籍"_s;
    QTest::newRow("empty: subtitle") << "{}"_ba << u"subtitle"_s << none;
    QTest::newRow("empty: summary") << "{}"_ba << u"summary"_s << none;
    QTest::newRow("empty: no rating") << "{}"_ba << u"rating"_s << none;
    QTest::newRow("empty: no rating count") << "{}"_ba << u"ratingCount"_s << none;
    QTest::newRow("empty: catalog") << "{}"_ba << u"catalog"_s << u"0"_s;
    QTest::newRow("empty: series") << "{}"_ba << u"series"_s << u"0"_s;
    QTest::newRow("empty: not owned") << "{}"_ba << u"owned"_s << u"false"_s;
    QTest::newRow("title wrong type") << R"({"title": 3})"_ba << u"title"_s << u"未命名书籍"_s;
    QTest::newRow("id number") << R"({"id": 12})"_ba << u"id"_s << u"12"_s;
    QTest::newRow("isbn 13-digit number") << R"({"isbn": 9787544253994})"_ba << u"isbn"_s << u"9787544253994"_s;
    // A whole price stays "45" here, without the ".0" that UserBook adds.
    QTest::newRow("price whole") << R"({"price": 45})"_ba << u"price"_s << u"45"_s;
    QTest::newRow("price fraction") << R"({"price": 45.8})"_ba << u"price"_s << u"45.8"_s;
    QTest::newRow("price bool") << R"({"price": false})"_ba << u"price"_s << none;
    // Null under "pages" passes on to "page". A boolean would pass on as well, but in the next row
    // there is no second key to find.
    QTest::newRow("pages from page") << R"({"pages": null, "page": 320})"_ba << u"pages"_s << u"320"_s;
    QTest::newRow("pages bool, no page") << R"({"pages": true})"_ba << u"pages"_s << none;
    QTest::newRow("pages text first") << R"({"pages": "300", "page": 320})"_ba << u"pages"_s << u"300"_s;
    // The number is skipped and the second key used. The same JSON would make a UserBook fail.
    QTest::newRow("pubdate alias") << R"({"published": 2001, "pubdate": "2001-1"})"_ba << u"published"_s
                                   << u"2001-1"_s;
    QTest::newRow("img alias") << R"({"img": "c.jpg"})"_ba << u"cover"_s << u"c.jpg"_s;
    QTest::newRow("gist alias") << R"({"gist": "g"})"_ba << u"summary"_s << u"g"_s;
    // The summary keeps its markup and blanks; of the two long texts, only the author's
    // introduction is cleaned.
    QTest::newRow("summary kept as sent") << R"({"summary": " <style>p{}</style>正文 "})"_ba << u"summary"_s
                                          << u" <style>p{}</style>正文 "_s;
    QTest::newRow("intro snake") << R"({"author_intro": " 作家 "})"_ba << u"authorIntro"_s << u"作家"_s;
    // The key is chosen before the text is cleaned. The first key holds text, so it is taken, and
    // when cleaning leaves nothing the second key is not consulted.
    QTest::newRow("intro cleaned to none does not fall back")
        << R"({"authorIntro": "<script>x</script>", "author_intro": "作家"})"_ba << u"authorIntro"_s << none;
    QTest::newRow("intro wrong type falls back") << R"({"authorIntro": 1, "author_intro": "作家"})"_ba
                                                 << u"authorIntro"_s << u"作家"_s;
    QTest::newRow("binding") << R"({"binding": "平装"})"_ba << u"binding"_s << u"平装"_s;
    QTest::newRow("owned") << R"({"owned": true})"_ba << u"owned"_s << u"true"_s;

    // When the rating object is complete, the flat keys beside it are ignored: 8.7 and 1200 win
    // over 1 and 2.
    const QByteArray fullRating = R"({"rating": {"value": 8.7, "count": 1200}, "rating_value": 1, "rating_count": 2})";
    QTest::newRow("rating object value") << fullRating << u"rating"_s << u"8.7"_s;
    QTest::newRow("rating object count") << fullRating << u"ratingCount"_s << u"1200"_s;
    // A bare number under "rating" is not a rating object, so both halves come from the flat keys.
    const QByteArray numberRating = R"({"rating": 8.7, "rating_value": 9.1, "rating_count": 30})";
    QTest::newRow("rating number ignored: value") << numberRating << u"rating"_s << u"9.1"_s;
    QTest::newRow("rating number ignored: count") << numberRating << u"ratingCount"_s << u"30"_s;
    // One member of the wrong type makes the whole object unusable. Its valid count, 5, is dropped
    // for the flat 6, and with no flat value the rating stays absent.
    const QByteArray badValue = R"({"rating": {"value": "8.7", "count": 5}, "rating_count": 6})";
    QTest::newRow("text value voids object: value") << badValue << u"rating"_s << none;
    QTest::newRow("text value voids object: count") << badValue << u"ratingCount"_s << u"6"_s;
    // A fraction is no count, so the object is void again and its value 8 gives way to the flat 7.
    const QByteArray badCount = R"({"rating": {"value": 8, "count": 1.5}, "rating_value": 7})";
    QTest::newRow("fraction count voids object") << badCount << u"rating"_s << u"7"_s;
    // An absent member does not void the object. Each half is filled separately: 8 from the object
    // and 40 from the flat key.
    const QByteArray valueOnly = R"({"rating": {"value": 8}, "rating_value": 7, "rating_count": 40})";
    QTest::newRow("value only: value") << valueOnly << u"rating"_s << u"8"_s;
    QTest::newRow("value only: flat count") << valueOnly << u"ratingCount"_s << u"40"_s;
    // Null inside the object counts as absent, not as a wrong type, so the count of 50 is kept.
    const QByteArray countOnly = R"({"rating": {"count": 50, "value": null}, "rating_value": 7.5})";
    QTest::newRow("count only: flat value") << countOnly << u"rating"_s << u"7.5"_s;
    QTest::newRow("count only: count") << countOnly << u"ratingCount"_s << u"50"_s;
    QTest::newRow("flat value text ignored") << R"({"rating_value": "8"})"_ba << u"rating"_s << none;
}

void TestRecords::bookDetailFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY(bookDetailReaders.contains(field));
    QCOMPARE(bookDetailReaders.value(field)(BookDetail::fromJson(parseValue(json))), expected);
}

void TestRecords::bookDetailNeedsObject()
{
    const auto error = decodingErrorOf([] { BookDetail::fromJson(parseValue("null"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::ValueNotFound);
    QVERIFY(decodingErrorOf([] { BookDetail::fromJson(parseValue("[]")); }));
}

void TestRecords::catalog()
{
    BookDetail book = BookDetail::fromJson(parseValue(R"({"catalog": ["前言", "第一章"]})"));
    QCOMPARE(book.catalog.size(), 2);
    // A bare text entry serves as both id and title, with sort number 0. The round brackets keep
    // the macro from splitting its arguments at the commas inside the braces.
    QCOMPARE(book.catalog.at(1), (CatalogItem{u"第一章"_s, u"第一章"_s, 0}));

    book = BookDetail::fromJson(parseValue(
        R"({"catalog": [{}, {"title": "前言", "sort_no": 3}, {"id": 9, "title": "后记", "sort_no": "4"}]})"));
    QCOMPARE(book.catalog.size(), 3);
    // Without an id, one is built from sort number and title: 0 and the placeholder here, 3 and
    // the given title in the next entry.
    QCOMPARE(book.catalog.at(0), (CatalogItem{u"0-未命名章节"_s, u"未命名章节"_s, 0}));
    QCOMPARE(book.catalog.at(1), (CatalogItem{u"3-前言"_s, u"前言"_s, 3}));
    // The id 9 was sent, so none is built. The sort number "4" is text and not a number, hence 0.
    QCOMPARE(book.catalog.at(2), (CatalogItem{u"9"_s, u"后记"_s, 0}));

    // One entry that is neither text nor object empties the whole catalog, including the valid
    // entries before it, but the rest of the book is still decoded.
    for (const QByteArray &bad : {R"(["前言", 3])"_ba, R"(["前言", null])"_ba, R"([true])"_ba, R"([[]])"_ba,
                                  R"("前言")"_ba}) {
        book = BookDetail::fromJson(parseValue(R"({"title": "T", "catalog": )" + bad + "}"));
        QVERIFY2(book.catalog.isEmpty(), bad.constData());
        QCOMPARE(book.title, u"T"_s);
    }

    // Decoded on its own, a bad item throws. It is the book that turns such a failure into an
    // empty catalog.
    const auto error = decodingErrorOf([] { CatalogItem::fromJson(parseValue("3"), u"catalog[0]"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
}

void TestRecords::series()
{
    const BookDetail book = BookDetail::fromJson(parseValue(R"({"series": [
        {"title": "村上春树作品", "books": [
            {"isbn": "9787532747", "title": "A"},
            {"title": "B", "isbn": 9787532748, "cover": "b.jpg", "img": "x.jpg", "owned": true},
            {"id": 5, "isbn": "", "title": "C"},
            {"isbn": "", "author": 3}
        ]},
        {"id": 8, "books": [{"title": "D"}, 4]},
        {}
    ]})"));
    QCOMPARE(book.series.size(), 3);

    const BookSeries &first = book.series.at(0);
    // The series has no id, so its title takes that role.
    QCOMPARE(first.id, u"村上春树作品"_s);
    QCOMPARE(first.books.size(), 4);
    // A book without an id uses its isbn, and failing that its title.
    QCOMPARE(first.books.at(0).id, u"9787532747"_s);
    // Inside a series a numeric isbn is not accepted. It counts as absent, so the id comes from
    // the title.
    QCOMPARE(first.books.at(1).id, u"B"_s);
    QVERIFY(!first.books.at(1).isbn);
    // The cover comes from "cover"; the "img" key beside it plays no part.
    QCOMPARE(first.books.at(1).cover, std::optional<QString>(u"b.jpg"_s));
    QVERIFY(first.books.at(1).owned);
    QCOMPARE(first.books.at(2).id, u"5"_s);
    QCOMPARE(first.books.at(3).id, u""_s); // an empty isbn still wins over the title
    QCOMPARE(first.books.at(3).title, u"未命名书籍"_s);
    // A wrongly typed author is left out without an error, unlike in a UserBook.
    QVERIFY(!first.books.at(3).author);

    // One entry that is not an object empties only that series' books.
    QCOMPARE(book.series.at(1).id, u"8"_s);
    // The title placeholder is used here, but the series keeps the id it was sent.
    QCOMPARE(book.series.at(1).title, u"未命名丛书"_s);
    QVERIFY(book.series.at(1).books.isEmpty());

    // With neither id nor title, the placeholder title also becomes the id, so two such series
    // would share one.
    QCOMPARE(book.series.at(2).id, u"未命名丛书"_s);

    // An entry of the series list itself that is not an object empties the whole list, not just
    // that entry.
    const BookDetail broken = BookDetail::fromJson(parseValue(R"({"series": [{"id": 1}, "丛书"]})"));
    QVERIFY(broken.series.isEmpty());

    // Even alone, "img" does not give a series book a cover, although the same key does so for the
    // book detail itself.
    const BookDetail noCover = BookDetail::fromJson(parseValue(R"({"series": [{"books": [{"img": "x.jpg"}]}]})"));
    QVERIFY(!noCover.series.at(0).books.at(0).cover);
}

// The rows show an order of steps: remove style and script elements, then strip CSS rules for
// ".intro p" at the start, then trim, and return nothing if no text remains.
void TestRecords::authorIntroCleaning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text trimmed") << u"\n  作家简介  \n"_s << u"作家简介"_s;
    QTest::newRow("ideographic spaces trimmed") << u"\u3000简介\u3000"_s << u"简介"_s;
    QTest::newRow("style then text") << u"<style type=\"text/css\">.intro p{x:1}\n</style>\n简介"_s << u"简介"_s;
    // The element is removed with its content, line breaks and inner tags included, which leaves
    // nothing to return.
    QTest::newRow("script only") << u"<script>var a = '<p>';\nalert(1)</script>"_s << none;
    // Letter case does not matter, and a blank before the closing bracket is allowed.
    QTest::newRow("any letter case") << u"<STYLE>a{}</Style >简介"_s << u"简介"_s;
    QTest::newRow("several elements") << u"a<style>x</style>b<script src=1>y</script>c"_s << u"abc"_s;
    // A style element ends at a closing style tag alone. Without one, the text stays as it was.
    QTest::newRow("closing tag must match") << u"<style>x</script>简介"_s << u"<style>x</script>简介"_s;
    QTest::newRow("word boundary after name") << u"<styles>x</styles>简介"_s << u"<styles>x</styles>简介"_s;
    // Matching up to the last closing tag would swallow the character between the two elements.
    QTest::newRow("shortest content") << u"<style>a</style>中<style>b</style>"_s << u"中"_s;
    QTest::newRow("leading css rule") << u".intro p { margin: 0; }\n简介"_s << u"简介"_s;
    // Rules are stripped one after another as long as they stand at the start, with any case and
    // spacing.
    QTest::newRow("several leading css rules") << u"  .intro p{a:1} .INTRO  P {b:2}\n简介"_s << u"简介"_s;
    // A rule after real text is left alone, since it is no longer at the start.
    QTest::newRow("css rule later kept") << u"简介 .intro p {a:1}"_s << u"简介 .intro p {a:1}"_s;
    QTest::newRow("css rule needs blank before p") << u".introp {a:1}简介"_s << u".introp {a:1}简介"_s;
    // Only after the element is gone does the rule stand at the start, so the elements have to be
    // removed first.
    QTest::newRow("style removal exposes css rule") << u"<style>x</style>.intro p {a:1}简介"_s << u"简介"_s;
    QTest::newRow("only blanks") << u" \n\t "_s << none;
}

void TestRecords::authorIntroCleaning()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(BookDetail::cleanedAuthorIntro(text)), expected);

    // The same text goes through full decoding as well, to show that fromJson applies this
    // cleaning and does not merely offer it.
    QJsonObject object{{"authorIntro"_L1, text}};
    QCOMPARE(describe(BookDetail::fromJson(object).authorIntro), expected);
}

void TestRecords::storedCopy()
{
    BookDetail book = BookDetail::fromJson(parseValue(R"({"id": "douban-1", "title": "T", "summary": " s ",
        "catalog": ["前言"], "series": [{"title": "S", "books": [{"title": "B"}]}], "rating_value": 8.1,
        "owned": false})"));
    // Set after decoding, because fromJson would already have cleaned it. This way a blank text
    // really reaches stored().
    book.authorIntro = u" \n\u3000"_s;

    const BookDetail stored = book.stored(u"42"_s, true);
    QCOMPARE(stored.id, u"42"_s);
    QVERIFY(stored.owned);
    QVERIFY(!stored.authorIntro);

    // Built from the original with three fields changed, so the comparison also shows that the
    // summary " s ", the lists and the rating are copied untouched.
    BookDetail expected = book;
    expected.id = u"42"_s;
    expected.owned = true;
    expected.authorIntro.reset();
    QCOMPARE(stored, expected);

    // stored() does more than drop blank texts: it removes the element and trims what remains.
    book.authorIntro = u"<style>x</style> 作家 "_s;
    QCOMPARE(book.stored(u"1"_s, false).authorIntro, std::optional<QString>(u"作家"_s));
    book.authorIntro.reset();
    QVERIFY(!book.stored(u"1"_s, false).authorIntro);
}

// ---- Author, category and form records ------------------------------------

void TestRecords::categoryGroupFields_data()
{
    addFieldColumns();
    // Name and book_count are the required keys. The other fields may be absent.
    const QByteArray minimal = R"({"name": "村上春树", "book_count": 3})";
    QTest::newRow("id from name") << minimal << u"id"_s << u"村上春树"_s;
    QTest::newRow("id number") << R"({"id": 12, "name": "n", "book_count": 3})"_ba << u"id"_s << u"12"_s;
    // A boolean is no id, so the name steps in just as if there were no id.
    QTest::newRow("id bool gives name") << R"({"id": true, "name": "n", "book_count": 3})"_ba << u"id"_s << u"n"_s;
    QTest::newRow("book count") << minimal << u"bookCount"_s << u"3"_s;
    QTest::newRow("no author id") << minimal << u"authorId"_s << none;
    QTest::newRow("author id snake") << R"({"name": "n", "book_count": 0, "authorId": null, "author_id": "104"})"_ba
                                     << u"authorId"_s << u"104"_s;
    // The author id must be text. A number leaves it absent, unlike the group's own id, which
    // accepts one.
    QTest::newRow("author id number") << R"({"name": "n", "book_count": 0, "authorId": 1041})"_ba << u"authorId"_s
                                      << none;
    // The text "12" is no integer here and passes on; the 12 comes from the snake_case key. In the
    // next row nothing follows, so the count is absent.
    QTest::newRow("works count snake") << R"({"name": "n", "book_count": 0, "worksCount": "12", "works_count": 12})"_ba
                                       << u"worksCount"_s << u"12"_s;
    QTest::newRow("works count text") << R"({"name": "n", "book_count": 0, "worksCount": "12"})"_ba
                                      << u"worksCount"_s << none;
    QTest::newRow("avatar snake") << R"({"name": "n", "book_count": 0, "avatar_url": "a.jpg"})"_ba
                                  << u"authorAvatarURL"_s << u"a.jpg"_s;
    // Just two spellings of the avatar URL are known, and a shorter key is not taken for one.
    QTest::newRow("avatar other key ignored") << R"({"name": "n", "book_count": 0, "avatar": "a.jpg"})"_ba
                                              << u"authorAvatarURL"_s << none;
    QTest::newRow("author url snake") << R"({"name": "n", "book_count": 0, "author_url": "u"})"_ba
                                      << u"authorURL"_s << u"u"_s;
    QTest::newRow("author uri") << R"({"name": "n", "book_count": 0, "authorURI": "douban://x"})"_ba
                                << u"authorURI"_s << u"douban://x"_s;
    QTest::newRow("profile url snake") << R"({"name": "n", "book_count": 0, "profile_url": "p"})"_ba
                                       << u"profileURL"_s << u"p"_s;
    // The introduction is stored as sent; cleaning and trimming belong to the book detail.
    QTest::newRow("intro untrimmed") << R"({"name": "n", "book_count": 0, "intro": " i "})"_ba << u"authorIntro"_s
                                     << u" i "_s;
    QTest::newRow("added snake") << R"({"name": "n", "book_count": 0, "is_added": true})"_ba << u"isAdded"_s
                                 << u"true"_s;
    QTest::newRow("added text") << R"({"name": "n", "book_count": 0, "isAdded": "true"})"_ba << u"isAdded"_s
                                << u"false"_s;
}

void TestRecords::categoryGroupFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY(categoryGroupReaders.contains(field));
    QCOMPARE(categoryGroupReaders.value(field)(CategoryGroup::fromJson(parseValue(json))), expected);
}

void TestRecords::categoryGroupFailures_data()
{
    addFailureColumns();
    using Kind = DecodingError::Kind;
    // The count has a single accepted spelling, so the camelCase key is as good as absent and the
    // error names book_count.
    QTest::newRow("camelCase count only") << R"({"name": "n", "bookCount": 3})"_ba << Kind::KeyNotFound
                                          << u"data[0].book_count"_s;
    QTest::newRow("count null") << R"({"name": "n", "book_count": null})"_ba << Kind::ValueNotFound
                                << u"data[0].book_count"_s;
    // Digit text is refused for the required count, although a UserBook accepts it for its reading
    // time.
    QTest::newRow("count text") << R"({"name": "n", "book_count": "3"})"_ba << Kind::TypeMismatch
                                << u"data[0].book_count"_s;
    QTest::newRow("count fraction") << R"({"name": "n", "book_count": 2.5})"_ba << Kind::TypeMismatch
                                    << u"data[0].book_count"_s;
    QTest::newRow("name missing") << R"({"book_count": 1})"_ba << Kind::KeyNotFound << u"data[0].name"_s;
    QTest::newRow("name number") << R"({"name": 1, "book_count": 1})"_ba << Kind::TypeMismatch
                                 << u"data[0].name"_s;
}

void TestRecords::categoryGroupFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);
    const auto error = decodingErrorOf([&] { CategoryGroup::fromJson(parseValue(json), u"data[0]"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->path(), path);
}

void TestRecords::authorReferenceFromGroup()
{
    const CategoryGroup plain = CategoryGroup::fromJson(parseValue(R"({"id": "g", "name": "n", "book_count": 2,
        "is_added": true, "author_uri": "x"})"));
    const AuthorReference fromPlain = AuthorReference::fromGroup(plain);
    // The values are given by position: the first is the reference's id, the second the optional
    // author id. Without an author id, the group's id fills the first and the second stays empty.
    QCOMPARE(fromPlain, (AuthorReference{u"g"_s, std::nullopt, u"n"_s, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt}));

    const CategoryGroup author = CategoryGroup::fromJson(parseValue(R"({"id": "g", "name": "村上春树",
        "book_count": 2, "author_id": "4502", "avatar_url": "a.jpg", "profile_url": "p", "author_url": "u",
        "intro": "i", "works_count": 80})"));
    // With an author id present it takes both places, so the group's own id "g" no longer appears.
    // The profile URL "p" is chosen over the author URL "u".
    QCOMPARE(AuthorReference::fromGroup(author),
             (AuthorReference{u"4502"_s, u"4502"_s, u"村上春树"_s, u"a.jpg"_s, u"p"_s, u"i"_s, 80}));

    CategoryGroup urlOnly = author;
    // With the profile URL gone, the author URL takes its place.
    urlOnly.profileURL.reset();
    QCOMPARE(AuthorReference::fromGroup(urlOnly).profileURL, std::optional<QString>(u"u"_s));
}

void TestRecords::authorReferenceEqualityAndHash()
{
    const AuthorReference a{u"1"_s, u"1"_s, u"n"_s, u"a.jpg"_s, std::nullopt, std::nullopt, 3};
    AuthorReference b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.avatarURL = u"b.jpg"_s;
    QVERIFY(!(a == b));
    // As with books, the changed field has to influence the hash, not just the comparison.
    QVERIFY(qHash(a) != qHash(b));
    AuthorReference c = a;
    c.worksCount.reset();
    QVERIFY(!(a == c));
    // The value a is listed twice and stored once, which leaves three.
    QCOMPARE((QSet<AuthorReference>{a, b, c, a}).size(), 3);
}

void TestRecords::authorSearchResultIdentity()
{
    const AuthorReference author{u"7"_s, u"7"_s, u"n"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const DoubanAuthorSearchResult first{author, u"作家"_s, u"人物"_s};
    const DoubanAuthorSearchResult second{author, u"译者"_s, u"人物"_s};
    // The id depends on the author and not on the texts beside it, so two results can share an id
    // and still be unequal. Code that compares ids alone would miss a changed text.
    QCOMPARE(first.id(), second.id());
    QVERIFY(!(first == second));
    QCOMPARE(first, (DoubanAuthorSearchResult{author, u"作家"_s, u"人物"_s}));
    QCOMPARE(qHash(first), qHash(DoubanAuthorSearchResult{author, u"作家"_s, u"人物"_s}));
}

void TestRecords::authorWorksPage()
{
    // Two default works are enough, since the page looks at how many there are and not at what
    // they hold.
    const QList<AuthorWork> works(2);
    // More is left when start plus page size is below the total: 0 + 2 is less than 10, while 8 +
    // 2 reaches it in the last-page case below.
    QVERIFY(AuthorWorksPage::make({}, 10, 0, works).hasMore);
    QCOMPARE(AuthorWorksPage::make({}, 10, 0, works).count, 2);
    QVERIFY(!AuthorWorksPage::make({}, 10, 8, works).hasMore);
    // An empty page ends the listing even though 0 is below 10; otherwise the next request would
    // start at the same position again.
    QVERIFY(!AuthorWorksPage::make({}, 10, 0, {}).hasMore);
}

void TestRecords::uploadedFile()
{
    const UploadedFile file = UploadedFile::fromJson(parseValue(R"({"path": "covers/a.jpg"})"));
    QCOMPARE(file.path, u"covers/a.jpg"_s);
    QVERIFY(!file.fullPath && !file.uuid && !file.extension);

    // The unknown "size" key does not disturb decoding.
    const UploadedFile full = UploadedFile::fromJson(
        parseValue(R"({"path": "p", "fullPath": "/f/p", "uuid": "u", "extension": "jpg", "size": 3})"));
    QCOMPARE(full.extension, std::optional<QString>(u"jpg"_s));

    // The extra fields may be absent, but one of the wrong type fails the whole record.
    auto error = decodingErrorOf([] { UploadedFile::fromJson(parseValue(R"({"path": "p", "uuid": 5})"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->path(), u"data.uuid"_s);
    // A full path does not replace the required path.
    error = decodingErrorOf([] { UploadedFile::fromJson(parseValue(R"({"fullPath": "/f"})"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::KeyNotFound);
    QCOMPARE(error->path(), u"data.path"_s);
}

void TestRecords::bookDraftStartsEmpty()
{
    const BookDraft draft;
    // Pointers are used so the loop reads the draft's own members without copying them.
    for (const QString *text : {&draft.title, &draft.author, &draft.isbn, &draft.publisher, &draft.published,
                                &draft.pages, &draft.price, &draft.binding, &draft.edition, &draft.format,
                                &draft.summary, &draft.cover})
        QVERIFY(text->isEmpty());
    // Keeps the list above complete: adding a field changes the size and stops the build until the
    // loop and this count are brought up to date.
    static_assert(sizeof(BookDraft) == 12 * sizeof(QString));
}

void TestRecords::subscribedAuthor()
{
    const SubscribedAuthor author =
        SubscribedAuthor::fromJson(parseValue(R"({"id": "4502", "name": "村上春树", "extra": 1})"));
    QCOMPARE(author, (SubscribedAuthor{u"4502"_s, u"村上春树"_s}));
    QCOMPARE(SubscribedAuthor::fromJson(author.toJson()), author);
    // The unknown "extra" key is not carried along. QJsonObject returns its keys sorted, so this
    // comparison does not depend on the order of insertion.
    QCOMPARE(author.toJson().keys(), (QStringList{u"id"_s, u"name"_s}));

    // This record is strict: a numeric id, an absent name and a null name all throw, where other
    // records turn a numeric id into text.
    for (const QByteArray &bad : {R"({"id": 4502, "name": "n"})"_ba, R"({"id": "1"})"_ba,
                                  R"({"id": "1", "name": null})"_ba}) {
        QVERIFY2(decodingErrorOf([&] { SubscribedAuthor::fromJson(parseValue(bad)); }), bad.constData());
    }
    const auto error = decodingErrorOf(
        [] { Json::decodeList<SubscribedAuthor>(parseValue(R"([{"id": "1", "name": "a"}, {"id": 2, "name": "b"}])"),
                                                u"data"_s); });
    QVERIFY(error);
    // The first author is fine, so the index points at the second, whose id is a number.
    QCOMPARE(error->path(), u"data[1].id"_s);
}

// Expands to this file's own main(), so it builds as a separate test program and cannot be linked
// together with another file that uses the macro.
QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
