#pragma once

#include <QLibraryInfo>
#include <QLocale>
#include <QString>

// Qt's own texts (network errors, standard buttons, file dialogs, the web view's
// menu) in Chinese, as the rest of the application.
namespace AppTranslations {

// The language of Qt's translations for `locale`: the locale's own when it is a
// Chinese one that `folder` holds, otherwise Simplified Chinese.
QLocale languageFor(const QLocale &locale, const QString &folder);

// Installs "qtbase" and "qtwebengine" from `folder` in the chosen language; false
// when Qt's translations are not there. Once per process.
bool install(const QLocale &locale = QLocale::system(),
             const QString &folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

} // namespace AppTranslations
