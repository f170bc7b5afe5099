// The helper of `scripts/dev screenshot`; not a test.
//   profile --config-home DIR [--base-url URL] [--user ID] [--appearance A] [--cache-home DIR]
//       writes the application's user defaults (a signed-in user, the server address);
//       with a cache folder also a fresh, complete recommendations cache whose
//       pictures the serving helper at URL answers, so no Douban read is needed
//   serve --port-file FILE --user ID [--books N] [--cover-file PICTURE]
//       runs the in-memory fake backend on 127.0.0.1 with a few books for the user (or
//       N generated books with covers) and pictures under "/pictures/", writes its
//       address to FILE; runs until killed. PICTURE's bytes, when given, answer for
//       every generated cover
//   grab --out FILE [--delay MS] [--limit MS] [--flatness F]
//       saves the whole X display (DISPLAY) as a PNG: once the display has stopped
//       being blank (its most common colour covers less than F of it, 0.98 unless
//       given) and then MS more (500 unless given); after LIMIT (30000) whatever shows
//   press --at X,Y [--button B] [--steps N] [--delay MS]
//       presses and releases mouse button B (1; 5 turns the wheel down) N times (1) at
//       X,Y in the display's main window, one every MS (2): core button events, which
//       a Qt application reads as its wheel only without XInput 2 (QT_XCB_NO_XI2=1)
//   key --key KEY
//       types KEY (Tab, Return or space) through the XTEST extension: the window with
//       the input focus gets it as from a keyboard (not --name: Qt's X11 platform
//       takes that as the application's own name)
#include "FakeBackend.h"
#include "core/ReferenceDate.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdio>

namespace {

// A complete recommendations snapshot fetched just now: 12 books, 4 events, 3 news.
QByteArray recommendationsCache(const QString &baseURL)
{
    // The names end up under the "/pictures/" route of serve(), which paints a picture for
    // whatever name is asked. The base URL goes in front as it stands, so it should come without a
    // trailing slash.
    const auto picture = [&](const QString &name) { return baseURL + QStringLiteral("/pictures/") + name + QStringLiteral(".png"); };
    const QStringList books{QStringLiteral("云边有个小卖部"), QStringLiteral("长安的荔枝"), QStringLiteral("额尔古纳河右岸"),
                            QStringLiteral("我与地坛"),     QStringLiteral("人间草木"),   QStringLiteral("撒哈拉的故事"),
                            QStringLiteral("北方的河"),     QStringLiteral("山河故人"),   QStringLiteral("城南旧事"),
                            QStringLiteral("呼兰河传"),     QStringLiteral("边城"),       QStringLiteral("围城")};
    // Runs parallel to `books`: the loop below reads both lists at the same index, so a book added
    // above needs its author at the same place here.
    const QStringList authors{QStringLiteral("张嘉佳"), QStringLiteral("马伯庸"), QStringLiteral("迟子建"),
                              QStringLiteral("史铁生"), QStringLiteral("汪曾祺"), QStringLiteral("三毛"),
                              QStringLiteral("张承志"), QStringLiteral("贾樟柯"), QStringLiteral("林海音"),
                              QStringLiteral("萧红"),   QStringLiteral("沈从文"), QStringLiteral("钱锺书")};
    QJsonArray bookItems, activityItems, articleItems;
    for (int i = 0; i < books.size(); ++i) {
        // Gives 3600000, 3600137, 3600274 and so on. The ids must differ from book to book, and
        // the same text is used again in the book's link.
        const QString id = QString::number(3600000 + i * 137);
        bookItems.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("title"), books.at(i)},
                                     {QStringLiteral("subtitle"), authors.at(i)},
                                     {QStringLiteral("image"), picture(QStringLiteral("book-%1").arg(i))},
                                     {QStringLiteral("url"), QStringLiteral("https://book.douban.com/subject/") + id + QStringLiteral("/")}});
    }
    const QStringList events{QStringLiteral("春日读诗会：在字里行间遇见山川"), QStringLiteral("作家对谈：写作与城市记忆"),
                             QStringLiteral("线上共读《我与地坛》"), QStringLiteral("独立书店周末市集")};
    // The dates run from the 12th to the 15th. The third event, i = 2, is the online reading and
    // so gets the online label instead of the lecture one.
    for (int i = 0; i < events.size(); ++i)
        activityItems.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("www.douban.com/event/%1/").arg(i)},
                                         {QStringLiteral("title"), events.at(i)},
                                         {QStringLiteral("subtitle"), i == 2 ? QStringLiteral("线上活动") : QStringLiteral("讲座")},
                                         {QStringLiteral("dateText"), QStringLiteral("4月%1日 19:30").arg(12 + i)},
                                         {QStringLiteral("image"), picture(QStringLiteral("event-%1").arg(i))},
                                         {QStringLiteral("url"), QStringLiteral("https://www.douban.com/event/%1/").arg(i)}});
    const QStringList news{QStringLiteral("年度好书榜单揭晓"), QStringLiteral("一位译者的三十年"), QStringLiteral("重读经典：城南旧事")};
    for (int i = 0; i < news.size(); ++i)
        articleItems.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("book.douban.com/review/%1/").arg(i)},
                                        {QStringLiteral("title"), news.at(i)},
                                        {QStringLiteral("subtitle"), QStringLiteral("豆瓣读书 · 资讯")},
                                        {QStringLiteral("summary"), QStringLiteral("编辑部从这一季的新书里挑出值得一读的作品，附上简短的推荐理由。")},
                                        {QStringLiteral("image"), picture(QStringLiteral("news-%1").arg(i))},
                                        {QStringLiteral("url"), QStringLiteral("https://book.douban.com/review/%1/").arg(i)}});
    const QJsonObject snapshot{{QStringLiteral("books"), bookItems},
                               {QStringLiteral("activities"), activityItems},
                               {QStringLiteral("articles"), articleItems},
                               {QStringLiteral("issues"), QJsonArray()},
                               {QStringLiteral("fetchedAt"), referenceSeconds(QDateTime::currentDateTimeUtc())}};
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

