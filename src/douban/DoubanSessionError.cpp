/*
 * Builds the errors of the Douban session together with their texts. Kinds with a fixed text take
 * it from a table, while a rejected request composes its text from a diagnostic that then travels
 * inside the error. The body excerpt in that diagnostic is decoded by the same function that other
 * code can use for whole bodies.
 */
#include "douban/DoubanSessionError.h"

#include "core/ReasonTable.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kSnippetCharacters = 220;

// RequestRejected has no row because its text comes from the diagnostic; it must not be passed to
// of().
constexpr Reason<DoubanSessionError::Kind> kReasons[] = {
    {DoubanSessionError::Kind::NotConnected, u"请先登录"},
    {DoubanSessionError::Kind::Expired, u"登录已过期，请重新登录"},
    {DoubanSessionError::Kind::InvalidResponse, u"返回了无法识别的数据"},
    {DoubanSessionError::Kind::MissingProfile, u"无法从登录态中识别当前用户"},
};

} // namespace

QString decodeDoubanBody(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    // Latin-1 maps every byte to one character, so this fallback cannot fail.
    if (decoder.hasError())
        return QString::fromLatin1(body);
    return text;
}

QString DoubanRequestDiagnostic::snippet(const QByteArray &body)
{
    static const QRegularExpression whiteSpace(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString text = decodeDoubanBody(body);
    text.replace(whiteSpace, u" "_s);
    text = text.trimmed();
    // Counts graphemes, so a cut never splits a surrogate pair or a combined character. A text of
    // 3 stops with count 3 and is returned whole; one of 300 is cut at the 220th boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < kSnippetCharacters && finder.toNextBoundary() >= 0)
        ++count;
    if (count < kSnippetCharacters || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

QString DoubanRequestDiagnostic::message() const
{
    const QStringList lines{
        u"请求被拒绝"_s,
        u"状态码："_s + QString::number(statusCode),
        u"请求："_s + url,
        u"最终地址："_s + responseURL,
        u"Referer："_s + referer,
        u"Cookie："_s + (cookieNames.isEmpty() ? u"无"_s : cookieNames.join(u", "_s)),
        u"响应："_s + bodySnippet,
    };
    return lines.join(QLatin1Char('\n'));
}

DoubanSessionError::DoubanSessionError(Kind kind, QString message, std::optional<DoubanRequestDiagnostic> diagnostic)
    : AppError(std::move(message))
    , m_kind(kind)
    , m_diagnostic(std::move(diagnostic))
{
}

DoubanSessionError DoubanSessionError::requestRejected(DoubanRequestDiagnostic diagnostic)
{
    // The text is built before the diagnostic is moved from; argument evaluation order would not
    // guarantee that inside the call.
    QString text = diagnostic.message();
    return DoubanSessionError(Kind::RequestRejected, std::move(text), std::move(diagnostic));
}

DoubanSessionError DoubanSessionError::of(Kind kind)
{
    return DoubanSessionError(kind, reasonText(kReasons, kind));
}
