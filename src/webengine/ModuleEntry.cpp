// The entry of libcorvanta_webengine.so, which WebEngineModule opens.
#include "webengine/WebEngineParts.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT WebEngine *corvantaWebEngine()
{
    return webEngineParts();
}
