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

// Qt WebEngine's bundled Chromium frees some objects with a sized delete of another
// size when a page goes away; AddressSanitizer would stop the test there. Our own
// code is still checked for every other error, and for leaks.
extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// Chromium inside Qt WebEngine keeps process-lifetime allocations it never frees.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n";
}
