#pragma once

#include "backend/ShelfRecords.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The reading timer of one book. A plain value: AppState publishes a new copy on
// every change.
struct ReadingSession {
    QUuid id;             // a save's outcome applies only while the current session has this id
    UserBook book;        // the base of the saved total (its readingSeconds)
    double accumulated = 0; // seconds of all closed running intervals
    std::optional<QDateTime> startedAt; // start of the open running interval
    bool isSaving = false;
    std::optional<QString> errorMessage; // text of the last failed save

    bool isRunning() const { return startedAt.has_value(); }
    // Seconds read up to `at`: the closed intervals plus the open one.
    double elapsedSeconds(const QDateTime &at) const;

    friend bool operator==(const ReadingSession &, const ReadingSession &) = default;
};
