// Whole flows of the backend client against the in-memory backend: every operation
// goes over HTTP to FakeBackend and its answer is decoded by the real records.

#include "FakeBackend.h"
#include "TestSupport.h"
#include "backend/APIClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Keeps the order of the books, so comparing the result with a literal list checks the order as
// well as the content.
QStringList titlesOf(const QList<UserBook> &books)
{
    QStringList titles;
    for (const UserBook &book : books)
        titles.append(book.title);
    return titles;
}

// Returns a pointer into the caller's list, or null when no book has the id. Several tests pass a
// temporary list and dereference at once: the book must then be on the shelf, and the pointer must
// not be kept past that expression.
const UserBook *findBook(const QList<UserBook> &books, const QString &id)
{
    for (const UserBook &book : books)
        if (book.id == id)
            return &book;
    return nullptr;
}

// Flattens each group to "name:count", so a group named 余华 holding one book becomes "余华:1". One
// list comparison then checks names, counts and group order together.
QStringList groupSummary(const QList<CategoryGroup> &groups)
{
    QStringList summary;
    for (const CategoryGroup &group : groups)
        summary.append(u"%1:%2"_s.arg(group.name).arg(group.bookCount));
    return summary;
}

// Builds the smallest reference the author calls here need: the same value serves as both id and
// personageID, and the other fields keep their defaults until a test sets them.
AuthorReference author(const QString &personageID, const QString &name)
{
    AuthorReference reference;
    reference.id = personageID;
    reference.personageID = personageID;
    reference.name = name;
    return reference;
}

} // namespace

// Each test slot works on a backend of its own, which init() creates and cleanup() drops, so no
// shelf, group or subscription carries over. A test usually seeds the fake directly, acts through
// one or more APIClient objects, and then checks both the decoded answers and the state the fake
// holds.
class BackendFlows : public QObject {
    Q_OBJECT

private:
    // Binds a client to one user id, and an empty id gives a signed-out client. Clients are cheap
    // values, so a test can hold several readers against the same backend. The base address is
    // read from m_fake here, so call this only while a test is running.
    APIClient client(const QString &user, APIClient::ErrorHandler handler = {})
    {
        return APIClient::make(m_fake->baseUrl().toString(), user, &m_nam, std::move(handler));
    }

    // A small collection: three books by one author (two in one series), one by
    // another, and one with neither author nor date.
    QStringList seedCollection(const QString &user)
    {
        // The same series object goes into two books, which gives the series category its count of
        // 2 and the ISBN lookup its two series books.
        const QJsonObject series{{u"id"_s, u"series-1"_s}, {u"title"_s, u"中国科幻基石丛书"_s}};
        // A braced list is evaluated left to right, so the indexes are fixed: ids[0] is the book
        // with an ISBN and a catalogue, ids[1] shares its series, ids[2] has the same author but
        // no series, ids[3] has the other author, and ids[4] has a title only. Tests pick books by
        // these positions.
        QStringList ids{
            m_fake->addCatalogueBook(QJsonObject{{u"title"_s, u"三体"_s},
                                                 {u"author"_s, u"刘慈欣"_s},
                                                 {u"published"_s, u"2008-1"_s},
                                                 {u"isbn"_s, u"9787536692930"_s},
                                                 {u"catalog"_s, QJsonArray{u"序"_s, u"第一部"_s}},
                                                 {u"series"_s, series}}),
            m_fake->addCatalogueBook(QJsonObject{{u"title"_s, u"三体Ⅱ"_s},
                                                 {u"author"_s, u"刘慈欣"_s},
                                                 {u"published"_s, u"2008-5"_s},
                                                 {u"series"_s, series}}),
            m_fake->addCatalogueBook(QJsonObject{
                {u"title"_s, u"球状闪电"_s}, {u"author"_s, u"刘慈欣"_s}, {u"published"_s, u"2005"_s}}),
            m_fake->addCatalogueBook(QJsonObject{
                {u"title"_s, u"活着"_s}, {u"author"_s, u"余华"_s}, {u"published"_s, u"2012-8"_s}}),
            m_fake->addCatalogueBook(u"无名之书"_s),
        };
        // Shelving in catalogue order matters, because the expected title lists in the tests
        // follow the same order.
        for (const QString &id : ids)
            m_fake->putOnShelf(user, id);
        return ids;
    }

