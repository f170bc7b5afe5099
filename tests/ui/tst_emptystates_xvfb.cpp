// The empty states of the pages on a real screen: every description shows whole, in
// lines, at the widths the smallest windows give it, light and dark. With
// CORVANTA_SCREENSHOT_DIR set the pictures are kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "ui/AppTheme.h"
#include "ui/PageStates.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

struct EmptyState {
    const char *name;
    QString symbol;
    QString title;
    QString description;
};

// The pages' empty states that carry a description.
const QList<EmptyState> &emptyStates()
{
    static const QList<EmptyState> states{
        {"authors", u"person.2"_s, u"暂无作家"_s, u"点击工具栏中的“添加作家”开始收藏。"_s},
        {"authors-no-match", u"person.crop.circle.badge.questionmark"_s, u"没有找到作家"_s,
         u"换一个关键词再试试。"_s},
        {"subscriptions", u"bell.badge"_s, u"订阅你关心的作家"_s, u"订阅作家后，在这里查看个人动态和相关活动。"_s},
        {"author-search", u"magnifyingglass"_s, u"输入作家姓名"_s, u"搜索作家并查看作品。"_s},
        {"works", u"books.vertical"_s, u"暂无作品"_s,
         u"暂未找到“加西亚·马尔克斯（Gabriel García Márquez）”的图书作品。"_s},
    };
    return states;
}

// The detail pane of the smallest main window (920 less the 210 of the sidebar and
// its line), the smallest author search window, and a narrow pane.
const QList<QSize> kPanes{{709, 560}, {820, 500}, {300, 420}};

} // namespace

class TestEmptyStates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QApplication::setPalette(AppTheme::palette(false)); }

    void descriptionsShowWhole_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QSize>("pane");
        QTest::addColumn<bool>("dark");
        for (int i = 0; i < emptyStates().size(); ++i) {
            for (const QSize &pane : kPanes) {
                QTest::addRow("%s, %d wide", emptyStates().at(i).name, pane.width()) << i << pane << false;
            }
            QTest::addRow("%s, dark", emptyStates().at(i).name) << i << kPanes.first() << true;
        }
    }

    void descriptionsShowWhole()
    {
        QFETCH(int, state);
        QFETCH(QSize, pane);
        QFETCH(bool, dark);
        QApplication::setPalette(AppTheme::palette(dark));
        const EmptyState &empty = emptyStates().at(state);

        QWidget window;
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new ContentUnavailable(empty.symbol, empty.title, empty.description, &window);
        layout->addWidget(panel);
        window.resize(pane);
        window.move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), pane);

        auto *label = panel->findChild<QLabel *>(u"contentUnavailableDescription"_s);
        QVERIFY(label);
        QCOMPARE(label->text(), empty.description);
        QVERIFY(label->isVisible());
        // The label is as high as its text needs at the width it has, and lies whole
        // inside the panel: no line of the description is cut off.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(u"%1 high, needs %2 at %3"_s.arg(label->height())
                                .arg(label->heightForWidth(label->width()))
                                .arg(label->width())));
        const QRect inPanel(label->mapTo(panel, QPoint(0, 0)), label->size());
        QVERIFY(panel->rect().contains(inPanel));
        // It uses the room it has (up to 420), centred.
        const QMargins margins = panel->layout()->contentsMargins();
        const int room = std::min(420, panel->width() - margins.left() - margins.right());
        QVERIFY2(label->width() >= room - 3 && label->width() <= room, qPrintable(QString::number(label->width())));
        QVERIFY(std::abs(inPanel.center().x() - panel->rect().center().x()) <= 2);

        if (pane == kPanes.first()) {
            QTest::qWait(100);
            const QString name = u"empty-%1%2.png"_s.arg(QString::fromLatin1(empty.name), dark ? u"-dark"_s : QString());
            QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), name));
        }
    }
};

QTEST_MAIN(TestEmptyStates)
#include "tst_emptystates_xvfb.moc"
