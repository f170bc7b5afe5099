#pragma once

#include <QString>

#include <memory>

// The row of a card by its key (the text of the grid's key role, an id), answered
// without walking the rows. A grid's motion asks it only about the few cards in view
// across a model reset; a model of tens of thousands of rows whose table would take
// milliseconds to make on the GUI thread makes it beside its rows instead.
class CardKeyRows {
public:
    virtual ~CardKeyRows() = default;
    // The row whose key is `key` (the last one, should two share it); -1 when none.
    virtual int rowOf(const QString &key) const = 0;
};

// Mixed into a model that can tell its rows by key (CardGridMotion finds it with a
// dynamic_cast; a model without it has its keys read row by row).
class CardKeyedModel {
public:
    virtual ~CardKeyedModel() = default;
    // The rows the model holds now. A reset hands out a new table and leaves the one
    // given before as it was, so that a table taken before a reset still answers for
    // the rows before it. Never null. Asked on the GUI thread; let go on any thread.
    virtual std::shared_ptr<const CardKeyRows> keyRows() const = 0;

protected:
    CardKeyedModel() = default;
    CardKeyedModel(const CardKeyedModel &) = default;
    CardKeyedModel &operator=(const CardKeyedModel &) = default;
};
