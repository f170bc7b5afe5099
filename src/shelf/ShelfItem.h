#pragma once

#include "backend/ShelfRecords.h"

#include <QString>

// One element of the shelf grid: an ungrouped book or a book group. Items are told
// apart by id alone, and a book and a group with equal ids still differ.
struct ShelfItem {
    enum class Kind { Book, Group };

    Kind kind = Kind::Book;
    UserBook book;    // for Kind::Book
    ShelfGroup group; // for Kind::Group

    static ShelfItem ofBook(UserBook book)
    {
        ShelfItem item;
        item.kind = Kind::Book;
        item.book = std::move(book);
        return item;
    }
    static ShelfItem ofGroup(ShelfGroup group)
    {
        ShelfItem item;
        item.kind = Kind::Group;
        item.group = std::move(group);
        return item;
    }

    bool isBook() const { return kind == Kind::Book; }
    bool isGroup() const { return kind == Kind::Group; }
    QString id() const
    {
        return isBook() ? QStringLiteral("book:") + book.id : QStringLiteral("group:") + group.id;
    }
    const QString &sortTitle() const { return isBook() ? book.title : group.name; }
};
