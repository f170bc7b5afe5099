#include "app/AppState.h"
#include "core/Network.h"

#include <QApplication>
#include <QMainWindow>
#include <QSettings>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));

    // The one state object, created before the first window and kept until exit.
    QSettings defaults;
    AppStateOptions options;
    options.defaults = &defaults;
    options.network = Network::shared();
    options.neighbours = makeApplicationNeighbours();
    AppState appState(std::move(options));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("青岚阁"));
    window.resize(1180, 760);
    window.show();
    return app.exec();
}
