#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QString>

#include "core/Async.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace TestSupport {

// Runs a task to completion on a nested event loop and returns its value; a failure
// is rethrown. (QCoro::waitFor never returns when the task throws.) A task that has
// not finished after `timeoutMs` aborts the test run.
template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    QEventLoop loop;
    std::optional<TaskOutcome<T>> outcome;
    auto runner = [&]() -> QCoro::Task<> {
        outcome = co_await capture(std::move(task));
        loop.quit();
    };
    auto running = runner();
    if (!outcome) {
        QTimer::singleShot(timeoutMs, &loop, [] { qFatal("TestSupport::await: the task did not finish in time"); });
        loop.exec();
    }
    return outcome->take();
}

// Runs a task to completion and returns what it failed with; null when it succeeded.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The reader-facing text of a failure (AppError::message(), else what()).
QString messageOf(const std::exception_ptr &error);

// True when `error` holds an exception of type E.
template<typename E>
bool holds(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Reads a file below tests/ (e.g. "douban/fixtures/book.html").
QByteArray fixture(const QString &relativePath);

// The mode bits of the file or folder at `path` within `mask` (0 when there is none).
unsigned fileMode(const QString &path, unsigned mask = 0777);

// The process's peak resident memory so far, in KiB (its own, not a parent's).
long peakMemoryKiB();
// The processor time this process has taken so far, all its threads, in milliseconds.
double processorMs();
// The value a child program printed as a line "name=value" in `output`; an empty text
// when it printed none.
QString printedValue(const QString &output, const QString &name);
// Whether peak memory tells what the program takes: AddressSanitizer keeps freed memory
// in quarantine and adds its shadow, so bounds of memory are checked without it only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryIsTheProgramsOwn = false;
#else
inline constexpr bool kPeakMemoryIsTheProgramsOwn = true;
#endif

} // namespace TestSupport