    // Handed to the clients as a raw pointer, so it has to outlive them. It is shared by all
    // tests, while the backend is replaced each time.
    QNetworkAccessManager m_nam;
    // Holds a backend only between init() and cleanup().
    std::unique_ptr<FakeBackend> m_fake;

private Q_SLOTS:
    // Qt Test runs this before each test function and before each row of a data-driven one. If
    // listening fails, the test function itself is skipped, so no test builds a client on an
    // unusable address.
    void init()
    {
        m_fake = std::make_unique<FakeBackend>();
        QVERIFY(m_fake->listen());
    }

    // Runs after a failed test too, since QCOMPARE and QVERIFY merely return from the test
    // function. The server is therefore released in either case.
    void cleanup() { m_fake.reset(); }

    void signInThenListBooks()
    {
        const QString bookId = m_fake->addCatalogueBook(QJsonObject{
            {u"title"_s, u"活着"_s}, {u"author"_s, u"余华"_s}, {u"price"_s, u"20.00元"_s}, {u"cover"_s, u"covers/a.jpg"_s}});
        // The last two arguments are the read flag and the reading seconds, which come back below
        // as isRead and 90.
        m_fake->putOnShelf(u"people-42"_s, bookId, true, 90);

        // The sign-in itself goes out without a user id.
        const DoubanAuthProfile profile{u"people-42"_s, u"https://www.douban.com/people/42/"_s, u"读者"_s,
                                        u"https://img.example/a.jpg"_s};
        const AuthUser user = await(client({}).loginWithDouban(profile));
        // Has to come straight after the sign-in, because lastRequest() moves on with the next
        // call.
        QVERIFY(!m_fake->server().lastRequest().hasHeader("x-user-id"));
        // The id is chosen by the backend, so only its presence can be checked here. The second
        // sign-in below compares against it.
        QVERIFY(user.id && !user.id->isEmpty());
        QCOMPARE(user.provider, u"douban"_s);
        QCOMPARE(user.providerUserId, u"people-42"_s);
        QCOMPARE(user.name, u"读者"_s);
        QCOMPARE(user.avatar, profile.avatar);
        QVERIFY(m_fake->signedInUser(u"people-42"_s));

        // Signing in again keeps the backend's user id.
        QCOMPARE(await(client({}).loginWithDouban(profile)).id, user.id);

        // Later calls identify the reader by providerUserId, not by user.id: the book was shelved
        // under "people-42", so that is the key the shelf is found with.
        const QList<UserBook> books = await(client(user.providerUserId).fetchBooks());
        QCOMPARE(books.size(), 1);
        QCOMPARE(books[0].id, bookId);
        QCOMPARE(books[0].title, u"活着"_s);
        QCOMPARE(books[0].author.value_or(QString()), u"余华"_s);
        QCOMPARE(books[0].price.value_or(QString()), u"20.00元"_s);
        QCOMPARE(books[0].cover.value_or(QString()), u"covers/a.jpg"_s);
        QVERIFY(books[0].isRead);
        QCOMPARE(books[0].readingSeconds, 90);
        QVERIFY(!books[0].groupId);
    }

    // A default profile carries no people id. The failure is checked for its type as well as its
    // text, so another kind of error with the same message would not pass.
    void signInWithoutPeopleIdFails()
    {
        const auto error = failureOf(client({}).loginWithDouban(DoubanAuthProfile{}));
        QVERIFY(holds<APIClientError>(error));
        QCOMPARE(messageOf(error), u"缺少豆瓣用户 ID"_s);
    }

    void requestsWithoutUserAreRefused()
    {
        // The handler captures this list by reference, so it is declared before the client that
        // reports into it.
        QStringList reported;
        const APIClient anonymous = client({}, [&reported](const QString &text) { reported.append(text); });
        QCOMPARE(messageOf(failureOf(anonymous.fetchBooks())), u"未登录"_s);
        QCOMPARE(messageOf(failureOf(anonymous.fetchShelf())), u"未登录"_s);
        QCOMPARE(messageOf(failureOf(anonymous.fetchAuthorSubscriptions())), u"未登录"_s);
        // Three refused calls must give exactly three reports: the handler is told once for each
        // failure, in addition to the error the caller receives.
        QCOMPARE(reported, QStringList(3, u"未登录"_s));
    }

