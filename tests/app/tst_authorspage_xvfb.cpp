// The authors destination and an author's works page in the main window, read from
// the real screen under Xvfb, light and dark: collected authors with avatars from the
// fake backend (one without, on its initial tile), and a personage with two pages of
// works whose covers come from a fake Douban image host. With
// CORVANTA_SCREENSHOT_DIR set the pictures are kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "../ui/ImageFixtures.h"
#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/NavigationStack.h"
#include "app/RootView.h"
#include "authors/AuthorCard.h"
#include "authors/AuthorWorkCard.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorWorksView.h"
#include "authors/AuthorsView.h"
#include "ui/AppTheme.h"
#include "ui/LazyCardGrid.h"

#include <QCursor>
#include <QScreen>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;
using Destination = AppState::Destination;

namespace {

const QList<QColor> kAvatarColours{QColor(196, 120, 84), QColor(92, 132, 176), QColor(120, 160, 96),
                                   QColor(168, 104, 150), QColor(210, 170, 80)};

} // namespace

class TestAuthorsPageScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    void cleanup()
    {
        AppAppearance::apply(u"light"_s);
        QTest::qWait(50);
    }

    void authorsAndWorksOnScreen_data() { appearanceRows(); }

    void authorsAndWorksOnScreen()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, suffix);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        const QString user = reader().providerUserId;

        // Avatars from the backend's host, covers from a Douban image host.
        for (int i = 0; i < kAvatarColours.size(); ++i)
            h->backend.server().route("GET", u"/avatars/%1.png"_s.arg(i),
                                      FakeResponse::bytes(ImageFixtures::png(160, 160, kAvatarColours[i]), "image/png"));
        FakeHttpServer images;
        QVERIFY(images.listen());
        const QList<QColor> covers{QColor(64, 96, 140), QColor(150, 70, 60), QColor(70, 120, 90), QColor(200, 160, 70)};
        for (int i = 0; i < covers.size(); ++i)
            images.route("GET", u"/view/subject/%1.jpg"_s.arg(i),
                         FakeResponse::bytes(ImageFixtures::png(270, 400, covers[i]), "image/png"));
        const QStringList names{u"刘慈欣"_s, u"余华"_s, u"村上春树"_s, u"Jorge Luis Borges"_s, u"汪曾祺"_s,
                                u"阿城"_s,   u"张爱玲"_s};
        for (int i = 0; i < names.size(); ++i) {
            FakeBackend::Author author;
            author.externalId = QString::number(27000001 + i);
            author.name = names[i];
            if (i != 5) // one without a picture: its initial on the tile
                author.avatarUrl = h->backend.server().url(u"/avatars/%1.png"_s.arg(i % kAvatarColours.size())).toString();
            if (i % 3 != 2)
                author.worksCount = 12 + i * 7;
            h->backend.addCollectedAuthor(user, author);
        }
        h->douban->current = DoubanSessionState::connected();
        h->douban->worksAuthor.name = u"刘慈欣"_s;
        h->douban->worksAuthor.url = u"https://www.douban.com/personage/27000001/"_s;
        h->douban->worksAuthor.cover = h->backend.server().url(u"/avatars/0.png"_s).toString();
        h->douban->worksAuthor.intro =
            u"<p>中国科幻作家，&nbsp;代表作有《三体》三部曲、《球状闪电》、《超新星纪元》等。</p><style>p{}</style>"_s;
        QList<std::optional<AuthorWork>> records;
        const QStringList titles{u"三体"_s, u"球状闪电"_s, u"超新星纪元"_s, u"流浪地球"_s, u"三体Ⅱ·黑暗森林"_s,
                                 u"三体Ⅲ·死神永生"_s, u"乡村教师"_s, u"赡养人类"_s};
        for (int i = 0; i < 32; ++i) {
            AuthorWork work;
            work.subjectId = QString::number(2567698 + i);
            work.title = titles[i % titles.size()] + (i >= titles.size() ? u"（第%1版）"_s.arg(i / titles.size() + 1) : QString());
            work.author = u"刘慈欣"_s;
            work.published = u"20%1-%2"_s.arg(8 + i % 10, 2, 10, QLatin1Char('0')).arg(1 + i % 12);
            work.publisher = i % 3 ? u"重庆出版社"_s : u"四川科学技术出版社"_s;
            if (i % 5 != 3)
                work.rating = 7.5 + (i % 20) / 10.0;
            if (i % 7 != 6)
                work.cover = images.url(u"/view/subject/%1.jpg"_s.arg(i % covers.size())).toString();
            records.append(work);
        }
        h->douban->setWorks(records);

        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        ContentView window(h->state.get(), h->defaults.get());
        window.setGeometry(0, 0, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.chooseRow(Destination::Authors);
        auto *page = qobject_cast<AuthorsView *>(window.currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->grid()->model()->rowCount(), names.size());
        QTRY_COMPARE(page->currentContent(), static_cast<QWidget *>(page->grid()));
        QTest::qWait(600); // the avatars
        const QImage authors = screen();
        saveShot(authors.copy(QRect(window.mapToGlobal(QPoint(0, 0)), window.size())), u"authors%1.png"_s.arg(suffix));

        // The first card's portrait shows its avatar on the screen; the sixth its tile.
        LazyCardGrid *grid = page->grid();
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        const QRect portrait = AuthorCard::portraitRect(QRectF(first)).toAlignedRect().adjusted(4, 4, -4, -4);
        const int avatar = pixelsNear(authors.copy(globalRect(grid->viewport(), portrait)), kAvatarColours[0]);
        QVERIFY2(avatar > portrait.width() * portrait.height() / 2, qPrintable(u"%1 avatar pixels"_s.arg(avatar)));

        // The works page over it, with the back button in the toolbar.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        NavigationStack *stack = window.navigationStack();
        QCOMPARE(stack->depth(), 2);
        auto *works = qobject_cast<AuthorWorksScreen *>(stack->currentWidget());
        QVERIFY(works);
        QTRY_COMPARE(works->currentContent(), works->contentView());
        QCOMPARE(works->grid()->model()->rowCount(), 20);
        QTest::qWait(700); // the covers
        const QImage shown = screen();
        saveShot(shown.copy(QRect(window.mapToGlobal(QPoint(0, 0)), window.size())),
                 u"author-works%1.png"_s.arg(suffix));
        const QRect card = works->grid()->visualRect(works->grid()->model()->index(0, 0));
        const QRect cover = AuthorWorkCard::coverRect(QRectF(card)).toAlignedRect().adjusted(6, 20, -6, -20);
        const int coverPixels = pixelsNear(shown.copy(globalRect(works->grid()->viewport(), cover)), covers[0]);
        QVERIFY2(coverPixels > cover.width() * cover.height() / 2, qPrintable(u"%1 cover pixels"_s.arg(coverPixels)));
        QCOMPARE(works->header()->nameText(), u"刘慈欣"_s);
        QCOMPARE(works->header()->countText(), u"共 32 部图书作品"_s);
    }
};

QTEST_MAIN(TestAuthorsPageScreen)
#include "tst_authorspage_xvfb.moc"
