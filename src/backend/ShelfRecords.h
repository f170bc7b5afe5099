#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One book of the reader's collection as the backend lists it. The strictest
// record: it needs an id and a title, and an optional field of the wrong type
// fails the book (and with it the list that carried it).
struct UserBook {
    QString id;
    QString title;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> published;
    std::optional<QString> price;
    std::optional<QString> cover; // image address or storage path, as sent
    bool isRead = false;          // changed in place after a read-flag change
    qint64 readingSeconds = 0;
    std::optional<QString> groupId; // none: the book lies loose on the shelf

    static UserBook fromJson(const QJsonValue &value, const QString &path = {});

    // The price as a number: the first number of the price text in ASCII digits
    // (grouping commas dropped, at most one point); the rest of the text is
    // ignored. None when there is no price, no number, or the first number is
    // written otherwise or runs on into a second point or another numeral.
    std::optional<double> parsedPrice() const;

    friend bool operator==(const UserBook &, const UserBook &) = default;
};

size_t qHash(const UserBook &book, size_t seed = 0);

// A named book group of the shelf. Equality and hash over id and name.
struct ShelfGroup {
    QString id;
    QString name;

    static ShelfGroup fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const ShelfGroup &, const ShelfGroup &) = default;
};

size_t qHash(const ShelfGroup &group, size_t seed = 0);

// The shelf answer: the books and the groups together.
struct ShelfSnapshot {
    QList<UserBook> books;
    QList<ShelfGroup> groups;

    static ShelfSnapshot fromJson(const QJsonValue &value, const QString &path = {});
};

// The read flag as the backend has stored it.
struct ReadStatusResponse {
    bool isRead = false;

    static ReadStatusResponse fromJson(const QJsonValue &value, const QString &path = {});
};
