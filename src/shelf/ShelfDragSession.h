#pragma once

#include "backend/ShelfRecords.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

// What an in-grid drag can be released on: an ungrouped book's card or a group's card.
struct ShelfDragTarget {
    enum class Kind { Book, Group };
    Kind kind = Kind::Book;
    QString id;

    static ShelfDragTarget book(QString id) { return {Kind::Book, std::move(id)}; }
    static ShelfDragTarget group(QString id) { return {Kind::Group, std::move(id)}; }
    bool isBook() const { return kind == Kind::Book; }
    bool isGroup() const { return kind == Kind::Group; }

    friend bool operator==(const ShelfDragTarget &, const ShelfDragTarget &) = default;
};

size_t qHash(const ShelfDragTarget &target, size_t seed = 0);

// The shelf's one drag of a book inside its grid. Each property signals only when its
// value changes, so a move that keeps the same target repaints only the preview.
//
// The cards under the pointer come from the grid (`hitTest`): only cards painted in
// the viewport can be hit, so a card scrolled or clipped out of view is no target.
class ShelfDragSession : public QObject {
    Q_OBJECT
public:
    // The card under a point of the viewport, if any.
    using HitTest = std::function<std::optional<ShelfDragTarget>(QPointF)>;

    explicit ShelfDragSession(QObject *parent = nullptr);

    void setHitTest(HitTest hitTest) { m_hitTest = std::move(hitTest); }

    const std::optional<UserBook> &activeBook() const { return m_activeBook; }
    const std::optional<QPointF> &location() const { return m_location; }
    const std::optional<ShelfDragTarget> &target() const { return m_target; }

    // Whether `target` may receive `book`: a group the book is not in; another book,
    // when the dragged one lies loose on the shelf.
    static bool accepts(const UserBook &book, const ShelfDragTarget &target);

    // Records the drag at `location` and finds the acceptable card under it.
    void update(const UserBook &book, QPointF location);
    // Ends the drag: returns the target that was current and clears everything.
    std::optional<ShelfDragTarget> finish();

Q_SIGNALS:
    void activeBookChanged();
    void locationChanged();
    void targetChanged();

private:
    void setActiveBook(std::optional<UserBook> book);
    void setLocation(std::optional<QPointF> location);
    void setTarget(std::optional<ShelfDragTarget> target);

    HitTest m_hitTest;
    std::optional<UserBook> m_activeBook;
    std::optional<QPointF> m_location;
    std::optional<ShelfDragTarget> m_target;
};