// A quiet two-colour picture, its colours chosen by its name.
QByteArray pictureBytes(const QString &name)
{
    // The same name gives the same number, so a picture asked for again keeps its colours. With a
    // seed of 1000 the first hue is 1000 % 360 = 280 and the second is 1000 / 7 = 142; dividing
    // first keeps the two hues from being equal throughout.
    const size_t seed = qHash(name);
    QImage image(340, 440, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(int(seed % 360), 70, 215));
    gradient.setColorAt(1, QColor::fromHsv(int((seed / 7) % 360), 120, 150));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole rectangle.
    painter.fillRect(image.rect(), gradient);
    // Painting is closed before the image is encoded; otherwise the painter would stay active on
    // it until the function returns.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns 2 for the missing folder option, 1 when a file cannot be written and 0 otherwise. A
// setting is touched only when its option is given, so a second run over the same folder leaves
// the other keys as they were.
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
        // The signed-in user is stored twice: whole, as compact JSON, and its provider id alone
        // under a second key. With --user 42 the JSON has the id "backend-42" and the provider id
        // "42", and the second key holds "42". Change both together.
        const QJsonObject user{{QStringLiteral("id"), QStringLiteral("backend-") + id},
                               {QStringLiteral("provider"), QStringLiteral("douban")},
                               {QStringLiteral("providerUserId"), id},
                               {QStringLiteral("name"), QStringLiteral("林间读者")},
                               {QStringLiteral("avatar"), QString()}};
        defaults.setValue(QStringLiteral("providerUserID"), id);
        defaults.setValue(QStringLiteral("corvanta.auth.user"), QJsonDocument(user).toJson(QJsonDocument::Compact));
    }
    // Writes the settings out now. No event loop runs in this mode, so without this call the file
    // would be written only by the destructor, after status() had been asked for the result.
    defaults.sync();
    // Both options are needed, because the picture links in the cache are built from the server's
    // address. A cache folder given alone is passed over without a message.
    if (args.isSet(QStringLiteral("cache-home")) && args.isSet(QStringLiteral("base-url"))) {
        const QString folder = args.value(QStringLiteral("cache-home")) + QStringLiteral("/Corvanta");
        QDir().mkpath(folder);
        // The data goes to a temporary file that takes the final name on commit(), so a failed
        // write leaves no half snapshot behind. A folder that could not be made shows up as a
        // failing open().
        QSaveFile cache(folder + QStringLiteral("/douban-home-v1.json"));
        if (!cache.open(QIODevice::WriteOnly))
            return 1;
        cache.write(recommendationsCache(args.value(QStringLiteral("base-url"))));
        if (!cache.commit())
            return 1;
    }
    return defaults.status() == QSettings::NoError ? 0 : 1;
}

