/*
 * Exercises the settings form against real defaults, the application-wide appearance and the
 * shared network disk cache. A test usually prepares one of these, builds the view, works a picker
 * or button, and then compares the widgets with what was stored or cleared. The appearance and the
 * cache outlive a single test, so both are reset after each one. Order matters in the cache test:
 * the response must be stored before the view is built, because the form keeps the size it read
 * first. Confirmations are reached through the view's accessors while they are open and answered
 * by button label.
 */
#include "ShellFixture.h"
#include "FileSizeLimit.h"

#include "app/AppAppearance.h"
#include "app/SettingsView.h"
#include "core/Network.h"
#include "reading/DistributionChart.h"
#include "reading/RankingList.h"
#include "reading/StatisticsView.h"
#include "ui/AppTheme.h"

#include <QComboBox>
#include <QLabel>
#include <QNetworkDiskCache>
#include <QPushButton>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

// Puts one response of `bytes` bytes into the shared disk cache.
void cacheResponse(const QString &address, int bytes)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl(address));
    // QNetworkDiskCache::prepare() returns null for metadata that is not marked for saving to
    // disk.
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    QIODevice *device = Network::diskCache()->prepare(meta);
    // A failure here returns from this helper only; the calling test is marked as failed but runs
    // on.
    QVERIFY(device);
    device->write(QByteArray(bytes, 'x'));
    // The entry exists only once insert() has taken the device back; from then on the cache owns
    // it and it must not be used here.
    Network::diskCache()->insert(device);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the cache is first touched, so that a path taken from QStandardPaths is
        // already the test one. The clearing below removes what an earlier run may have left,
        // which would distort the sizes.
        QStandardPaths::setTestModeEnabled(true);
        Network::diskCache()->clear();
    }

    void cleanup()
    {
        // Runs after every data row as well, so a row that ends in dark does not colour the next
        // one.
        AppAppearance::apply(u"light"_s);
        Network::diskCache()->clear();
    }

    void emptyDefaultsShowTheDefaults()
    {
        auto h = harness();
        // Removed explicitly, so that the test does not depend on what the harness may have
        // stored.
        h->defaults->remove(u"appearance"_s);
        SettingsView view(h->state.get(), h->defaults.get());
        QCOMPARE(view.appearancePicker()->currentText(), u"跟随系统"_s);
        QCOMPARE(view.statisticsPicker()->currentText(), u"图表"_s);
        // Building the form only reads: showing a default must not turn it into a stored choice.
        QVERIFY(!h->defaults->contains(u"appearance"_s));
        QVERIFY(!h->defaults->contains(u"statisticsDisplayMode"_s));
    }

    void aStoredValueOutsideTheOptionsMarksNone()
    {
        auto h = harness();
        // It differs from the valid "dark" only in its capital letter, so the match has to be
        // exact.
        h->defaults->setValue(u"appearance"_s, u"Dark"_s);
        h->defaults->setValue(u"statisticsDisplayMode"_s, u"pie"_s);
        SettingsView view(h->state.get(), h->defaults.get());
        QCOMPARE(view.appearancePicker()->currentIndex(), -1);
        QCOMPARE(view.statisticsPicker()->currentIndex(), -1);
        // The unknown value is left as it was, not replaced by a default.
        QCOMPARE(h->defaults->value(u"appearance"_s).toString(), u"Dark"_s);
    }

    void choosingAnAppearanceStoresItAndAppliesItAtOnce_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << u"暗色"_s << u"dark"_s << true;
        QTest::newRow("light") << u"亮色"_s << u"light"_s << false;
        QTest::newRow("system") << u"跟随系统"_s << u"system"_s << false;
    }

    void choosingAnAppearanceStoresItAndAppliesItAtOnce()
    {
        QFETCH(QString, label);
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        auto h = harness();
        // Starts from a value other than the one to be chosen: "light" for the dark row, "dark"
        // for the two others. Choosing the current entry again would change no index, and the
        // combo box would emit nothing.
        h->defaults->setValue(u"appearance"_s, stored == u"dark" ? u"light"_s : u"dark"_s);
        // Fixes the system's preference, so that the "system" row resolves to light on any
        // machine.
        AppAppearance::instance()->setSystemPrefersDark(false);
        AppAppearance::apply(h->defaults->value(u"appearance"_s).toString());
        SettingsView view(h->state.get(), h->defaults.get());
        // setCurrentIndex() emits currentIndexChanged() but not activated(), so the view has to
        // react to the former for this to work.
        view.appearancePicker()->setCurrentIndex(view.appearancePicker()->findText(label));
        QCOMPARE(h->defaults->value(u"appearance"_s).toString(), stored);
        QCOMPARE(AppAppearance::instance()->choice(), stored);
        QCOMPARE(AppAppearance::instance()->isDark(), dark);
        // Two places are compared because they can drift apart: the application palette, which
        // standard widgets draw with, and the theme's own colour function.
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 dark ? QColor(0x21, 0x21, 0x21) : QColor(0xFE, 0xFF, 0xFF));
        QCOMPARE(AppTheme::text(), dark ? QColor(0xF3, 0xF4, 0xF6) : QColor(0x11, 0x18, 0x27));
    }

    void choosingTheStatisticsModeOnlyStoresIt()
    {
        auto h = harness();
        AppAppearance::apply(u"light"_s);
        SettingsView view(h->state.get(), h->defaults.get());
        view.statisticsPicker()->setCurrentIndex(view.statisticsPicker()->findText(u"文字排行"_s));
        QCOMPARE(h->defaults->value(u"statisticsDisplayMode"_s).toString(), u"text"_s);
        QCOMPARE(AppAppearance::instance()->choice(), u"light"_s);
        // The key may be missing or hold "light"; either way the statistics picker has not written
        // an appearance.
        QVERIFY(!h->defaults->contains(u"appearance"_s) || h->defaults->value(u"appearance"_s) == u"light"_s);
    }

    void aChoiceTheDiskRefusesIsShown_data()
    {
        QTest::addColumn<bool>("appearance");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("appearance") << true << u"暗色"_s << u"appearance"_s << u"dark"_s;
        QTest::newRow("statistics") << false << u"文字排行"_s << u"statisticsDisplayMode"_s << u"text"_s;
    }

    // On a full disk a choice holds for this run, and the reader is told it is not kept.
    void aChoiceTheDiskRefusesIsShown()
    {
        QFETCH(bool, appearance);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        auto h = harness();
        AppAppearance::apply(u"light"_s);
        // Saved once while writing still works, so there is a file whose bytes can be compared
        // after the refused write.
        QVERIFY(SettingsFile::save(*h->defaults));
        const QByteArray saved = h->defaultsFile();
        SettingsView view(h->state.get(), h->defaults.get());
        QComboBox *picker = appearance ? view.appearancePicker() : view.statisticsPicker();
        {
            // The limit lasts for this block only, so it is lifted again before the checks.
            const FileSizeLimit full{16}; // not even the lock file is made
            picker->setCurrentIndex(picker->findText(label));
        }
        QCOMPARE(h->bannerText(), SettingsView::notSavedText());
        // The file keeps its old bytes while the value in memory is the new one: the choice works
        // now but would be gone after a restart.
        QCOMPARE(h->defaultsFile(), saved);
        QCOMPARE(h->defaults->value(key).toString(), stored);
        if (appearance)
            QCOMPARE(AppAppearance::instance()->choice(), stored);
    }

    // The settings window and the statistics page are open together: the page
    // follows the choice at once (QSettings itself has no change signal).
    void anOpenStatisticsPageFollowsTheChoice()
    {
        auto h = harness(reader());
        StatisticsView page(h->state.get(), h->defaults.get());
        page.show();
        QTRY_VERIFY(!h->state->isLoadingBooks()); // the page's load of the empty list
        QVERIFY(page.chart()->isVisible());
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        view.statisticsPicker()->setCurrentIndex(view.statisticsPicker()->findText(u"文字排行"_s));
        // Checked without waiting, so the page must have switched by the time the picker's call
        // returns. Going back to the chart below shows that it follows in both directions.
        QVERIFY(page.rankingList()->isVisible());
        QVERIFY(!page.chart()->isVisible());
        view.statisticsPicker()->setCurrentIndex(view.statisticsPicker()->findText(u"图表"_s));
        QVERIFY(page.chart()->isVisible());
    }

    void theAccountRowShowsTheProviderID()
    {
        // The two ids differ on purpose, so showing the backend record's id instead of the
        // provider's would fail. The empty name brings up the fallback "用户".
        AuthUser user = reader(u"douban-88"_s, QString());
        user.id = u"backend-record-1"_s;
        auto h = harness(user);
        SettingsView view(h->state.get(), h->defaults.get());
        QWidget *row = view.accountRow();
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(u"accountName"_s)->text(), u"用户"_s);
        QCOMPARE(row->findChild<QLabel *>(u"accountID"_s)->text(), u"用户 ID：douban-88"_s);
        QCOMPARE(row->findChild<QLabel *>(u"accountID"_s)->textFormat(), Qt::PlainText);
    }

    void aBlankNameIsShownUnchanged()
    {
        // Two spaces are not an empty name: they get no fallback and are not trimmed.
        auto h = harness(reader(u"9"_s, u"  "_s));
        SettingsView view(h->state.get(), h->defaults.get());
        QCOMPARE(view.accountRow()->findChild<QLabel *>(u"accountName"_s)->text(), u"  "_s);
    }

    void signingOutAsksFirst()
    {
        auto h = harness(reader());
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        view.logoutButton()->click();
        // click() returns while the question is still open, so the box must not block in a loop of
        // its own; otherwise the test could not reach it.
        QMessageBox *box = view.logoutConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), u"退出登录？"_s);
        QVERIFY(choose(box, u"取消"_s));
        QVERIFY(h->state->authUser());
        // The accessor is null again once the question is answered, and the next click has to
        // bring up a new box.
        QVERIFY(!view.logoutConfirmation());

        view.logoutButton()->click();
        QVERIFY(choose(view.logoutConfirmation(), u"退出"_s));
        QVERIFY(!h->state->authUser());
        // The form stays (the Settings window) and shows no account row.
        QVERIFY(!view.accountRow());
    }

    void signedOutTheAccountSectionSaysSoAndOffersNoSignOut()
    {
        auto h = harness(reader());
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        QVERIFY(view.accountRow());
        QVERIFY(!view.signedOutLine()->isVisible());
        QVERIFY(view.logoutButton()->isVisible());

        h->state->logout();
        // The open form follows the state's sign-out without being rebuilt. The account row is
        // gone altogether, while the sign-out button still exists and is only hidden.
        QVERIFY(!view.accountRow());
        QVERIFY(view.signedOutLine()->isVisible());
        QCOMPARE(view.signedOutLine()->textFormat(), Qt::PlainText);
        QVERIFY(view.signedOutLine()->text().startsWith(u"尚未登录"_s));
        QVERIFY(!view.logoutSection()->isVisible());
        QVERIFY(!view.logoutButton()->isVisible());

        // A form made while signed out starts that way.
        SettingsView fresh(h->state.get(), h->defaults.get());
        fresh.show();
        QVERIFY(fresh.signedOutLine()->isVisible());
        QVERIFY(!fresh.logoutButton()->isVisible());
    }

    void theCacheSizeIsReadOnceAndClearedOnConfirmation()
    {
        cacheResponse(u"https://img.test/a.jpg"_s, 40'000);
        const qint64 filled = Network::diskCache()->cacheSize();
        // A lower bound, as the cache file also holds the response's metadata; the exact size is
        // taken from the cache for the comparisons below.
        QVERIFY(filled >= 40'000);
        auto h = harness();
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        QCOMPARE(view.cacheSize(), filled);
        QCOMPARE(view.cacheSizeLabel()->text(), SettingsView::formatByteCount(filled));

        // Not refreshed while the form stays open.
        cacheResponse(u"https://img.test/b.jpg"_s, 30'000);
        QCOMPARE(view.cacheSize(), filled);

        // "取消" leaves everything.
        view.clearCacheButton()->click();
        QMessageBox *box = view.clearCacheConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), u"清理图片缓存？"_s);
        QCOMPARE(box->informativeText(), u"这只会删除已缓存的封面和网络图片，不会影响书籍数据。"_s);
        QVERIFY(choose(box, u"取消"_s));
        QCOMPARE(view.cacheSize(), filled);
        // The cache now holds both responses while the form still shows the size of the first, so
        // cancelling has neither deleted anything nor refreshed the number.
        QVERIFY(Network::diskCache()->cacheSize() > filled);

        view.clearCacheButton()->click();
        QVERIFY(choose(view.clearCacheConfirmation(), u"清理"_s));
        QCOMPARE(Network::diskCache()->cacheSize(), 0);
        // Clearing is the one step here that updates the displayed size.
        QCOMPARE(view.cacheSize(), 0);
        QCOMPARE(view.cacheSizeLabel()->text(), SettingsView::formatByteCount(0));
        QVERIFY(!Network::diskCache()->metaData(QUrl(u"https://img.test/a.jpg"_s)).isValid());
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The units are decimal, with 1000 bytes to the kilobyte, and zero is written in KB, not
        // in bytes.
        QTest::newRow("zero") << qint64(0) << u"0 KB"_s;
        QTest::newRow("bytes") << qint64(999) << u"999 字节"_s;
        // Kilobytes are rounded to whole numbers: 345.6 becomes 346.
        QTest::newRow("kilobytes") << qint64(345'600) << u"346 KB"_s;
        // Megabytes keep one decimal, so 1.234567 becomes 1.2, and the next row shows that a zero
        // decimal is dropped: "5 MB", not "5.0 MB".
        QTest::newRow("megabytes") << qint64(1'234'567) << u"1.2 MB"_s;
        QTest::newRow("whole megabytes") << qint64(5'000'000) << u"5 MB"_s;
        // Gigabytes keep two decimals, and the half is rounded up: 2.345 becomes 2.35.
        QTest::newRow("gigabytes") << qint64(2'345'000'000) << u"2.35 GB"_s;
    }

    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SettingsView::formatByteCount(bytes), text);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
