#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The JSON answers of Douban, decoded strictly: keys exactly as written, a missing or
// null optional key reads as absent, a value of the wrong type fails the whole answer
// (DecodingError), and keys a record does not name are ignored. Every record decodes
// with `static T fromJson(const QJsonValue &value, const QString &path)`.

// ISBN search answer of the mobile site.
struct DoubanSearchItem {
    struct Target {
        std::optional<QString> id;
        static Target fromJson(const QJsonValue &value, const QString &path);
    };

    std::optional<QString> targetId;   // "target_id"
    std::optional<QString> targetType; // "target_type"
    std::optional<Target> target;

    static DoubanSearchItem fromJson(const QJsonValue &value, const QString &path);
};

struct DoubanSearchResponse {
    struct Subjects {
        std::optional<QList<DoubanSearchItem>> items;
        static Subjects fromJson(const QJsonValue &value, const QString &path);
    };

    std::optional<QList<DoubanSearchItem>> items;
    std::optional<Subjects> subjects;

    static DoubanSearchResponse fromJson(const QJsonValue &value, const QString &path);
};

// The current user of the mobile site.
struct DoubanUserResponse {
    // A JSON text or integer: text first, then integer.
    struct FlexibleString {
        std::variant<QString, qint64> value;
        QString text() const; // the text, or the integer in decimal digits
        static FlexibleString fromJson(const QJsonValue &value, const QString &path);
        friend bool operator==(const FlexibleString &, const FlexibleString &) = default;
    };

    std::optional<FlexibleString> id;
    std::optional<FlexibleString> uid;
    std::optional<QString> name;
    std::optional<QString> screenName;  // "screen_name"
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> uri;
    std::optional<QString> avatar;
    std::optional<QString> avatarURL;   // "avatar_url"
    std::optional<QString> largeAvatar; // "large_avatar"
    std::optional<QString> icon;

    // `id` when present, else `uid`, as text; none without both.
    std::optional<QString> resolvedID() const;

    static DoubanUserResponse fromJson(const QJsonValue &value, const QString &path);
};

// The data object the search site's book search page assigns in a script.
struct DoubanAuthorSearchPage {
    // A JSON integer or text: integer first, then text.
    struct FlexibleID {
        std::variant<QString, qint64> value;
        QString text() const;
        static FlexibleID fromJson(const QJsonValue &value, const QString &path);
        friend bool operator==(const FlexibleID &, const FlexibleID &) = default;
    };

    struct Item {
        std::optional<FlexibleID> id;
        std::optional<QString> title;
        std::optional<QString> url;
        std::optional<QString> coverURL;  // "cover_url"
        std::optional<QString> abstract;
        std::optional<QString> abstract2; // "abstract_2"
        std::optional<QString> tplName;   // "tpl_name"
        static Item fromJson(const QJsonValue &value, const QString &path);
    };

    QList<Item> items; // required

    static DoubanAuthorSearchPage fromJson(const QJsonValue &value, const QString &path);
};

// The book of one work of an author.
struct DoubanWorkSubject {
    struct ImageValue {
        std::optional<QString> url;
        static ImageValue fromJson(const QJsonValue &value, const QString &path);
    };
    struct Cover {
        std::optional<ImageValue> large;
        std::optional<ImageValue> normal;
        static Cover fromJson(const QJsonValue &value, const QString &path);
    };
    struct Rating {
        std::optional<double> value;
        std::optional<qint64> count;
        static Rating fromJson(const QJsonValue &value, const QString &path);
    };
    struct RatingGroup {
        std::optional<Rating> rating;
        static RatingGroup fromJson(const QJsonValue &value, const QString &path);
    };
    struct Extra {
        std::optional<QList<QStringList>> info; // label and value pairs
        std::optional<QString> year;
        std::optional<QString> shortInfo;             // "short_info"
        std::optional<RatingGroup> ratingGroup;       // "rating_group"
        static Extra fromJson(const QJsonValue &value, const QString &path);
    };

    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<Cover> cover;
    std::optional<Extra> extra;

    static DoubanWorkSubject fromJson(const QJsonValue &value, const QString &path);
};

// One module entry of an author's subject record.
struct DoubanModule {
    struct Payload {
        std::optional<QString> id;
        static Payload fromJson(const QJsonValue &value, const QString &path);
    };

    std::optional<QString> type;
    std::optional<Payload> payload;

    static DoubanModule fromJson(const QJsonValue &value, const QString &path);
};

// An author's (personage's) subject record.
struct DoubanPersonageResponse {
    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> desc;
    std::optional<DoubanWorkSubject::Cover> cover;
    QList<DoubanModule> modules; // required

    static DoubanPersonageResponse fromJson(const QJsonValue &value, const QString &path);
};

struct DoubanWorkResponse {
    std::optional<QStringList> roles;
    std::optional<DoubanWorkSubject> subject;

    static DoubanWorkResponse fromJson(const QJsonValue &value, const QString &path);
};

// One page of an author's works collection.
struct DoubanWorksResponse {
    qint64 total = 0;               // required
    QList<DoubanWorkResponse> works; // required

    static DoubanWorksResponse fromJson(const QJsonValue &value, const QString &path);
};