// The order matters. Listening comes first, since the cover links and the port file need the final
// address; the shelf and the picture route follow. The port file is written last, so whoever waits
// for it finds the books and pictures in place. The backend is a child of the application and
// lives as long as it does.
int serve(QCoreApplication &app, const QCommandLineParser &args)
{
    auto *backend = new FakeBackend(&app);
    if (!backend->listen()) {
        std::fprintf(stderr, "serve: cannot listen\n");
        return 1;
    }
    const QString user = args.value(QStringLiteral("user"));
    if (args.isSet(QStringLiteral("books"))) {
        // Text that is not a number reads as 0 and gives an empty shelf. The five default books do
        // not step in then, because their loop asks whether the option is set, not what it holds.
        const int count = args.value(QStringLiteral("books")).toInt();
        const QString base = backend->baseUrl().toString();
        for (int i = 0; i < count; ++i) {
            // Titles count from 1 and do not repeat, while authors start again after 300: i = 300
            // gives volume 301 by author 0. A large shelf therefore has several books by one
            // author.
            const QString id = backend->addCatalogueBook(QJsonObject{
                {QStringLiteral("title"), QStringLiteral("藏书第%1卷").arg(i + 1)},
                {QStringLiteral("author"), QStringLiteral("作者%1").arg(i % 300)},
                {QStringLiteral("cover"), base + QStringLiteral("/pictures/cover-%1.png").arg(i)}});
            // The flag is true for i = 0, 3, 6 and so on, and the last number grows by 60 a book,
            // so i = 10 passes false and 600.
            backend->putOnShelf(user, id, i % 3 == 0, qint64(i) * 60);
        }
    }
    const QList<std::pair<QString, QString>> books{
        {QStringLiteral("活着"), QStringLiteral("余华")},
        {QStringLiteral("长安的荔枝"), QStringLiteral("马伯庸")},
        {QStringLiteral("额尔古纳河右岸"), QStringLiteral("迟子建")},
        {QStringLiteral("我与地坛"), QStringLiteral("史铁生")},
        {QStringLiteral("人间草木"), QStringLiteral("汪曾祺")},
    };
    // Skipped as a whole when --books is set. The flag alternates, true for i = 0, 2 and 4, and
    // the last number runs from 0 to 7200 in steps of 1800.
    for (int i = 0; i < books.size() && !args.isSet(QStringLiteral("books")); ++i) {
        const QString id = backend->addCatalogueBook(books[i].first, books[i].second);
        backend->putOnShelf(user, id, i % 2 == 0, qint64(i) * 1800);
    }
    QByteArray coverBytes;
    // The file is read once and its bytes are captured by the route's handler, so later changes to
    // it have no effect. An unreadable file ends the helper before the port file exists; an empty
    // one counts as not given.
    if (args.isSet(QStringLiteral("cover-file"))) {
        QFile cover(args.value(QStringLiteral("cover-file")));
        if (!cover.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "serve: cannot read the cover file\n");
            return 1;
        }
        coverBytes = cover.readAll();
    }
    backend->server().route("GET", QStringLiteral("/pictures/*"), [coverBytes](const RecordedRequest &request) {
        // Only the generated covers, named "cover-" and a number, get the given file. The "book-",
        // "event-" and "news-" pictures of the recommendations cache are still painted from their
        // path.
        if (!coverBytes.isEmpty() && request.path.startsWith(QStringLiteral("/pictures/cover-")))
            return FakeResponse::bytes(coverBytes, "image/png");
        return FakeResponse::bytes(pictureBytes(request.path), "image/png");
    });
    // The file appears under its name only on commit(), so a script that polls for it sees either
    // no file or the whole address, not an empty one.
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
    // Looks at every third pixel of every third row, about a ninth of the picture, which is enough
    // for a share and keeps a poll cheap. A display of 1280 x 800 gives 427 x 267 = 114009
    // samples.
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            // The alpha bits are set to full, so pixels that differ in nothing but alpha count as
            // one colour.
            ++counts[image.pixel(x, y) | 0xff000000];
            ++total;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    // A picture without pixels, as a failed grab gives, counts as blank instead of dividing by
    // zero, so grab() goes on polling.
    return total ? double(most) / total : 1.0;
}

