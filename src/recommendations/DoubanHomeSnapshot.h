#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One entry of a home-page section. `id` is unique within its section.
struct DoubanHomeItem {
    QString id;
    QString title; // never empty
    std::optional<QString> image;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
    std::optional<QString> dateText;
    QUrl url; // absolute http or https

    QJsonObject toJson() const;
    // None when a required key is missing, a value has the wrong type, the url is not
    // an absolute http(s) address or (for `books`) the id is not a run of digits.
    static std::optional<DoubanHomeItem> fromJson(const QJsonValue &value, bool bookSection);

    friend bool operator==(const DoubanHomeItem &, const DoubanHomeItem &) = default;
};

// One read of the Douban book home page; also the cache file's content.
struct DoubanHomeSnapshot {
    static inline const QString kBooksTitle = QStringLiteral("新书速递");
    static inline const QString kActivitiesTitle = QStringLiteral("读书活动");
    static inline const QString kArticlesTitle = QStringLiteral("图书资讯");

    QList<DoubanHomeItem> books;
    QList<DoubanHomeItem> activities;
    QList<DoubanHomeItem> articles;
    QStringList issues; // titles of the sections that failed, in section order
    QDateTime fetchedAt;

    QJsonObject toJson() const;
    QByteArray encode() const;
    // None for anything that is not a whole, well-formed snapshot: a cache that was
    // damaged or edited by hand reads as no cache.
    static std::optional<DoubanHomeSnapshot> decode(const QByteArray &data);

    friend bool operator==(const DoubanHomeSnapshot &, const DoubanHomeSnapshot &) = default;
};
