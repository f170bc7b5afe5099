#include "app/AppAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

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
        QTest::newRow("Dark follows the desktop") << u"Dark"_s << false << false;
        QTest::newRow("empty follows the desktop") << QString() << true << true;
    }

    void choices()
    {
        QFETCH(QString, choice);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        AppAppearance::instance()->setSystemPrefersDark(systemDark);
        AppAppearance::apply(choice);
        QCOMPARE(AppAppearance::instance()->isDark(), dark);
        const QColor window = QApplication::palette().color(QPalette::Window);
        QCOMPARE(window, dark ? QColor(0x21, 0x21, 0x21) : QColor(0xFE, 0xFF, 0xFF));
        QCOMPARE(QApplication::palette().color(QPalette::WindowText),
                 dark ? QColor(0xF3, 0xF4, 0xF6) : QColor(0x11, 0x18, 0x27));
    }

    void followingTheDesktopReactsToItsChanges()
    {
        AppAppearance::instance()->setSystemPrefersDark(false);
        AppAppearance::apply(u"system"_s);
        QSignalSpy changed(AppAppearance::instance(), &AppAppearance::changed);
        AppAppearance::instance()->setSystemPrefersDark(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(AppAppearance::instance()->isDark());

        AppAppearance::apply(u"light"_s); // an explicit choice ignores the desktop
        AppAppearance::instance()->setSystemPrefersDark(false);
        AppAppearance::instance()->setSystemPrefersDark(true);
        QVERIFY(!AppAppearance::instance()->isDark());
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
