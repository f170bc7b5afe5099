/*
 * Derives a query's storage id and question text, and the feed year of an instant. id and prompt
 * both split on Personal against every other kind, so kinds that share an id also share a
 * question.
 */
#include "subscriptions/ExaSearchQuery.h"

#include "subscriptions/FeedCalendar.h"

using namespace Qt::StringLiterals;

QString ExaSearchQuery::id() const
{
    // An events question for 2025 without an author gives "exa:answer:2025:discover:all".
    return u"exa:answer:"_s + QString::number(year) + u':' + (author ? author->id : u"discover"_s)
           + (kind == SubscriptionContentKind::Personal ? u":personal"_s : u":all"_s);
}

QString ExaSearchQuery::prompt() const
{
    const QString subject = author ? u"作家「"_s + author->name + u"」"_s : u"文学作家"_s;
    const QString yearText = QString::number(year);
    QString text = u"请查询"_s + subject + u"在"_s + yearText;
    if (kind == SubscriptionContentKind::Personal) {
        text += u"年由本人发布的个人动态（微博、豆瓣、官方网站）。核实账号属于该作家，排除粉丝站、媒体报道、同名主播和转载冒充。"
                u"每条都提供明确发布日期、原帖链接、账号链接和身份依据；来源不足则不要收录。最多 8 条。"_s;
    } else {
        text += u"年的活动，包括签售、分享会、见面会、讲座和线上活动。只收录活动发生日期明确属于"_s + yearText
                + u"年的内容，排除访谈文章、图书售卖及其他年份。提供活动名称、日期时间、地点、参与者及作者本人是否参加；"
                  u"作品主题活动不等于本人参加。优先主办方和作者公告，最多 8 场。"_s;
    }
    return text;
}

int ExaSearchQuery::yearContaining(const QDateTime &instant)
{
    // 16:30 UTC on 31 December 2024 is 00:30 on 1 January in Shanghai, so it yields 2025.
    return instant.toTimeZone(FeedCalendar::zone()).date().year();
}
