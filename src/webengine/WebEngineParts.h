#pragma once

class WebEngine;

// The web engine of this build: the one object behind WebEngineModule::engine().
WebEngine *webEngineParts();
