/*
 * Builds HTML text for the tests in layers: item builders each give one list element, a container
 * wraps a joined list of them, and a page wraps the containers. Texts go in unescaped, so markup
 * characters in an argument change the structure of the page. The list-shaping helpers return
 * plain items again, which still have to pass through a container and a page before they can be
 * parsed.
 */
#pragma once

#include <QString>
#include <QStringList>

// Small home-shaped pages: each section's container with the items given.
namespace HomePageFixtures {

inline QString book(const QString &href, const QString &title, const QString &extra = QString())
{
    // The four-argument arg() fills the places in one pass, so a %1 inside an href or title is not
    // filled again. The title is used twice, as link text and in the author line.
    return QStringLiteral("<li><div class=\"cover\"><img src=\"https://img.douban.test/%1.jpg\"></div>"
                          "<h4 class=\"title\"><a href=\"%2\">%3</a></h4>"
                          "<span class=\"author\">作者 %3</span>%4</li>")
        .arg(QString::number(qHash(href) % 1000), href, title, extra);
}

inline QString activity(const QString &href, const QString &title, const QString &style = QString())
{
    // An omitted style still writes the attribute, with an empty value.
    return QStringLiteral("<li><a class=\"book-activity\" href=\"%1\" style=\"%2\">"
                          "<span class=\"book-activity-title\">%3</span></a>"
                          "<span class=\"book-activity-label\">讲座</span>"
                          "<span class=\"book-activity-time\">5月1日</span></li>")
        .arg(href, style, title);
}

inline QString article(const QString &href, const QString &title)
{
    return QStringLiteral("<li class=\"info-block\"><div class=\"cover\" style=\"background-image:url(/a.jpg)\">"
                          "</div><a href=\"%1\"><h3 class=\"title\">%2</h3></a>"
                          "<p class=\"meta\">资讯</p><p class=\"abstract\">摘要</p></li>")
        .arg(href, title);
}

inline QString container(const QString &cls, const QStringList &items)
{
    return QStringLiteral("<div class=\"section %1\"><ul>%2</ul></div>").arg(cls, items.join(QString()));
}

inline QString page(const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><title>豆瓣读书</title></head><body>%1</body></html>")
        .arg(body);
}

// A page with all three sections filled.
inline QString fullPage(int books = 2, int activities = 1, int articles = 1)
{
    QStringList bookItems, activityItems, articleItems;
    // Book ids start at 1000, so two books get /subject/1000/ and /subject/1001/. A count of 0
    // leaves the container in the page, empty.
    for (int i = 0; i < books; ++i)
        bookItems << book(QStringLiteral("/subject/%1/").arg(1000 + i), QStringLiteral("书%1").arg(i));
    for (int i = 0; i < activities; ++i)
        activityItems << activity(QStringLiteral("https://www.douban.test/event/%1/").arg(i),
                                  QStringLiteral("活动%1").arg(i));
    for (int i = 0; i < articles; ++i)
        articleItems << article(QStringLiteral("https://book.douban.test/review/%1/").arg(i),
                                QStringLiteral("资讯%1").arg(i));
    return page(container(QStringLiteral("books-express"), bookItems)
                + container(QStringLiteral("books-activities"), activityItems)
                + container(QStringLiteral("book_information"), articleItems));
}

// The items nested one in another, as a page that never closes its lists reads: each
// item opens a list, closes neither it nor itself, and the next item lands inside it.
inline QStringList nested(QStringList items)
{
    for (QString &item : items) {
        // Five characters are the length of the closing li tag. An item with another ending stays
        // as it is.
        if (item.endsWith(QStringLiteral("</li>")))
            item = item.chopped(5) + QStringLiteral("<ul>");
    }
    return items;
}

// `count` new books, the abstract of each holding `breaks` line breaks.
inline QStringList booksWithBreaks(int count, int breaks)
{
    // The breaks end up inside the abstract, ahead of the item's closing tag, so nested() still
    // finds the ending it cuts.
    const QString padding = QStringLiteral("<br>").repeated(breaks);
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << book(QStringLiteral("/subject/%1/").arg(1000 + i), QStringLiteral("书%1").arg(i),
                      QStringLiteral("<p class=\"abstract\">简介%1%2</p>").arg(i).arg(padding));
    return items;
}

} // namespace HomePageFixtures
