#pragma once

#include <QString>

class QWidget;
class WebEngine;

// Qt WebEngine is heavy (its libraries alone are tens of megabytes of memory), and a
// signed-in window without a web page needs none of it. Everything that uses it lives
// in a module of its own, libcorvanta_webengine.so beside the executable, which is
// opened the first time a web page, the web profile or its cookies are asked for.
namespace WebEngineModule {

// The module's web engine, opened on the first call; null when it cannot be opened
// (errorText() says so).
WebEngine *engine();
// True once engine() has opened the module; never opens it.
bool isLoaded();
// What the reader sees when the module cannot be opened, or the engine not started.
QString errorText();
// What the reader sees when a page's renderer has stopped.
QString stoppedText();
// A plain widget with `text`, in place of a web page that cannot be shown.
QWidget *makeUnavailableNotice(QWidget *parent, const QString &text = errorText());

} // namespace WebEngineModule
