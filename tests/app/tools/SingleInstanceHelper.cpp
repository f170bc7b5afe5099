// A program that starts the way the application does, as far as being the one copy
// goes: `corvanta_singleinstance_helper FOLDER TIMEOUT_MS`. It prints "primary" when
// it runs as the first copy, then "activated" for every later start that reaches it;
// a later copy ends with 0 when handed over and 3 when the running copy did not answer.
#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.start(std::chrono::milliseconds(QByteArray(argv[2]).toInt()))) {
    case SingleInstance::Role::Primary:
        QObject::connect(&instance, &SingleInstance::activationRequested, [] {
            std::puts("activated");
            std::fflush(stdout);
        });
        std::puts("primary");
        std::fflush(stdout);
        return app.exec();
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::NoAnswer:
        return 3;
    }
    return 2;
}
