/*
 * Picks which Chinese translation of Qt's texts to use and installs its translators: languageFor()
 * settles the language by looking for files, and install() loads each module's file in it.
 */
#include "app/AppTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

namespace AppTranslations {

namespace {

// Only the qtbase file counts: for zh_TW this looks for "qtbase_zh_TW.qm" in the folder.
bool hasBase(const QLocale &language, const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("/qtbase_") + language.name() + QStringLiteral(".qm"));
}

} // namespace

QLocale languageFor(const QLocale &locale, const QString &folder)
{
    // Every other text of the application is Chinese: an English or German Qt text
    // among them would read as a foreign error.
    if (locale.language() == QLocale::Chinese && hasBase(locale, folder))
        return locale;
    // A zh_HK locale without a file of its own lands here and takes zh_TW.
    if (locale.language() == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript
        && hasBase(QLocale(QLocale::Chinese, QLocale::Taiwan), folder))
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool install(const QLocale &locale, const QString &folder)
{
    // Only success is remembered, so a failed call can be repeated.
    static bool installed = false;
    if (installed)
        return true;
    const QLocale language = languageFor(locale, folder);
    bool any = false;
    for (const QString &module : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(module + QLatin1Char('_') + language.name(), folder)
            && QCoreApplication::installTranslator(translator)) {
            // One loaded module is enough for true.
            any = true;
        } else {
            delete translator;
        }
    }
    installed = any;
    return any;
}

} // namespace AppTranslations