// Works in two stages: a timer compares the display's flatness with the threshold until it falls
// below it or the limit has passed, then one delayed save() writes the file and ends the event
// loop. A display still blank at the limit is saved as well, with a message; the result is 1 only
// when no picture could be written.
int grab(QGuiApplication &app, const QCommandLineParser &args)
{
    const QString out = args.value(QStringLiteral("out"));
    const int settle = args.isSet(QStringLiteral("delay")) ? args.value(QStringLiteral("delay")).toInt() : 500;
    const int limit = args.isSet(QStringLiteral("limit")) ? args.value(QStringLiteral("limit")).toInt() : 30000;
    const double blank = args.isSet(QStringLiteral("flatness")) ? args.value(QStringLiteral("flatness")).toDouble()
                                                                : 0.98;
    QElapsedTimer clock;
    clock.start();
    // Counts as a failure until save() has written the file, so a loop that ends some other way
    // returns 1.
    int status = 1;
    const auto save = [&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Window id 0 means the whole screen, not one window.
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        status = !shot.isNull() && shot.save(out, "PNG") ? 0 : 1;
        app.quit();
    };
    QTimer poll;
    poll.setInterval(250);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        const bool painted = screen && flatness(screen->grabWindow(0).toImage()) < blank;
        // The limit is checked on a timer tick and must be exceeded, so the end can come a little
        // late: with 30000 it is the first tick after that moment, up to an interval of 250 ms or
        // the time of a grab later.
        if (painted || clock.elapsed() > limit) {
            if (!painted)
                std::fprintf(stderr, "grab: still blank after %d ms\n", limit);
            // Stopped before the settle time starts; otherwise each further tick would find the
            // display painted and arm another save().
            poll.stop();
            QTimer::singleShot(settle, &app, save);
        }
    });
    poll.start();
    app.exec();
    return status;
}

// The display's main window: the last mapped top-level window wider than 400 pixels.
struct MainWindow {
    // Borrowed from Qt, so it must not be closed here. `screen` points into the connection's own
    // setup data and is not to be freed either.
    xcb_connection_t *connection = nullptr;
    const xcb_screen_t *screen = nullptr;
    // Stays XCB_NONE when no window fits, and the sizes then stay 0. Callers test this before they
    // use the rest.
    xcb_window_t window = XCB_NONE;
    int width = 0, height = 0;
};

