/*
 * Builds the errors of an Exa question in two ways: http and transport format a number and a
 * reason into the message and keep both, while of looks up a fixed text by case.
 */
#include "subscriptions/ExaError.h"

#include "core/ReasonTable.h"

using namespace Qt::StringLiterals;

namespace {

// Http and Transport have no row because their text depends on the failure; a new case built
// through of needs one.
constexpr Reason<ExaError::Case> kReasons[] = {
    {ExaError::Case::MissingKey, u"Exa API Key 未配置。"},
    {ExaError::Case::Unauthorized, u"Exa API Key 无效或没有搜索权限。"},
    {ExaError::Case::RateLimited, u"Exa 请求过于频繁，请稍后重试。"},
    {ExaError::Case::Quota, u"Exa 可用额度不足或已达到用量上限。"},
    {ExaError::Case::InvalidResponse, u"Exa 结构化结果或来源信息不完整，未覆盖已有内容。"},
    {ExaError::Case::Unavailable, u"Exa 服务暂时不可用，请稍后重试。"},
};

} // namespace

ExaError::ExaError(Case errorCase, QString message, int status, QString reason)
    : AppError(std::move(message))
    , m_case(errorCase)
    , m_status(status)
    , m_reason(std::move(reason))
{
}

ExaError ExaError::http(int status, const QString &reason)
{
    // The reason is filled in last, so a "%1" inside it stays plain text.
    return ExaError(Case::Http, u"Exa 请求失败（HTTP %1）：%2"_s.arg(status).arg(reason), status, reason);
}

ExaError ExaError::transport(int code, const QString &reason)
{
    return ExaError(Case::Transport, u"Exa 网络请求失败（%1）：%2"_s.arg(code).arg(reason), code, reason);
}

ExaError ExaError::of(Case errorCase)
{
    return ExaError(errorCase, reasonText(kReasons, errorCase));
}
