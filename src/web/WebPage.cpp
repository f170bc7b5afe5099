/*
 * Puts limits on web pages: the constructor blocks unknown schemes, and the overrides drop or
 * decline script messages and dialogs. The renderer notice is separate and hooks the page the view
 * holds at that moment, so it must be set up after setPage.
 */
#include "web/WebPage.h"

#include "web/WebEngineModule.h"

#include <QLayout>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

void WebPage::refuseUnknownSchemes(QWebEngineSettings *settings)
{
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

void WebPage::noticeWhenRendererFails(QWebEngineView *view)
{
    const auto ended = [view](RenderProcessTerminationStatus status, int) {
        QWidget *parent = view->parentWidget();
        // The swap below hides the view, so a second failure while the notice is up stops here
        // instead of stacking another notice.
        if (status == NormalTerminationStatus || !parent || !parent->layout() || view->isHidden())
            return;
        QWidget *notice = WebEngineModule::makeUnavailableNotice(parent, WebEngineModule::stoppedText());
        parent->layout()->replaceWidget(view, notice);
        view->hide();
        notice->show();
        // A new load starts a new renderer: the page takes its place back.
        connect(
            view->page(), &QWebEnginePage::loadStarted, notice,
            [view = QPointer(view), notice] {
                if (view && notice->parentWidget()->layout()) {
                    notice->parentWidget()->layout()->replaceWidget(notice, view);
                    view->show();
                }
                // Deferred, because this lambda is still running with the notice as its context.
                notice->deleteLater();
            },
            Qt::SingleShotConnection);
    };
    // With the view as context, the connection ends with it, so the raw pointer captured above is
    // not used after its destruction.
    connect(view->page(), &QWebEnginePage::renderProcessTerminated, view, ended);
}

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    refuseUnknownSchemes(settings());
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) {}

void WebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool WebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}
