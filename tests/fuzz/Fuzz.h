#pragma once

// Shared by the fuzz harnesses. A harness defines LLVMFuzzerTestOneInput and calls the
// real parser; an error the parser is allowed to report (an AppError with its text)
// ends the input, anything else (another exception, a crash, a sanitizer report) is a
// finding. The same harnesses replay the corpus in the test suite (ReplayMain.cpp).

#include "core/AppError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

#define CORVANTA_FUZZ_HARNESS extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)

namespace Fuzz {

// A copy of the input: parsers may keep what they read past the call.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Runs `parse`; a reported refusal ends it.
template<typename Parse>
void refused(Parse &&parse)
{
    try {
        parse();
    } catch (const AppError &) {
    }
}

// Any one JSON value, as the readers that take a value get it; none for other bytes.
inline std::optional<QJsonValue> anyJsonValue(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace Fuzz
