// Linked into every test: the folder in which this build makes libcorvanta_webengine.so,
// for WebEngineModule in a test that holds no web engine parts of its own.
extern "C" const char *corvantaWebEngineModuleFolder()
{
    return CORVANTA_WEBENGINE_MODULE_FOLDER;
}
