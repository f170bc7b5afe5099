#include "state/AppState.h"
#include "app/ApplicationNeighbours.h"
#include "app/CorvantaApp.h"
#include "app/ExitWatchdog.h"
#include "app/SingleInstance.h"
#include "core/Network.h"
#include "core/SettingsFile.h"
#include "web/ChromiumSandbox.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char *argv[])
{
    // Before any thread exists that might read the environment.
    ChromiumSandbox::prepareProcess();
    QApplication app(argc, argv);
    // First on aboutToQuit: the way out is bounded from its start, and a burst of
    // signals stays one request on it.
    ExitWatchdog::install();
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    CorvantaApp::configureApplication();
    // Every QSettings of the application saves through the checked writer.
    QSettings::setDefaultFormat(SettingsFile::format());

    // One copy per user: a second start brings the running copy to the front and ends.
    SingleInstance instance(SingleInstance::runtimeFolder());
    if (const SingleInstance::Role role = instance.start(); role != SingleInstance::Role::Primary) {
        if (role == SingleInstance::Role::HandedOver)
            return 0;
        qCritical("青岚阁已在运行，但没有回应。请稍后再试。");
        return 1;
    }

    // The one state object, created before the first window and kept until exit.
    QSettings defaults;
    if (const CheckedFile::WriteResult made = SettingsFile::makePrivate(defaults); !made)
        qWarning("settings file not made private: %s", qPrintable(made.error));
    AppStateOptions options;
    options.defaults = &defaults;
    options.network = Network::shared();
    options.neighbours = makeApplicationNeighbours();
    AppState appState(std::move(options));

    CorvantaApp shell(&appState, &defaults);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &CorvantaApp::activateFrontWindow);
    shell.start();
    shell.endOnRequestsFromOutside();
    const int code = app.exec();
    SettingsFile::save(defaults);
    return code;
}