MainWindow findMainWindow()
{
    MainWindow found;
    // Null when Qt runs on a platform other than X11. The result then has no connection either,
    // which key() checks before it looks up anything.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return found;
    found.connection = connection;
    const xcb_screen_t *screen = found.screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree)
        return found;
    xcb_window_t &target = found.window;
    int &width = found.width, &height = found.height;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // A window may be closed between the tree's reply and these two questions. Its replies are
        // then null, which the test below allows for, and free() accepts null.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        // The server lists the root's children from the bottom of the stack to the top, so a later
        // match replacing an earlier one leaves the topmost. A window exactly 400 wide does not
        // count.
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width > 400) {
            target = children[i];
            width = geometry->width;
            height = geometry->height;
        }
        free(attributes);
        free(geometry);
    }
    free(tree);
    if (target == XCB_NONE)
        std::fprintf(stderr, "no main window on the display\n");
    return found;
}

// Sends the events straight to the window that was found, so the display's pointer does not move.
// Returns 1 without a window and 2 for a bad position.
int press(const QCommandLineParser &args)
{
    const MainWindow found = findMainWindow();
    if (found.window == XCB_NONE)
        return 1;
    xcb_connection_t *connection = found.connection;
    const xcb_screen_t *screen = found.screen;
    const xcb_window_t target = found.window;
    const int width = found.width, height = found.height;
    const QStringList at = args.value(QStringLiteral("at")).split(QLatin1Char(','));
    // The position counts from the window's top-left corner, and the far edges are outside: in a
    // window 800 wide the last column is 799.
    if (at.size() != 2 || at[0].toInt() >= width || at[1].toInt() >= height) {
        std::fprintf(stderr, "press: --at X,Y inside the window\n");
        return 2;
    }
    const auto number = [&](const char *name, int fallback) {
        return args.isSet(QString::fromLatin1(name)) ? args.value(QString::fromLatin1(name)).toInt() : fallback;
    };
    const int button = number("button", 1), steps = number("steps", 1), delay = number("delay", 2);
    for (int i = 0; i < steps; ++i) {
        for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = uint8_t(button);
            event.root = screen->root;
            event.event = target;
            event.child = XCB_NONE;
            event.event_x = event.root_x = int16_t(at[0].toInt());
            event.event_y = event.root_y = int16_t(at[1].toInt());
            // The state names the buttons held just before the event: none for a press, the button
            // itself for its release. Button 3 gives 256 << 2 = 1024, which is XCB_BUTTON_MASK_3.
            // The wheel's buttons, 4 and up, are sent with 0.
            event.state = type == XCB_BUTTON_RELEASE && button <= 3 ? uint16_t(XCB_BUTTON_MASK_1 << (button - 1)) : 0;
            event.same_screen = 1;
            event.time = XCB_CURRENT_TIME;
            xcb_send_event(connection, false, target, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                           reinterpret_cast<const char *>(&event));
        }
        // xcb only queues the events. Sending each pair before the pause is what spaces the steps
        // out; without it they could arrive in one burst, and the last ones might not leave before
        // the program ends.
        xcb_flush(connection);
        QThread::msleep(delay);
    }
    return 0;
}

// The key code that types `symbol` (an X keysym) on the display, or 0.
xcb_keycode_t keyCodeOf(xcb_connection_t *connection, xcb_keysym_t symbol)
{
    // An unknown key name arrives here as 0 from the table in key(). Without this test it would
    // match the first empty place of the map and return that key's code.
    if (symbol == 0) // NoSymbol: the empty places of the map
        return 0;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Both ends belong to the range: codes 8 to 255 make 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t code = 0;
    // The key's own symbol, without a modifier: the first column.
    for (int i = 0; i < count && !code; ++i) {
        // The map is one flat array with keysyms_per_keycode places for each key. With 7 places,
        // the key at i = 15 starts at index 105, and with a lowest code of 8 its key code is 23.
        if (symbols[i * mapping->keysyms_per_keycode] == symbol)
            code = xcb_keycode_t(setup->min_keycode + i);
    }
    // `symbols` points into this reply, so it can be released only after the search.
    free(mapping);
    return code;
}

