// Linked into a program that holds the web engine's parts itself (the tests that use
// Qt WebEngine types): WebEngineModule then uses these parts and opens no module, so
// the program and its web pages share one copy of them.
#include "webengine/WebEngineParts.h"

extern "C" WebEngine *corvantaBuiltInWebEngine()
{
    return webEngineParts();
}