    void fetchBooksFiltersByKeyword_data()
    {
        // The column names must match the variable names given to QFETCH in the test function,
        // which looks the values up by name.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("titles");

        const QStringList all{u"三体"_s, u"三体Ⅱ"_s, u"球状闪电"_s, u"活着"_s, u"无名之书"_s};
        QTest::newRow("no keyword") << QString() << all;
        // Nothing remains of this keyword once its blanks are stripped, so the whole shelf is
        // expected instead of an empty result.
        QTest::newRow("blank keyword is not sent") << u" \n "_s << all;
        // Matching is by substring: 三体 is the full title of one book and the beginning of another,
        // so both are found.
        QTest::newRow("title") << u"三体"_s << QStringList{u"三体"_s, u"三体Ⅱ"_s};
        QTest::newRow("author") << u"余华"_s << QStringList{u"活着"_s};
        // The surrounding blanks must be dropped before matching, since no title contains the word
        // with spaces around it.
        QTest::newRow("blanks around the word") << u" 闪电 "_s << QStringList{u"球状闪电"_s};
        QTest::newRow("nothing matches") << u"红楼梦"_s << QStringList{};
    }

    void fetchBooksFiltersByKeyword()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, titles);
        // Seeded again for each row, because init() has already replaced the backend.
        seedCollection(u"reader"_s);
        QCOMPARE(titlesOf(await(client(u"reader"_s).fetchBooks(keyword))), titles);
    }

    void twoUsersSeeOnlyTheirOwnShelf()
    {
        const QString aliceBook = m_fake->addCatalogueBook(u"爱丽丝的书"_s);
        const QString bobBook = m_fake->addCatalogueBook(u"鲍勃的书"_s);
        m_fake->putOnShelf(u"alice"_s, aliceBook);
        m_fake->putOnShelf(u"bob"_s, bobBook);
        const APIClient alice = client(u"alice"_s);
        const APIClient bob = client(u"bob"_s);

        // Alice's group exists before Bob looks at his shelf, so his empty group list shows
        // separation and not just a backend without groups.
        const ShelfGroup aliceGroup = await(alice.createShelfGroup(u"爱丽丝的分组"_s, {aliceBook}));
        QCOMPARE(titlesOf(await(alice.fetchBooks())), QStringList{u"爱丽丝的书"_s});
        QCOMPARE(titlesOf(await(bob.fetchBooks())), QStringList{u"鲍勃的书"_s});

        const ShelfSnapshot bobShelf = await(bob.fetchShelf());
        QCOMPARE(titlesOf(bobShelf.books), QStringList{u"鲍勃的书"_s});
        QVERIFY(bobShelf.groups.isEmpty());

        // Bob can neither touch Alice's book nor her group.
        QCOMPARE(messageOf(failureOf(bob.setRead(aliceBook, true))), u"书架上没有这本书"_s);
        // Bob moves his own book here, so the only thing that can be refused is the group id,
        // which belongs to Alice.
        QCOMPARE(messageOf(failureOf(bob.moveShelfBook(bobBook, aliceGroup.id))), u"分组不存在"_s);
        QCOMPARE(messageOf(failureOf(bob.renameShelfGroup(aliceGroup.id, u"改名"_s))), u"分组不存在"_s);
        QCOMPARE(messageOf(failureOf(bob.deleteShelfGroup(aliceGroup.id))), u"分组不存在"_s);
        // Reads the fake directly to show that the refused rename and delete changed nothing. An
        // error message alone would not prove that.
        QCOMPARE(m_fake->groups(u"alice"_s).value(0).name, u"爱丽丝的分组"_s);
        QVERIFY(!m_fake->shelfEntry(u"alice"_s, aliceBook)->isRead);
    }

    void savedDoubanBookAppearsInBookList()
    {
        BookDetail douban;
        douban.isbn = u"9787506365437"_s;
        douban.title = u"活着"_s;
        douban.author = u"余华"_s;
        douban.publisher = u"作家出版社"_s;
        douban.published = u"2012-8"_s;
        douban.price = u"20.00元"_s;
        douban.summary = u"福贵的一生"_s;
        douban.rating = 9.4;
        douban.ratingCount = 800000;
        douban.catalog = {CatalogItem{u"1"_s, u"自序"_s, 1}, CatalogItem{u"2"_s, u"活着"_s, 2}};

        // The last argument asks for the book to be put on the reader's shelf as well, which is
        // why owned is true here and false for the other reader below.
        const BookDetail saved = await(client(u"reader"_s).saveDoubanBook(douban, u"4913064"_s, true));
        QVERIFY(!saved.id.isEmpty());
        QVERIFY(saved.owned);
        // These values went out in the request and came back decoded from the answer, so a field
        // lost in either direction shows up here.
        QCOMPARE(saved.title, douban.title);
        QCOMPARE(saved.publisher, douban.publisher);
        QCOMPARE(saved.rating, douban.rating);
        QCOMPARE(saved.ratingCount, douban.ratingCount);
        QCOMPARE(saved.catalog.size(), 2);
        QCOMPARE(saved.catalog[1].title, u"活着"_s);

        const QList<UserBook> books = await(client(u"reader"_s).fetchBooks());
        QCOMPARE(books.size(), 1);
        QCOMPARE(books[0].id, saved.id);
        QCOMPARE(books[0].published.value_or(QString()), u"2012-8"_s);

        // The same Douban subject saved by another reader is the same book, left off
        // that reader's shelf when not asked for.
        const BookDetail again = await(client(u"other"_s).saveDoubanBook(douban, u"4913064"_s, false));
        QCOMPARE(again.id, saved.id);
        QVERIFY(!again.owned);
        // One catalogue entry after two saves confirms that the second save reused the book, while
        // the next check shows that the other reader's shelf is still empty.
        QCOMPARE(m_fake->catalogueIds().size(), 1);
        QVERIFY(await(client(u"other"_s).fetchBooks()).isEmpty());

        // The detail sheet's "add to shelf" then puts it there.
        await(client(u"other"_s).addToShelf(saved.id));
        QCOMPARE(titlesOf(await(client(u"other"_s).fetchBooks())), QStringList{u"活着"_s});
        QVERIFY(await(client(u"other"_s).fetchBookDetail(saved.id)).owned);
        QCOMPARE(messageOf(failureOf(client(u"other"_s).addToShelf(u"no-such-book"_s))), u"图书不存在"_s);
    }

    void readFlagAndReadingTimeRoundTrip()
    {
        const QString bookId = m_fake->addCatalogueBook(u"三体"_s, u"刘慈欣"_s);
        m_fake->putOnShelf(u"reader"_s, bookId);
        const APIClient reader = client(u"reader"_s);

        // The call answers with the new flag itself, so the false returned further down means "now
        // unread" and not a failure.
        QCOMPARE(await(reader.setRead(bookId, true)), true);
        QVERIFY(findBook(await(reader.fetchBooks()), bookId)->isRead);
        QCOMPARE(await(reader.setRead(bookId, false)), false);
        QVERIFY(!m_fake->shelfEntry(u"reader"_s, bookId)->isRead);

        // 3725 seconds is 1 hour, 2 minutes and 5 seconds (3600 + 120 + 5). The value is checked
        // in the answer, in the fake and in the shelf listing.
        QCOMPARE(await(reader.updateReadingSeconds(bookId, 3725)), 3725);
        QCOMPARE(m_fake->shelfEntry(u"reader"_s, bookId)->readingSeconds, 3725);
        QCOMPARE(findBook(await(reader.fetchShelf()).books, bookId)->readingSeconds, 3725);
        QCOMPARE(messageOf(failureOf(reader.updateReadingSeconds(bookId, -5))), u"阅读时长无效"_s);
        // The refused negative value must leave the earlier time in place.
        QCOMPARE(m_fake->shelfEntry(u"reader"_s, bookId)->readingSeconds, 3725);

        await(reader.deleteBook(bookId));
        QVERIFY(await(reader.fetchBooks()).isEmpty());
        QStringList reported;
        // A second client for the same reader, this time with a handler, so that the two failures
        // after the deletion can be counted.
        const APIClient reporting = client(u"reader"_s, [&reported](const QString &text) { reported.append(text); });
        QCOMPARE(messageOf(failureOf(reporting.setRead(bookId, true))), u"书架上没有这本书"_s);
        QCOMPARE(messageOf(failureOf(reporting.deleteBook(bookId))), u"书架上没有这本书"_s);
        QCOMPARE(reported.size(), 2);
    }

    void shelfGroupsFlow()
    {
        const QStringList ids = seedCollection(u"reader"_s);
        const APIClient reader = client(u"reader"_s);
        // Fetches the shelf again on every call, so each check sees what the backend holds at that
        // moment. "<loose>" stands for a book without a group and cannot be mistaken for a group
        // id in a failure message.
        const auto groupOf = [&](const QString &bookId) {
            return findBook(await(reader.fetchShelf()).books, bookId)->groupId.value_or(u"<loose>"_s);
        };

        const ShelfGroup group = await(reader.createShelfGroup(u"科幻"_s, {ids[0], ids[1]}));
        QCOMPARE(group.name, u"科幻"_s);
        ShelfSnapshot shelf = await(reader.fetchShelf());
        QCOMPARE(shelf.groups, QList<ShelfGroup>{group});
        QCOMPARE(groupOf(ids[0]), group.id);
        QCOMPARE(groupOf(ids[1]), group.id);
        QCOMPARE(groupOf(ids[2]), u"<loose>"_s);

        await(reader.moveShelfBook(ids[2], group.id));
        QCOMPARE(groupOf(ids[2]), group.id);
        // Passing no group id takes the book out of its group and leaves it on the shelf.
        await(reader.moveShelfBook(ids[0], std::nullopt));
        QCOMPARE(groupOf(ids[0]), u"<loose>"_s);

        await(reader.renameShelfGroup(group.id, u"刘慈欣"_s));
        QCOMPARE(await(reader.fetchShelf()).groups.value(0).name, u"刘慈欣"_s);

        await(reader.deleteShelfGroup(group.id));
        shelf = await(reader.fetchShelf());
        QVERIFY(shelf.groups.isEmpty());
        QCOMPARE(shelf.books.size(), ids.size()); // dissolving keeps the books
        // std::as_const keeps the range loop from detaching the shared list.
        for (const UserBook &book : std::as_const(shelf.books))
            QVERIFY(!book.groupId);

        QCOMPARE(messageOf(failureOf(reader.createShelfGroup(u"  "_s, {}))), u"分组名称不能为空"_s);
        QCOMPARE(messageOf(failureOf(reader.createShelfGroup(u"空"_s, {u"no-such-book"_s}))), u"书架上没有这本书"_s);
        QCOMPARE(messageOf(failureOf(reader.moveShelfBook(ids[0], u"no-such-group"_s))), u"分组不存在"_s);
        // The same id was deleted above, so deleting a group twice is an error, unlike
        // unsubscribing from an author twice.
        QCOMPARE(messageOf(failureOf(reader.deleteShelfGroup(group.id))), u"分组不存在"_s);
        const ShelfGroup empty = await(reader.createShelfGroup(u"空分组"_s, {}));
        // Exactly one group may exist now, which also shows that the two refused creations left
        // nothing behind. The extra parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        QCOMPARE(m_fake->groups(u"reader"_s), (QList<FakeBackend::Group>{FakeBackend::Group{empty.id, empty.name}}));
    }

    void categoriesAndTheirBooks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<QStringList>("books");

        // Larger groups come first. The counts add up to 4 of the 5 seeded books, because the book
        // without an author belongs to no group.
        QTest::newRow("author") << u"author"_s << QStringList{u"刘慈欣:3"_s, u"余华:1"_s} << u"刘慈欣"_s
                                << QStringList{u"三体"_s, u"三体Ⅱ"_s, u"球状闪电"_s};
        QTest::newRow("series") << u"series"_s << QStringList{u"中国科幻基石丛书:2"_s} << u"中国科幻基石丛书"_s
                                << QStringList{u"三体"_s, u"三体Ⅱ"_s};
        // The year is the leading part of the published text: "2008-1" and "2008-5" both count for
        // 2008, and a bare "2005" counts as it is. The two groups with one book each follow in
        // ascending order.
        QTest::newRow("year") << u"year"_s << QStringList{u"2008:2"_s, u"2005:1"_s, u"2012:1"_s} << u"2012"_s
                              << QStringList{u"活着"_s};
    }

    void categoriesAndTheirBooks()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, groups);
        QFETCH(QString, groupName);
        QFETCH(QStringList, books);
        seedCollection(u"reader"_s);
        const APIClient reader = client(u"reader"_s);

        const QList<CategoryGroup> found = await(reader.fetchCategoryGroups(type));
        QCOMPARE(groupSummary(found), groups);
        // Group ids are assigned by the backend, so the group is looked up by its name. The check
        // that follows must stay ahead of the dereference.
        const auto group = std::find_if(found.begin(), found.end(),
                                        [&](const CategoryGroup &g) { return g.name == groupName; });
        QVERIFY(group != found.end());
        QCOMPARE(titlesOf(await(reader.fetchCategoryBooks(type, group->name, group->id))), books);
        // The group id is optional: the name alone has to select the same books.
        QCOMPARE(titlesOf(await(reader.fetchCategoryBooks(type, group->name, std::nullopt))), books);

        // Another reader's categories are empty.
        QVERIFY(await(client(u"other"_s).fetchCategoryGroups(type)).isEmpty());
    }

    void unknownCategoryTypeFails()
    {
        QCOMPARE(messageOf(failureOf(client(u"reader"_s).fetchCategoryGroups(u"colour"_s))), u"不支持的分类类型"_s);
    }

    void collectedAuthors()
    {
        seedCollection(u"reader"_s);
        const APIClient reader = client(u"reader"_s);
        AuthorReference liu = author(u"27260288"_s, u"刘慈欣"_s);
        liu.avatarURL = u"https://img.example/liu.jpg"_s;
        liu.profileURL = u"https://www.douban.com/personage/27260288/"_s;
        liu.intro = u"科幻作家"_s;
        liu.worksCount = 42;

        const CategoryGroup added = await(reader.addAuthor(liu));
        QCOMPARE(added.name, u"刘慈欣"_s);
        QCOMPARE(added.authorId.value_or(QString()), u"27260288"_s);
        QCOMPARE(added.authorAvatarURL, liu.avatarURL);
        QCOMPARE(added.profileURL, liu.profileURL);
        QCOMPARE(added.authorIntro, liu.intro);
        QCOMPARE(added.worksCount, liu.worksCount);
        // The count comes from the reader's shelf, where three seeded books have this author. It
        // is separate from worksCount, the 42 sent with the reference.
        QCOMPARE(added.bookCount, 3);
        QVERIFY(added.isAdded);
        // Turning the group back into a reference must keep the personage id.
        QCOMPARE(AuthorReference::fromGroup(added).personageID.value_or(QString()), u"27260288"_s);

        await(reader.addAuthor(author(u"1001"_s, u"余华"_s)));
        // Adding an author again keeps one entry.
        QCOMPARE(await(reader.addAuthor(liu)).id, added.id);

        const QList<CategoryGroup> authors = await(reader.fetchShelfAuthors());
        QCOMPARE(groupSummary(authors), (QStringList{u"刘慈欣:3"_s, u"余华:1"_s}));
        // Three adds leave two entries, since the repeated one was recognised as the same author.
        QCOMPARE(m_fake->collectedAuthors(u"reader"_s).size(), 2);
        QVERIFY(await(client(u"other"_s).fetchShelfAuthors()).isEmpty());
    }

    void subscriptionsFlow()
    {
        const APIClient reader = client(u"reader"_s);
        QVERIFY(await(reader.fetchAuthorSubscriptions()).isEmpty());

        const SubscribedAuthor liu = await(reader.subscribeAuthor(author(u"27260288"_s, u"刘慈欣"_s)));
        QCOMPARE(liu, (SubscribedAuthor{u"27260288"_s, u"刘慈欣"_s}));
        await(reader.subscribeAuthor(author(u"1001"_s, u"余华"_s)));
        // Subscriptions are listed in the order they were made.
        QCOMPARE(await(reader.fetchAuthorSubscriptions()),
                 (QList<SubscribedAuthor>{{u"27260288"_s, u"刘慈欣"_s}, {u"1001"_s, u"余华"_s}}));

        await(reader.unsubscribeAuthor(u"27260288"_s));
        QCOMPARE(await(reader.fetchAuthorSubscriptions()), (QList<SubscribedAuthor>{{u"1001"_s, u"余华"_s}}));
        await(reader.unsubscribeAuthor(u"27260288"_s)); // already gone: still fine

        // The one-time import adds what is missing, once per migration id.
        const QList<SubscribedAuthor> local{{u"1001"_s, u"余华"_s}, {u"2002"_s, u"王小波"_s}};
        // Only 1001 is subscribed at this point, so the import skips that author and adds 2002,
        // which makes the list equal to local.
        await(reader.importAuthorSubscriptions(local, u"migration-1"_s));
        // Reusing the migration id turns this import into a no-op that still succeeds: author 3003
        // must not appear in the list below.
        await(reader.importAuthorSubscriptions({{u"3003"_s, u"莫言"_s}}, u"migration-1"_s));
        QCOMPARE(await(reader.fetchAuthorSubscriptions()), local);
        QCOMPARE(m_fake->importedMigrations(u"reader"_s), QStringList{u"migration-1"_s});
        QCOMPARE(m_fake->subscriptions(u"reader"_s).size(), 2);
        QVERIFY(await(client(u"other"_s).fetchAuthorSubscriptions()).isEmpty());
    }

    void isbnLookupAndBookDetail()
    {
        const QStringList ids = seedCollection(u"reader"_s);
        const APIClient reader = client(u"reader"_s);

        // The hyphens are ignored: 978-7-5366-9293-0 reduces to 9787536692930, the ISBN of ids[0].
        const BookDetail plain = await(reader.lookupISBN(u"978-7-5366-9293-0"_s, false));
        QCOMPARE(plain.id, ids[0]);
        QCOMPARE(plain.title, u"三体"_s);
        QCOMPARE(plain.catalog.size(), 2);
        QVERIFY(plain.series.isEmpty());
        // Without series the request asks for the catalogue only. This reads the last request, so
        // it must come before the next lookup.
        QCOMPARE(m_fake->server().lastRequest().queryValue(u"include"_s), u"catalog"_s);

        const BookDetail withSeries = await(reader.lookupISBN(u"9787536692930"_s, true));
        QCOMPARE(withSeries.series.size(), 1);
        QCOMPARE(withSeries.series[0].title, u"中国科幻基石丛书"_s);
        QCOMPARE(withSeries.series[0].books.size(), 2);

        const BookDetail detail = await(reader.fetchBookDetail(ids[1]));
        QCOMPARE(detail.title, u"三体Ⅱ"_s);
        QCOMPARE(detail.author.value_or(QString()), u"刘慈欣"_s);
        QVERIFY(detail.owned);
        // value(0) yields a default record when a list is empty, where indexing would be out of
        // range, so a missing series does not crash the test.
        QVERIFY(detail.series.value(0).books.value(0).owned);
        // The owned flag depends on who asks: the same book is not on the other reader's shelf.
        QVERIFY(!await(client(u"other"_s).fetchBookDetail(ids[1])).owned);

        QCOMPARE(messageOf(failureOf(reader.fetchBookDetail(u"no-such-book"_s))), u"图书不存在"_s);
        QCOMPARE(messageOf(failureOf(reader.lookupISBN(u"9780000000000"_s, false))), u"未找到该 ISBN 对应的图书"_s);
    }

    void bookIdWithSlashStaysOneSegment()
    {
        // A raw slash in a URL path separates segments, so the id has to be escaped on the way out
        // and restored by the backend for this book to be found.
        m_fake->addCatalogueBook(QJsonObject{{u"id"_s, u"a/b"_s}, {u"title"_s, u"斜杠"_s}});
        QCOMPARE(await(client(u"reader"_s).fetchBookDetail(u"a/b"_s)).title, u"斜杠"_s);
    }

    void createBookAfterUploadingCover()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The upper-case suffix and the non-ASCII name are deliberate inputs: the stored path must
        // end in ".jpg", while the original file name has to arrive unchanged.
        const QString file = dir.filePath(u"封面.JPG"_s);
        // JPEG magic, then bytes that look like a multipart delimiter.
        const QByteArray image = QByteArray("\xFF\xD8\xFF\xE0") + " not a real image\r\n--Corvanta-X\r\n";
        {
            // The inner block destroys the file object, which flushes and closes it before the
            // upload reads the same path.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(image);
        }
        const APIClient reader = client(u"reader"_s);

        const UploadedFile uploaded = await(reader.uploadCover(file));
        QVERIFY(uploaded.path.startsWith(u"covers/"_s));
        QVERIFY(uploaded.path.endsWith(u".jpg"_s));
        QCOMPARE(uploaded.extension.value_or(QString()), u"jpg"_s);
        // The fallback text matters: any string contains an empty one, so an absent uuid would
        // pass unnoticed without it.
        QVERIFY(uploaded.path.contains(uploaded.uuid.value_or(u"<none>"_s)));
        QCOMPARE(m_fake->uploads().size(), 1);
        const FakeBackend::Upload upload = m_fake->uploads().first();
        QCOMPARE(upload.user, u"reader"_s);
        QCOMPARE(upload.fileName, u"封面.JPG"_s);
        QCOMPARE(upload.contentType, QByteArray("image/jpeg"));
        // Equal bytes show that the delimiter-like text inside the image neither ended the part
        // early nor was altered.
        QCOMPARE(upload.bytes, image);

        // The stored file is served back at its full address.
        const ReplyPtr reply = await(awaitReply(m_nam.get(QNetworkRequest(QUrl(uploaded.fullPath.value_or(QString()))))));
        QCOMPARE(reply->readAll(), image);

        BookDraft draft;
        draft.title = u"手工录入"_s;
        draft.author = u"某人"_s;
        draft.published = u"2020-1"_s;
        // The draft stores the relative path that begins with "covers/", not the full address, and
        // the book list returns it in the same form.
        draft.cover = uploaded.path;
        await(reader.createBook(draft));
        const QList<UserBook> books = await(reader.fetchBooks());
        // Creating a book also puts it on the creator's shelf, as no separate addToShelf call is
        // made.
        QCOMPARE(titlesOf(books), QStringList{u"手工录入"_s});
        QCOMPARE(books[0].cover.value_or(QString()), uploaded.path);
        QCOMPARE(books[0].published.value_or(QString()), u"2020-1"_s);

        QCOMPARE(messageOf(failureOf(reader.createBook(BookDraft{}))), u"书名不能为空"_s);
        // The file still exists at this point, so the missing user is the only reason for the
        // refusal.
        QCOMPARE(messageOf(failureOf(client({}).uploadCover(file))), u"未登录"_s);
    }

    void injectedFailureAnswersOnce()
    {
        seedCollection(u"reader"_s);
        const APIClient reader = client(u"reader"_s);
        // The failure applies to the next matching request alone, so the second fetch reaches the
        // normal handler and returns the five seeded books.
        m_fake->failNext("GET", u"/api/book"_s, 503, u"服务器维护中"_s);
        QCOMPARE(messageOf(failureOf(reader.fetchBooks())), u"服务器维护中"_s);
        QCOMPARE(await(reader.fetchBooks()).size(), 5);

        // Any scripted answer can stand in once, here an envelope with a failure code.
        m_fake->interceptNext("*", u"/api/userShelf*"_s,
                              FakeResponse::json(R"({"code":0,"msg":"书架暂不可用","data":{"books":[],"groups":[]}})"));
        QCOMPARE(messageOf(failureOf(reader.fetchShelf())), u"书架暂不可用"_s);
        QCOMPARE(await(reader.fetchShelf()).books.size(), 5);
    }

    void injectedDelayCanBeCancelled()
    {
        seedCollection(u"reader"_s);
        APIClient reader = client(u"reader"_s);
        CancellationToken token;
        reader.setCancellation(token);
        // The 5-second delay is far longer than the 20 ms before the cancel, so the request is
        // still waiting when the token fires.
        m_fake->delayNext("GET", u"/api/book"_s, 5'000);
        // The timer needs a running event loop, which waiting for the request provides. The token
        // is captured by value, and cancelling the copy also cancels the one given to the client.
        QTimer::singleShot(20, [token] { token.cancel(); });
        QVERIFY(isRequestCancellation(failureOf(reader.fetchBooks())));

        // A short delay still answers.
        m_fake->delayNext("GET", u"/api/book"_s, 30);
        // Uses a new client, because reader still holds the cancelled token.
        QCOMPARE(await(client(u"reader"_s).fetchBooks()).size(), 5);
    }
};

// Runs the slots under a core application, which supplies the event loop for the network calls
// without needing a display. The moc include that follows is required because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(BackendFlows)
#include "tst_backend_flows.moc"
