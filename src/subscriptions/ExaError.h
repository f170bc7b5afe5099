#pragma once

#include "core/AppError.h"

#include <QString>

// A failure of a question to the Exa answer API. The case tells the feed whether to
// stop asking further questions; the message is the reader's text, already masked.
class ExaError : public AppError {
public:
    enum class Case { Http, Transport, MissingKey, Unauthorized, RateLimited, Quota, InvalidResponse, Unavailable };

    // "Exa 请求失败（HTTP 404）：接口不存在"; the reason must already be masked.
    static ExaError http(int status, const QString &reason);
    // "Exa 网络请求失败（-1001）：…"; the reason must already be masked.
    static ExaError transport(int code, const QString &reason);
    static ExaError missingKey() { return of(Case::MissingKey); }
    static ExaError unauthorized() { return of(Case::Unauthorized); }
    static ExaError rateLimited() { return of(Case::RateLimited); }
    static ExaError quota() { return of(Case::Quota); }
    static ExaError invalidResponse() { return of(Case::InvalidResponse); }
    static ExaError unavailable() { return of(Case::Unavailable); }

    Case errorCase() const noexcept { return m_case; }
    // The HTTP status of Http, the error code of Transport; 0 otherwise.
    int status() const noexcept { return m_status; }
    // The reason of Http and Transport; empty otherwise.
    const QString &reason() const noexcept { return m_reason; }

private:
    ExaError(Case errorCase, QString message, int status = 0, QString reason = {});
    // A case whose text is fixed.
    static ExaError of(Case errorCase);

    Case m_case;
    int m_status;
    QString m_reason;
};
