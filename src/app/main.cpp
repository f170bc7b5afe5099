#include "state/AppState.h"
#include "app/ApplicationNeighbours.h"
#include "app/CorvantaApp.h"
#include "core/Network.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));
    CorvantaApp::configureApplication();

    // The one state object, created before the first window and kept until exit.
    QSettings defaults;
    AppStateOptions options;
    options.defaults = &defaults;
    options.network = Network::shared();
    options.neighbours = makeApplicationNeighbours();
    AppState appState(std::move(options));

    CorvantaApp shell(&appState, &defaults);
    shell.start();
    shell.endOnRequestsFromOutside();
    return app.exec();
}