// XTEST's FakeInput request, written out: the X server types the key as a keyboard
// would, into the window that has the input focus, the way a reader's key goes.
struct FakeInputRequest {
    // The opcodes and the length stay 0 in key(): xcb_send_request() fills them in, the major
    // opcode from what the server assigned to the extension.
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
};
// The struct is sent byte for byte, so its layout must be the protocol's: 36 bytes, nine units of
// four. A changed field or added padding stops the build here instead of garbling the request.
static_assert(sizeof(FakeInputRequest) == 36);

// xcb finds the extension by this name and notes its own number for it in the second field, so the
// object cannot be const and must outlive its uses. The query and the request in key() share it.
xcb_extension_t g_xtest = {"XTEST", 0};

// The key goes to whichever window has the focus, not to the one found here; findMainWindow()
// supplies the connection and the root, and shows that a window is up at all.
int key(const QCommandLineParser &args)
{
    static const QHash<QString, xcb_keysym_t> names{
        {QStringLiteral("Tab"), 0xff09}, {QStringLiteral("Return"), 0xff0d}, {QStringLiteral("space"), 0x20}};
    const MainWindow found = findMainWindow();
    const xcb_keycode_t code =
        found.connection ? keyCodeOf(found.connection, names.value(args.value(QStringLiteral("key")))) : 0;
    // This reply belongs to xcb's cache and must not be freed, unlike the other replies in this
    // file.
    const xcb_query_extension_reply_t *xtest = found.connection ? xcb_get_extension_data(found.connection, &g_xtest) : nullptr;
    if (found.window == XCB_NONE || !code || !xtest || !xtest->present) {
        std::fprintf(stderr, "key: --key Tab, Return or space, a main window and XTEST\n");
        return 1;
    }
    // The release has to follow the press, or the server would go on treating the key as held
    // down.
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        FakeInputRequest body{};
        body.type = type;
        body.detail = code;
        body.time = XCB_CURRENT_TIME;
        body.root = found.screen->root;
        // xcb_send_request() uses the two entries before the pointer it gets for itself. The body
        // therefore sits at index 2, and `parts + 2` is passed with a count of 1.
        iovec parts[4] = {};
        parts[2].iov_base = &body;
        parts[2].iov_len = sizeof body;
        const xcb_protocol_request_t request{1, &g_xtest, 2 /* FakeInput */, 1 /* no reply */};
        const xcb_void_cookie_t cookie{xcb_send_request(found.connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
        // Waits until the server has dealt with the request, so the press is done before the
        // release is sent and no flush is needed. A returned error is the caller's to free.
        if (xcb_generic_error_t *error = xcb_request_check(found.connection, cookie)) {
            std::fprintf(stderr, "key: XTEST refused the key (error %d)\n", error->error_code);
            free(error);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before an application object exists, because the mode decides which kind is made: grab,
    // press and key need a QGuiApplication and a display, while profile and serve run without one.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("profile, serve or grab"));
    // The modes share one table, and each option takes a value. An option that belongs to another
    // mode is accepted and ignored; an unknown one makes process() end the program with a message.
    for (const char *option :
         {"config-home", "cache-home", "base-url", "user", "appearance", "port-file", "out", "delay", "limit", "flatness", "books", "cover-file", "at", "button", "steps", "key"})
        args.addOption(QCommandLineOption(QString::fromLatin1(option), QString(), QStringLiteral("value")));

    if (mode == QLatin1String("grab")) {
        QGuiApplication app(argc, argv);
        args.process(app);
        return grab(app, args);
    }
    if (mode == QLatin1String("press") || mode == QLatin1String("key")) {
        QGuiApplication app(argc, argv);
        args.process(app);
        return mode == QLatin1String("press") ? press(args) : key(args);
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
