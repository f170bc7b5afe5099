#pragma once

#include <QHashFunctions>

#include <optional>

// Combines the hashes of a record's fields in order; an absent optional hashes
// differently from any present value of the same field.
class RecordHash {
public:
    explicit RecordHash(size_t seed) : m_value(seed) {}

    template<typename T>
    RecordHash &operator<<(const T &field)
    {
        combine(qHash(field, 0));
        return *this;
    }

    template<typename T>
    RecordHash &operator<<(const std::optional<T> &field)
    {
        combine(field ? qHash(*field, 0) + 1 : 0);
        return *this;
    }

    size_t value() const { return m_value; }

private:
    void combine(size_t fieldHash) { m_value ^= fieldHash + 0x9e3779b9 + (m_value << 6) + (m_value >> 2); }

    size_t m_value;
};
