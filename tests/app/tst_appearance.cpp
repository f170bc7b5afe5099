/*
 * Checks how the chosen appearance and the desktop's preference together decide the application's
 * palette, and that a toolbar symbol follows a change. The tests share one AppAppearance instance
 * and the global palette, so each sets the state it depends on before it looks. ink() reduces a
 * drawn symbol to one colour that can be compared with the palette.
 */
#include "app/AppAppearance.h"
#include "ui/MacSplitView.h"

#include <QAction>
#include <QHash>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The colour of a symbol's fully covered pixels.
QRgb ink(const QImage &image)
{
    // Smoothed edge pixels are partly transparent and would add blended shades, so only full alpha
    // counts. A picture without such pixels gives 0, which equals no palette colour here, since
    // QColor::rgb() has full alpha.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choices_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light on a dark desktop") << u"light"_s << true << false;
        QTest::newRow("dark on a light desktop") << u"dark"_s << false << true;
        QTest::newRow("system, light") << u"system"_s << false << false;
        QTest::newRow("system, dark") << u"system"_s << true << true;
        // The choice is matched by case: "Dark" is not "dark", so a light desktop leaves it light.
        QTest::newRow("Dark follows the desktop") << u"Dark"_s << false << false;
        QTest::newRow("empty follows the desktop") << QString() << true << true;
    }

    void choices()
    {
        QFETCH(QString, choice);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        // Both inputs are set for each row, because the instance keeps what the row before left in
        // it.
        AppAppearance::instance()->setSystemPrefersDark(systemDark);
        AppAppearance::apply(choice);
        QCOMPARE(AppAppearance::instance()->isDark(), dark);
        const QColor window = QApplication::palette().color(QPalette::Window);
        QCOMPARE(window, dark ? QColor(0x21, 0x21, 0x21) : QColor(0xFE, 0xFF, 0xFF));
        QCOMPARE(QApplication::palette().color(QPalette::WindowText),
                 dark ? QColor(0xF3, 0xF4, 0xF6) : QColor(0x11, 0x18, 0x27));
    }

    // The sidebar toggle's symbol, as a menu or the toolbar draws it, takes the new
    // text colour at once; disabled, it is the disabled text colour, drawn plainly.
    void anAppearanceChangeRecoloursSymbols()
    {
        AppAppearance::apply(u"light"_s);
        MacSplitView split(new QWidget, new QWidget);
        // Taken while light and used again for the disabled picture after the switch to dark, so
        // an icon fetched earlier must follow the change too.
        const QIcon icon = split.toggleSidebarAction()->icon();
        const QImage light = icon.pixmap(18).toImage();
        QCOMPARE(ink(light), QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgb());

        AppAppearance::apply(u"dark"_s);
        const QImage dark = split.toggleSidebarAction()->icon().pixmap(18).toImage();
        QVERIFY(light != dark);
        QCOMPARE(ink(dark), QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgb());
        const QImage disabled = icon.pixmap(18, QIcon::Disabled).toImage();
        QCOMPARE(ink(disabled), QApplication::palette().color(QPalette::Disabled, QPalette::WindowText).rgb());
        // Puts the process-wide appearance back to light.
        AppAppearance::apply(u"light"_s);
    }

    void followingTheDesktopReactsToItsChanges()
    {
        AppAppearance::instance()->setSystemPrefersDark(false);
        AppAppearance::apply(u"system"_s);
        // Starts listening only after the set-up calls, so the count of 1 belongs to the desktop's
        // change alone.
        QSignalSpy changed(AppAppearance::instance(), &AppAppearance::changed);
        AppAppearance::instance()->setSystemPrefersDark(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(AppAppearance::instance()->isDark());

        AppAppearance::apply(u"light"_s); // an explicit choice ignores the desktop
        // The preference is still dark from above. Going through light first makes the next call a
        // real change, not a repeat.
        AppAppearance::instance()->setSystemPrefersDark(false);
        AppAppearance::instance()->setSystemPrefersDark(true);
        QVERIFY(!AppAppearance::instance()->isDark());
    }
};

// Makes the QApplication that the palette and the widgets need.
QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
