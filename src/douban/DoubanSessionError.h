#pragma once

#include "core/AppError.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the reader is told about a Douban read that was refused: status, addresses,
// Referer, the names of the cookies sent (never their values) and the start of the body.
struct DoubanRequestDiagnostic {
    int statusCode = 0;
    QString url;
    QString responseURL;
    QString referer;
    QStringList cookieNames;
    QString bodySnippet;

    // Seven lines: "请求被拒绝", "状态码：…", "请求：…", "最终地址：…", "Referer：…",
    // "Cookie：…" (names joined by ", " or "无"), "响应：…".
    QString message() const;

    // The body on one line: white space runs become one space, trimmed, at most 220
    // user-perceived characters. Not valid UTF-8 reads as ISO Latin-1.
    static QString snippet(const QByteArray &body);
};

// The failures of the Douban session and its reads. notConnected and expired mean
// "sign in again and retry once".
class DoubanSessionError : public AppError {
public:
    enum class Kind { RequestRejected, NotConnected, Expired, InvalidResponse, MissingProfile };

    static DoubanSessionError requestRejected(DoubanRequestDiagnostic diagnostic);
    static DoubanSessionError notConnected() { return of(Kind::NotConnected); }       // "请先登录"
    static DoubanSessionError expired() { return of(Kind::Expired); }                 // "登录已过期，请重新登录"
    static DoubanSessionError invalidResponse() { return of(Kind::InvalidResponse); } // "返回了无法识别的数据"
    static DoubanSessionError missingProfile() { return of(Kind::MissingProfile); }   // "无法从登录态中识别当前用户"

    Kind kind() const noexcept { return m_kind; }
    // Present for requestRejected only.
    const std::optional<DoubanRequestDiagnostic> &diagnostic() const noexcept { return m_diagnostic; }
    // True for notConnected and expired: the caller signs in again and retries once.
    bool needsSignIn() const noexcept { return m_kind == Kind::NotConnected || m_kind == Kind::Expired; }

private:
    DoubanSessionError(Kind kind, QString message, std::optional<DoubanRequestDiagnostic> diagnostic = {});
    // A kind whose text is fixed.
    static DoubanSessionError of(Kind kind);

    Kind m_kind;
    std::optional<DoubanRequestDiagnostic> m_diagnostic;
};

// Body text of an answer: UTF-8, or ISO Latin-1 when it is not valid UTF-8.
QString decodeDoubanBody(const QByteArray &body);
