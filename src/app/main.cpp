#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvanta"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("青岚阁"));
    window.resize(1180, 760);
    window.show();
    return app.exec();
}
