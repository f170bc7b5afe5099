#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One entry of a table of contents. An entry may also arrive as a bare string.
struct CatalogItem {
    QString id;
    QString title;
    qint64 order = 0;

    // Throws DecodingError only for a value that is neither a string nor an object.
    static CatalogItem fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const CatalogItem &, const CatalogItem &) = default;
};

// One book of a series.
struct SeriesBook {
    QString id;
    std::optional<QString> isbn;
    QString title;
    std::optional<QString> author;
    std::optional<QString> cover;
    bool owned = false; // the reader's collection already holds it

    // Throws DecodingError only when the value is not an object.
    static SeriesBook fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const SeriesBook &, const SeriesBook &) = default;
};

// A series (丛书) that a book belongs to.
struct BookSeries {
    QString id;
    QString title;
    QList<SeriesBook> books;

    // Throws DecodingError only when the value is not an object.
    static BookSeries fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const BookSeries &, const BookSeries &) = default;
};

// The full description of one book. Never fails once the value is an object:
// every field falls back to a default, the lists to empty, the title to a placeholder.
struct BookDetail {
    QString id;
    QString isbn;
    QString title = QStringLiteral("未命名书籍");
    std::optional<QString> subtitle;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> published;
    std::optional<QString> price;
    std::optional<QString> cover;
    std::optional<QString> pages;
    std::optional<QString> binding;
    std::optional<QString> edition;
    std::optional<QString> format;
    std::optional<QString> summary;
    std::optional<QString> authorIntro; // cleaned of style/script elements and leading CSS
    std::optional<double> rating;
    std::optional<qint64> ratingCount;
    QList<CatalogItem> catalog;
    QList<BookSeries> series;
    bool owned = false;

    // Throws DecodingError only when the value is not an object.
    static BookDetail fromJson(const QJsonValue &value, const QString &path = {});
    // The "data" of a book-detail answer: one book, or a list whose first book is
    // taken; none for an empty list.
    static std::optional<BookDetail> fromOneOrMany(const QJsonValue &data);

    // A copy with the backend's identity and owned flag, the author introduction
    // cleaned again (none when nothing is left).
    BookDetail stored(const QString &id, bool owned) const;

    // Removes style and script elements and leading ".intro p" CSS rules, then trims;
    // none when nothing is left.
    static std::optional<QString> cleanedAuthorIntro(const QString &text);

    friend bool operator==(const BookDetail &, const BookDetail &) = default;
};
