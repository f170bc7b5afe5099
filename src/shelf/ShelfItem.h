#pragma once

#include "backend/ShelfRecords.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QString>

// One element of the shelf grid: an ungrouped book or a book group. Items are told
// apart by id alone, and a book and a group with equal ids still differ.
//
// An item is a pointer wide: it names its book or group by place in records it shares
// with the other items of its shelf (and with the snapshot they come from), so that
// tens of thousands of items copy no record. A copy keeps those records alive: an
// item taken out of a list stays whole whatever becomes of the list or the snapshot.
class ShelfItem {
public:
    enum class Kind : quint8 { Book, Group };

    // The books and groups items are made from. Never changed once shared.
    struct Records : QSharedData {
        QList<UserBook> books;
        QList<ShelfGroup> groups;
    };
    using SharedRecords = QExplicitlySharedDataPointer<const Records>;

    // Records sharing the lists of `books` and `groups` (no record is copied).
    static SharedRecords share(const QList<UserBook> &books, const QList<ShelfGroup> &groups)
    {
        auto *records = new Records;
        records->books = books;
        records->groups = groups;
        return SharedRecords(records);
    }

    // An item of records of its own.
    static ShelfItem ofBook(UserBook book) { return bookAt(share({std::move(book)}, {}), 0); }
    static ShelfItem ofGroup(ShelfGroup group) { return groupAt(share({}, {std::move(group)}), 0); }
    // The book or group at `index` of `records`.
    static ShelfItem bookAt(SharedRecords records, qsizetype index)
    {
        Q_ASSERT(records && index >= 0 && index < records->books.size());
        return ShelfItem(std::move(records), Kind::Book, index);
    }
    static ShelfItem groupAt(SharedRecords records, qsizetype index)
    {
        Q_ASSERT(records && index >= 0 && index < records->groups.size());
        return ShelfItem(std::move(records), Kind::Group, index);
    }

    ShelfItem() = default;

    Kind kind() const { return m_kind; }
    bool isBook() const { return m_kind == Kind::Book; }
    bool isGroup() const { return m_kind == Kind::Group; }
    // The book of a book item; an empty one for a group (or an item made empty).
    const UserBook &book() const { return isBook() && m_records ? m_records->books.at(m_index) : emptyBook(); }
    // The group of a group item; an empty one for a book.
    const ShelfGroup &group() const { return isGroup() && m_records ? m_records->groups.at(m_index) : emptyGroup(); }
    QString id() const
    {
        return isBook() ? QStringLiteral("book:") + book().id : QStringLiteral("group:") + group().id;
    }
    const QString &sortTitle() const { return isBook() ? book().title : group().name; }

    // The records the item reads, and the item at the same place of other records
    // (for records of the same books and groups, changed in place).
    const Records *records() const { return m_records.data(); }
    ShelfItem over(SharedRecords records) const { return ShelfItem(std::move(records), m_kind, m_index); }

private:
    ShelfItem(SharedRecords records, Kind kind, qsizetype index)
        : m_records(std::move(records)), m_index(quint32(index)), m_kind(kind)
    {
    }
    static const UserBook &emptyBook()
    {
        static const UserBook none;
        return none;
    }
    static const ShelfGroup &emptyGroup()
    {
        static const ShelfGroup none;
        return none;
    }

    SharedRecords m_records;
    quint32 m_index = 0;
    Kind m_kind = Kind::Book;
};
