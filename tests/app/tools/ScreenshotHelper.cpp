// The helper of `scripts/dev screenshot`; not a test.
//   profile --config-home DIR [--base-url URL] [--user ID] [--appearance A]
//       writes the application's user defaults (a signed-in user, the server address)
//   serve --port-file FILE --user ID
//       runs the in-memory fake backend on 127.0.0.1 with a few books for the user and
//       writes its address to FILE; runs until killed
//   grab --out FILE [--delay MS] [--limit MS] [--flatness F]
//       saves the whole X display (DISPLAY) as a PNG: once the display has stopped
//       being blank (its most common colour covers less than F of it, 0.98 unless
//       given) and then MS more (500 unless given); after LIMIT (30000) whatever shows
#include "FakeBackend.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

int writeProfile(const QCommandLineParser &args)
{
    const QString configHome = args.value(QStringLiteral("config-home"));
    if (configHome.isEmpty()) {
        std::fprintf(stderr, "profile: --config-home is required\n");
        return 2;
    }
    // The file the application's QSettings reads: organisation and application "Corvanta".
    QSettings defaults(configHome + QStringLiteral("/Corvanta/Corvanta.conf"), QSettings::NativeFormat);
    if (args.isSet(QStringLiteral("base-url")))
        defaults.setValue(QStringLiteral("apiBaseURL"), args.value(QStringLiteral("base-url")));
    if (args.isSet(QStringLiteral("appearance")))
        defaults.setValue(QStringLiteral("appearance"), args.value(QStringLiteral("appearance")));
    if (args.isSet(QStringLiteral("user"))) {
        const QString id = args.value(QStringLiteral("user"));
        const QJsonObject user{{QStringLiteral("id"), QStringLiteral("backend-") + id},
                               {QStringLiteral("provider"), QStringLiteral("douban")},
                               {QStringLiteral("providerUserId"), id},
                               {QStringLiteral("name"), QStringLiteral("林间读者")},
                               {QStringLiteral("avatar"), QString()}};
        defaults.setValue(QStringLiteral("providerUserID"), id);
        defaults.setValue(QStringLiteral("corvanta.auth.user"), QJsonDocument(user).toJson(QJsonDocument::Compact));
    }
    defaults.sync();
    return defaults.status() == QSettings::NoError ? 0 : 1;
}

int serve(QCoreApplication &app, const QCommandLineParser &args)
{
    auto *backend = new FakeBackend(&app);
    if (!backend->listen()) {
        std::fprintf(stderr, "serve: cannot listen\n");
        return 1;
    }
    const QString user = args.value(QStringLiteral("user"));
    const QList<std::pair<QString, QString>> books{
        {QStringLiteral("活着"), QStringLiteral("余华")},
        {QStringLiteral("长安的荔枝"), QStringLiteral("马伯庸")},
        {QStringLiteral("额尔古纳河右岸"), QStringLiteral("迟子建")},
        {QStringLiteral("我与地坛"), QStringLiteral("史铁生")},
        {QStringLiteral("人间草木"), QStringLiteral("汪曾祺")},
    };
    for (int i = 0; i < books.size(); ++i) {
        const QString id = backend->addCatalogueBook(books[i].first, books[i].second);
        backend->putOnShelf(user, id, i % 2 == 0, qint64(i) * 1800);
    }
    QSaveFile file(args.value(QStringLiteral("port-file")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(backend->baseUrl().toString().toUtf8());
    if (!file.commit())
        return 1;
    return app.exec();
}

// The share of the picture taken by its most common colour: 1 for an empty display,
// well below it once a window has painted its content.
double flatness(const QImage &image)
{
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ++counts[image.pixel(x, y) | 0xff000000];
            ++total;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    return total ? double(most) / total : 1.0;
}

int grab(QGuiApplication &app, const QCommandLineParser &args)
{
    const QString out = args.value(QStringLiteral("out"));
    const int settle = args.isSet(QStringLiteral("delay")) ? args.value(QStringLiteral("delay")).toInt() : 500;
    const int limit = args.isSet(QStringLiteral("limit")) ? args.value(QStringLiteral("limit")).toInt() : 30000;
    const double blank = args.isSet(QStringLiteral("flatness")) ? args.value(QStringLiteral("flatness")).toDouble()
                                                                : 0.98;
    QElapsedTimer clock;
    clock.start();
    int status = 1;
    const auto save = [&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        status = !shot.isNull() && shot.save(out, "PNG") ? 0 : 1;
        app.quit();
    };
    QTimer poll;
    poll.setInterval(250);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        const bool painted = screen && flatness(screen->grabWindow(0).toImage()) < blank;
        if (painted || clock.elapsed() > limit) {
            if (!painted)
                std::fprintf(stderr, "grab: still blank after %d ms\n", limit);
            poll.stop();
            QTimer::singleShot(settle, &app, save);
        }
    });
    poll.start();
    app.exec();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("profile, serve or grab"));
    for (const char *option :
         {"config-home", "base-url", "user", "appearance", "port-file", "out", "delay", "limit", "flatness"})
        args.addOption(QCommandLineOption(QString::fromLatin1(option), QString(), QStringLiteral("value")));

    if (mode == QLatin1String("grab")) {
        QGuiApplication app(argc, argv);
        args.process(app);
        return grab(app, args);
    }
    QCoreApplication app(argc, argv);
    args.process(app);
    if (mode == QLatin1String("profile"))
        return writeProfile(args);
    if (mode == QLatin1String("serve"))
        return serve(app, args);
    std::fprintf(stderr, "usage: corvanta_screenshot_helper profile|serve|grab [options]\n");
    return 2;
}
