/*
 * Keeps one drag as an optional book, location and target. Each update() stores the first two,
 * then keeps the card the hit test reports only if accepts() agrees; finish() hands back the last
 * target and empties all three.
 */
#include "shelf/ShelfDragSession.h"

#include <QHashFunctions>

size_t qHash(const ShelfDragTarget &target, size_t seed)
{
    return qHashMulti(seed, int(target.kind), target.id);
}

ShelfDragSession::ShelfDragSession(QObject *parent) : QObject(parent) {}

bool ShelfDragSession::accepts(const UserBook &book, const ShelfDragTarget &target)
{
    if (target.isGroup())
        return !book.groupId || *book.groupId != target.id;
    // A book in group "a" is refused by every book card, yet group "b" would take it.
    return target.id != book.id && !book.groupId;
}

void ShelfDragSession::update(const UserBook &book, QPointF location)
{
    setActiveBook(book);
    setLocation(location);
    std::optional<ShelfDragTarget> found;
    if (m_hitTest) {
        found = m_hitTest(location);
        if (found && !accepts(book, *found))
            found.reset();
    }
    // Runs on a miss too, so moving off a card clears the old target.
    setTarget(std::move(found));
}

std::optional<ShelfDragTarget> ShelfDragSession::finish()
{
    // Copied first, since setTarget() below empties m_target.
    std::optional<ShelfDragTarget> result = m_target;
    setActiveBook(std::nullopt);
    setLocation(std::nullopt);
    setTarget(std::nullopt);
    return result;
}

void ShelfDragSession::setActiveBook(std::optional<UserBook> book)
{
    // Other fields may change without a signal; `!book` keeps two empty values from being
    // dereferenced.
    const bool same = book.has_value() == m_activeBook.has_value()
                      && (!book || (book->id == m_activeBook->id && book->groupId == m_activeBook->groupId
                                    && book->title == m_activeBook->title && book->cover == m_activeBook->cover));
    m_activeBook = std::move(book);
    if (!same)
        Q_EMIT activeBookChanged();
}

void ShelfDragSession::setLocation(std::optional<QPointF> location)
{
    if (location == m_location)
        return;
    m_location = location;
    Q_EMIT locationChanged();
}

void ShelfDragSession::setTarget(std::optional<ShelfDragTarget> target)
{
    if (target == m_target)
        return;
    m_target = std::move(target);
    Q_EMIT targetChanged();
}
