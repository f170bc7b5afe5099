/*
 * Holds one page on the shared web profile from wake to reset; loading it runs the event loop
 * until loadFinished or twenty seconds pass.
 */
#include "DoubanTestSupport.h"
#include "web/WebProfile.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>

bool WebProfileWaker::wake()
{
    if (page)
        return true;
    page = new QWebEnginePage(WebProfile::shared());
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->setHtml(QStringLiteral("<p>corvanta</p>"), QUrl(QStringLiteral("http://www.douban.test/")));
    return loaded.wait(20000);
}

void WebProfileWaker::reset()
{
    delete page;
    page = nullptr;
}
