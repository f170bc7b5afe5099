#include "web/WebEngineModule.h"

#include "web/ChromiumSandbox.h"
#include "web/WebEngine.h"
#include "web/WebProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A program that links the web engine's parts itself (the tests) defines the first:
// it then uses them, and opens no module. The tests also define the second, the
// build folder in which the module is made, since they run from folders of their own.
extern "C" WebEngine *corvantaBuiltInWebEngine() __attribute__((weak));
extern "C" const char *corvantaWebEngineModuleFolder() __attribute__((weak));

namespace {

using Entry = WebEngine *(*)();

WebEngine *g_engine = nullptr;
bool g_tried = false;
bool g_sandboxRefused = false;

const QString kModuleFile = u"libcorvanta_webengine.so"_s;
const char kEntryName[] = "corvantaWebEngine";

Entry openModule()
{
    if (corvantaBuiltInWebEngine)
        return &corvantaBuiltInWebEngine;
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (corvantaWebEngineModuleFolder)
        folders.append(QString::fromUtf8(corvantaWebEngineModuleFolder()));
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(kModuleFile);
        if (!QFile::exists(path))
            continue;
        // Never unloaded: what it made lives as long as the process.
        auto *library = new QLibrary(path);
        if (library->load()) {
            if (auto entry = reinterpret_cast<Entry>(library->resolve(kEntryName)))
                return entry;
        }
        qWarning("The web engine module could not be opened: %s", qPrintable(library->errorString()));
        delete library;
    }
    qWarning("The web engine module (%s) was not found", qPrintable(kModuleFile));
    return nullptr;
}

} // namespace

namespace WebEngineModule {

WebEngine *engine()
{
    if (!g_tried) {
        g_tried = true;
        // An engine without the sandbox it needs would end the process as it starts.
        g_sandboxRefused = !ChromiumSandbox::engineCanStart();
        if (g_sandboxRefused)
            return nullptr;
        if (const Entry entry = openModule()) {
            g_engine = entry();
            if (g_engine)
                g_engine->setProfileCreatedHandler(&WebProfile::announceCreated);
        }
    }
    return g_engine;
}

bool isLoaded()
{
    return g_engine != nullptr;
}

QString errorText()
{
    if (g_sandboxRefused)
        return ChromiumSandbox::unusableText();
    return u"网页组件无法载入，网页暂时不能显示。请重新安装青岚阁。"_s;
}

QString stoppedText()
{
    return u"网页组件意外停止，这个网页暂时不能显示。"_s;
}

QWidget *makeUnavailableNotice(QWidget *parent, const QString &text)
{
    auto *notice = new QWidget(parent);
    notice->setObjectName(u"webEngineUnavailable"_s);
    // Its own window colour under the text: in place of a page, over whatever the
    // page covered (the signed-out screen's dark green).
    notice->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(notice);
    auto *label = new QLabel(text, notice);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return notice;
}

} // namespace WebEngineModule
