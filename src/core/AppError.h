#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

// Every failure the program raises itself is an AppError carrying the reader's
// Chinese text. Asynchronous operations throw these through QCoro::Task; callers
// catch `const AppError&` and show `message()` unless isRequestCancellation() says
// the failure is a cancellation, which nobody shows.
class AppError : public std::exception {
public:
    explicit AppError(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The caller cancelled the work (a CancellationToken fired, or the owner went away).
class CancelledError : public AppError {
public:
    CancelledError();
};

// A transport failure of a network request: no connection, a time-out, a TLS error.
// The message is Qt's own description of the failure (or "请求超时" for a time-out).
class NetworkError : public AppError {
public:
    NetworkError(QNetworkReply::NetworkError code, QString message, bool abortedByCaller, bool timedOut);

    // Builds the error of a finished reply, telling a caller's abort from a time-out
    // by the flag that CancellationToken sets before it aborts (Qt reports both with
    // OperationCanceledError).
    static NetworkError fromReply(const QNetworkReply &reply);

    QNetworkReply::NetworkError code() const noexcept { return m_code; }
    bool abortedByCaller() const noexcept { return m_abortedByCaller; }
    bool timedOut() const noexcept { return m_timedOut; }

private:
    QNetworkReply::NetworkError m_code;
    bool m_abortedByCaller;
    bool m_timedOut;
};

// A JSON value that does not fit the record it should become. The message names the
// kind of problem, the key and the coding path.
class DecodingError : public AppError {
public:
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };

    DecodingError(Kind kind, QString path, QString detail = {});

    Kind kind() const noexcept { return m_kind; }
    const QString &path() const noexcept { return m_path; }
    const QString &detail() const noexcept { return m_detail; }

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};

// True exactly for failures that mean "the caller cancelled this": a CancelledError,
// or a NetworkError whose reply a caller aborted. A time-out is not a cancellation.
bool isRequestCancellation(const std::exception &error) noexcept;
bool isRequestCancellation(const std::exception_ptr &error) noexcept;

// The reader's text of a failure: AppError::message(), else what(), else a fixed text.
QString errorMessage(const std::exception_ptr &error);
