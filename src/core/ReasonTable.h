#pragma once

#include <QString>

#include <cstddef>

// The reader's text of each plain case of an error type, one row per case, kept in
// the error's own source file:
//
//     constexpr Reason<ExaError::Case> kReasons[] = {{ExaError::Case::Quota, u"…"}, …};
//     return ExaError(errorCase, reasonText(kReasons, errorCase));
template<typename Case>
struct Reason {
    Case errorCase;
    const char16_t *text;
};

// The text of `errorCase`; empty for a case the table does not hold.
template<typename Case, std::size_t N>
QString reasonText(const Reason<Case> (&table)[N], Case errorCase)
{
    for (const Reason<Case> &row : table) {
        if (row.errorCase == errorCase)
            return QString::fromUtf16(row.text);
    }
    return {};
}
