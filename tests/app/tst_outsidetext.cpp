// Texts from outside shown as typed on every surface that reads more into a text:
// tool tips (markup, and pictures read from the disk), menu and button texts (the "&"
// of a shortcut), and the application's refusal of every drop.

#include "../state/AppStateFixture.h"
#include "FakeHttpServer.h"
#include "app/AccountPopover.h"
#include "app/CorvantaApp.h"
#include "app/SettingsView.h"
#include "authors/AuthorSearchWindow.h"
#include "books/AddBookView.h"
#include "books/CatalogueView.h"
#include "books/ContinuityCameraPicker.h"
#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingTray.h"
#include "recommendations/RecommendationCard.h"
#include "recommendations/RecommendationsStore.h"
#include "recommendations/RecommendationsView.h"
#include "shelf/ShelfNameDialog.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "ui/NativeContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Tells whether anything opened or read a file since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool works() const { return m_fd >= 0 && m_watch >= 0; }
    bool opened() const
    {
        char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// The text Qt shows for an action, menu or button text: "&" marks a shortcut and
// disappears, "&&" shows one "&".
QString shownByQt(const QString &text)
{
    QAction action(text);
    return action.iconText();
}

// A tool tip as the reader sees it: markup read as such, else the text itself.
QString shownTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// A widget that shows the tip of `title`, and where the pointer rests for it.
struct TipSurface {
    std::unique_ptr<QWidget> window;
    QWidget *target = nullptr;
    QPoint at;
};

const QString kUser = u"reader-1"_s;

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT

private:
    TipSurface makeTipSurface(const QString &surface, const QString &title)
    {
        TipSurface made;
        if (surface == "catalogue list"_L1 || surface == "catalogue grid"_L1) {
            auto *view = new CatalogueView({CatalogItem{u"1"_s, title, 1}},
                                           surface.endsWith("list"_L1) ? CatalogueView::Style::List
                                                                       : CatalogueView::Style::Grid);
            made.window.reset(view);
            view->resize(700, 300);
            view->show();
            made.target = view->viewport();
            made.at = view->visualRect(view->model()->index(0, 0)).center();
        } else if (surface == "recommended book"_L1) {
            DoubanHomeItem book;
            book.id = u"100"_s;
            book.title = title;
            book.url = QUrl(u"https://book.douban.test/subject/100/"_s);
            DoubanHomeSnapshot snapshot;
            snapshot.books << book;
            snapshot.fetchedAt = QDateTime::currentDateTimeUtc();
            QFile file(m_dir.filePath(u"douban-home-v1.json"_s));
            if (!file.open(QIODevice::WriteOnly))
                return made;
            file.write(snapshot.encode());
            file.close();
            RecommendationsStore::Options options{DoubanHomeClient(DoubanHosts::testing()), m_dir.path(), {}};
            options.client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server.port()));
            m_store = std::make_unique<RecommendationsStore>(std::move(options));
            auto *view = new RecommendationsView(m_harness->state.get(), m_store.get());
            made.window.reset(view);
            view->resize(1000, 900);
            view->show();
            if (!QTest::qWaitFor([view] { return !view->findChildren<RecommendationCard *>().isEmpty(); }))
                return made;
            made.target = view->findChildren<RecommendationCard *>().constFirst();
            made.at = made.target->rect().center();
        } else if (surface == "feed entry"_L1) {
            auto *list = new FeedListView;
            auto *model = new FeedListModel(list);
            list->setModel(model);
            SubscriptionFeedItem item;
            item.title = title;
            item.url = QUrl(u"https://example.test/post"_s);
            model->setItems({item}, {}, {});
            made.window.reset(list);
            list->resize(700, 400);
            list->show();
            made.target = list->viewport();
            made.at = list->visualRect(model->index(0)).center();
        } else if (surface == "raw tip (the probe itself)"_L1) {
            made.window = std::make_unique<QWidget>();
            made.window->setToolTip(title);
            made.window->resize(200, 100);
            made.window->show();
            made.target = made.window.get();
            made.at = QPoint(50, 50);
        }
        return made;
    }

    // A signed-in reader reading `title` by `author`, with the tray item on a headless tray.
    ReadingStatusItemController *startReading(const QString &title, const QString &author)
    {
        AppFixture::Harness::Options options;
        options.makeStatusItem = [this] {
            auto item = std::make_unique<ReadingStatusItemController>(
                [] { return std::make_unique<HeadlessReadingTray>(); });
            m_statusItem = item.get();
            return item;
        };
        m_harness = std::make_unique<AppFixture::Harness>(std::move(options));
        const QString id = m_harness->backend.addCatalogueBook({{u"title"_s, title}, {u"author"_s, author}});
        m_harness->backend.putOnShelf(kUser, id, false, 0);
        m_harness->build();
        m_harness->signIn(kUser);
        TestSupport::await(m_harness->state->loadBooks());
        m_harness->state->startReading(m_harness->state->books().first());
        return m_statusItem;
    }

    QTemporaryDir m_dir;
    FakeHttpServer m_server;
    std::unique_ptr<AppFixture::Harness> m_harness;
    std::unique_ptr<RecommendationsStore> m_store;
    ReadingStatusItemController *m_statusItem = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // What the application sets up before its first window, the refusal of drops included.
        CorvantaApp::configureApplication();
        QVERIFY(m_server.listen());
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        m_harness = std::make_unique<AppFixture::Harness>();
        m_harness->build();
    }

    void cleanup()
    {
        QToolTip::hideText();
        m_store.reset();
        m_harness.reset();
        m_statusItem = nullptr;
    }

    // A tip whose title names a picture on the disk: the picture is never opened (a
    // pipe there would hang the window) and the title shows as typed.
    void toolTips_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("prefix"); // what the surface puts before the title
        QTest::addColumn<bool>("escaped");
        QTest::newRow("catalogue list") << u"catalogue list"_s << QString() << true;
        QTest::newRow("catalogue grid") << u"catalogue grid"_s << QString() << true;
        QTest::newRow("recommended book") << u"recommended book"_s << QString() << true;
        QTest::newRow("feed entry") << u"feed entry"_s << u"查看原文："_s << true;
        // Without the escape the same probe is read: the watch sees what it should.
        QTest::newRow("raw tip (the probe itself)") << u"raw tip (the probe itself)"_s << QString() << false;
    }

    void toolTips()
    {
        QFETCH(QString, surface);
        QFETCH(QString, prefix);
        QFETCH(bool, escaped);
        const QString picture = m_dir.filePath(u"local.png"_s);
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(picture, "PNG"));
        const QString title = u"第一章 <img src=\"%1\"> & <b>粗体</b>"_s.arg(picture);

        const TipSurface shown = makeTipSurface(surface, title);
        QVERIFY(shown.target);
        const OpenWatch watch(picture);
        QVERIFY(watch.works());
        QHelpEvent hover(QEvent::ToolTip, shown.at, shown.target->mapToGlobal(shown.at));
        QApplication::sendEvent(shown.target, &hover);
        QVERIFY(QToolTip::isVisible());
        const QString tip = QToolTip::text();
        QCoreApplication::processEvents();
        if (!escaped) {
            QVERIFY(watch.opened());
            QVERIFY(shownTip(tip) != title);
            return;
        }
        QVERIFY2(!watch.opened(), "the tip read the picture");
        QCOMPARE(shownTip(tip), prefix + title);
    }

    // "&" in a title is a character, not a shortcut marker, wherever a menu row or a
    // button carries a name: the tray rows, the rows of the shared context menu (shelf,
    // group, author and works menus), the account button.
    void menuAndButtonTexts_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("typed");
        for (const QString &typed : {u"A & B"_s, u"Tom&Jerry"_s}) {
            for (const QString &surface : {u"tray book row"_s, u"tray author row"_s, u"context menu row"_s,
                                           u"account button"_s})
                QTest::addRow("%s: %s", qPrintable(surface), qPrintable(typed)) << surface << typed;
        }
    }

    void menuAndButtonTexts()
    {
        QFETCH(QString, surface);
        QFETCH(QString, typed);
        QString held; // the text the action or button holds
        if (surface.startsWith("tray"_L1)) {
            ReadingStatusItemController *item = surface == "tray book row"_L1 ? startReading(typed, u"作者"_s)
                                                                             : startReading(u"书"_s, typed);
            QVERIFY(item && item->bookItem() && item->authorItem());
            QVERIFY(item->menu()->actions().contains(item->bookItem()));
            held = surface == "tray book row"_L1 ? item->bookItem()->text() : item->authorItem()->text();
        } else if (surface == "context menu row"_L1) {
            const NativeMenuEntry entry{typed, u"pencil"_s, false, [] {}};
            std::unique_ptr<QMenu> menu(NativeContextMenu::buildMenu({entry}));
            QCOMPARE(menu->actions().size(), 1);
            held = menu->actions().constFirst()->text();
            // The row draws the title itself, as typed.
            const auto *row = menu->findChild<ThemedMenuItemView *>();
            QVERIFY(row);
            QCOMPARE(row->title(), typed);
        } else {
            AccountButton button(AppFixture::makeUser(kUser, typed));
            held = button.text();
            QCOMPARE(button.shownName(), typed);
            QVERIFY(button.shortcut().isEmpty());
        }
        QCOMPARE(shownByQt(held), typed);
        QVERIFY(QKeySequence::mnemonic(held).isEmpty());
    }

    // Nothing is dropped anywhere: not a file and not a book card's "book:1", on any
    // text field of the windows nor on the photo buttons, also on a field no window
    // knows yet.
    void dropsAreRefused_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("payload");
        for (const QString &window : {u"a new window"_s, u"add-book sheet"_s, u"author search"_s, u"group name"_s,
                                      u"settings"_s}) {
            QTest::addRow("%s: file", qPrintable(window)) << window << 0;
            QTest::addRow("%s: book card", qPrintable(window)) << window << 1;
            QTest::addRow("%s: picture data", qPrintable(window)) << window << 2;
        }
    }

    void dropsAreRefused()
    {
        QFETCH(QString, window);
        QFETCH(int, payload);
        const QString picture = m_dir.filePath(u"dropped.png"_s);
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(picture, "PNG"));
        QMimeData mime;
        if (payload == 0) {
            mime.setUrls({QUrl::fromLocalFile(picture)});
            mime.setText(QUrl::fromLocalFile(picture).toString());
        } else if (payload == 1) {
            mime.setText(u"book:1"_s);
        } else {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::ReadOnly));
            mime.setData(u"image/png"_s, file.readAll());
            mime.setText(u"book:1"_s);
        }

        std::unique_ptr<QWidget> shown;
        if (window == "a new window"_L1) {
            shown = std::make_unique<QWidget>();
            new QLineEdit(shown.get());
            new QTextEdit(shown.get());
            new QPlainTextEdit(shown.get());
        } else if (window == "add-book sheet"_L1) {
            shown = std::make_unique<AddBookView>(m_harness->state.get());
        } else if (window == "author search"_L1) {
            shown = std::make_unique<AuthorSearchWindow>(m_harness->state.get(), QString());
        } else if (window == "group name"_L1) {
            shown = std::make_unique<ShelfNameDialog>(u"新建书组"_s, std::nullopt, u"书组"_s);
        } else {
            shown = std::make_unique<SettingsView>(m_harness->state.get(), m_harness->defaults.get());
        }
        shown->show();

        QList<QWidget *> targets;
        QHash<QWidget *, std::function<QString()>> contentOf;
        for (QLineEdit *field : shown->findChildren<QLineEdit *>()) {
            targets << field;
            contentOf.insert(field, [field] { return field->text(); });
        }
        for (QTextEdit *field : shown->findChildren<QTextEdit *>()) {
            targets << field->viewport();
            contentOf.insert(field->viewport(), [field] { return field->toPlainText(); });
        }
        for (QPlainTextEdit *field : shown->findChildren<QPlainTextEdit *>()) {
            targets << field->viewport();
            contentOf.insert(field->viewport(), [field] { return field->toPlainText(); });
        }
        int photoButtons = 0;
        QStringList photos;
        for (ContinuityCameraPicker *picker : shown->findChildren<ContinuityCameraPicker *>()) {
            ++photoButtons;
            picker->setOnImage([&photos](const QString &path) { photos << path; });
            targets << picker;
            contentOf.insert(picker, [&photos] { return photos.join(u'\n'); });
        }
        QVERIFY(!contentOf.isEmpty());
        if (window == "add-book sheet"_L1)
            QCOMPARE(photoButtons, 2);

        for (QWidget *target : targets) {
            const QString before = contentOf.value(target)();
            const QPoint at = target->rect().center();
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
            QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QVERIFY2(!enter.isAccepted(), qPrintable(target->metaObject()->className()));
            QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QVERIFY(!move.isAccepted());
            QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            QVERIFY(!drop.isAccepted());
            QCOMPARE(contentOf.value(target)(), before);
        }
        QVERIFY(photos.isEmpty());
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
