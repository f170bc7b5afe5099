/*
 * Decodes category groups, upload answers and subscribed authors from JSON, and derives author
 * references and page bounds from values already in memory. CategoryGroup tolerates unusable
 * optional fields, while UploadedFile and SubscribedAuthor read theirs through Json::ObjectReader,
 * which is strict about types. The hash functions feed record fields into a RecordHash that starts
 * from the caller's seed.
 */
#include "backend/AuthorRecords.h"

#include "backend/JsonReading.h"
#include "backend/RecordHash.h"

using namespace Qt::StringLiterals;

CategoryGroup CategoryGroup::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    CategoryGroup group;
    group.name = Json::requiredString(object, "name"_L1, path);
    group.bookCount = Json::requiredInt64(object, "book_count"_L1, path);
    // The name must be read first because it stands in for a missing id: a group named "History"
    // without an id gets the id "History".
    group.id = Json::textOrInteger(object.value("id"_L1)).value_or(group.name);
    group.authorId = Json::lenientString(object, {"authorId"_L1, "author_id"_L1});
    group.authorURL = Json::lenientString(object, {"authorURL"_L1, "author_url"_L1});
    group.authorURI = Json::lenientString(object, {"authorURI"_L1, "author_uri"_L1});
    group.authorAvatarURL = Json::lenientString(object, {"authorAvatarURL"_L1, "avatar_url"_L1});
    group.profileURL = Json::lenientString(object, {"profileURL"_L1, "profile_url"_L1});
    group.authorIntro = Json::lenientString(object, "intro"_L1);
    group.worksCount = Json::lenientInt64(object, {"worksCount"_L1, "works_count"_L1});
    group.isAdded = Json::lenientBool(object, {"isAdded"_L1, "is_added"_L1}).value_or(false);
    return group;
}

AuthorReference AuthorReference::fromGroup(const CategoryGroup &group)
{
    AuthorReference author;
    // The id may fall back to the group's own, which can be just its name. personageID gets no
    // such fallback, so an empty one still shows that no personage id is known.
    author.id = group.authorId.value_or(group.id);
    author.personageID = group.authorId;
    author.name = group.name;
    author.avatarURL = group.authorAvatarURL;
    author.profileURL = group.profileURL ? group.profileURL : group.authorURL;
    author.intro = group.authorIntro;
    author.worksCount = group.worksCount;
    return author;
}

size_t qHash(const AuthorReference &author, size_t seed)
{
    RecordHash hash(seed);
    // Hash only fields that the defaulted operator== compares; otherwise equal references could
    // get different hashes and be missed in a QHash or QSet.
    hash << author.id << author.personageID << author.name << author.avatarURL << author.profileURL << author.intro
         << author.worksCount;
    return hash.value();
}

size_t qHash(const DoubanAuthorSearchResult &result, size_t seed)
{
    RecordHash hash(seed);
    // The author goes in through the AuthorReference overload above, so a field added there counts
    // here too.
    hash << result.author << result.subtitle << result.typeName;
    return hash.value();
}

AuthorWorksPage AuthorWorksPage::make(AuthorProfile author, qint64 total, qint64 start, QList<AuthorWork> works)
{
    AuthorWorksPage page;
    page.author = std::move(author);
    page.total = total;
    page.start = start;
    page.count = works.size();
    // With a total of 45, 15 works from start 15 leave more (30 < 45), but 15 works from start 30
    // do not (45 < 45). An empty page ends the list whatever the total says, since the next start
    // would be the same offset again.
    page.hasMore = page.count > 0 && start + page.count < total;
    // Moved last, because the count above is taken from the list while it is still filled.
    page.works = std::move(works);
    return page;
}

UploadedFile UploadedFile::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.path = json.text("path"_L1), .fullPath = json.optionalText("fullPath"_L1),
            .uuid = json.optionalText("uuid"_L1), .extension = json.optionalText("extension"_L1)};
}

SubscribedAuthor SubscribedAuthor::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.text("id"_L1), .name = json.text("name"_L1)};
}

QJsonObject SubscribedAuthor::toJson() const
{
    return QJsonObject{{"id"_L1, id}, {"name"_L1, name}};
}

size_t qHash(const SubscribedAuthor &author, size_t seed)
{
    RecordHash hash(seed);
    hash << author.id << author.name;
    return hash.value();
}
