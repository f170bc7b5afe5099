// The Exa access key in the real keyring (the test command starts gnome-keyring), and
// the state behind its settings row.
#include "TestSupport.h"
#include "core/AppError.h"
#include "subscriptions/ExaKeySettings.h"
#include "subscriptions/ExaKeyStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// A store of its own, so that the test never meets the application's item.
std::shared_ptr<ExaKeyStore> testStore()
{
    // failedWriteIsReportedAndTheOldKeyStays() builds its store from the same two names. They have
    // to agree, or that store would not see the key saved here.
    return std::make_shared<ExaKeyStore>(u"com.brenco.corvanta.exa.test"_s, u"answer-api-key"_s);
}

// Reaches the real keyring for reading and removing; every write fails.
class RefusingStore : public ExaKeyStore {
public:
    using ExaKeyStore::ExaKeyStore;
    // The co_await makes this a coroutine, so the error reaches whoever awaits the task and is not
    // thrown at the call itself.
    QCoro::Task<> save(QString) const override
    {
        co_await read(); // reaches the keyring as a write would, then fails
        throw AppError(saveFailedText());
    }
};

// Runs the event loop until the job has ended, for at most ten seconds. It returns false when the
// time is up, so callers wrap it in QVERIFY.
bool waitIdle(const ExaKeySettings &settings)
{
    return QTest::qWaitFor([&] { return !settings.isBusy(); }, 10'000);
}

} // namespace

class TestExaKeyStore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a key left by a failed
    // test cannot reach the next one. It relies on removing an absent item being no failure.
    void init() { await(testStore()->remove()); }
    void cleanupTestCase() { await(testStore()->remove()); }

    void acceptedKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");   // null: refused
        QTest::addColumn<QString>("refusal");
        const QString control = u"Exa API Key 不能包含换行或控制字符。"_s;
        QTest::newRow("plain") << u"exa-123"_s << u"exa-123"_s << QString();
        QTest::newRow("blanks around") << u"  exa-123 \u3000"_s << u"exa-123"_s << QString();
        QTest::newRow("empty") << QString() << QString() << u"请输入 Exa API Key。"_s;
        QTest::newRow("blanks only") << u"   "_s << QString() << u"请输入 Exa API Key。"_s;
        // The break is refused even at the end, where trimming would have dropped it. So the text
        // is checked as typed, before the blanks are taken off.
        QTest::newRow("line break at the end") << u"exa-123\n"_s << QString() << control;
        QTest::newRow("two lines") << u"exa-123\nexa-456"_s << QString() << control;
        QTest::newRow("carriage return") << u"exa\r123"_s << QString() << control;
        QTest::newRow("tab") << u"exa\t123"_s << QString() << control;
        QTest::newRow("escape") << u"exa\u001b[0m"_s << QString() << control;
        // Unicode counts this character as a separator and not as a control character, yet it is
        // refused with the same text.
        QTest::newRow("paragraph separator") << u"exa\u2029"_s << QString() << control;
    }

    void acceptedKey()
    {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, refusal);
        try {
            QCOMPARE(ExaKeyStore::acceptedKey(typed), key);
            // A null and an empty QString compare equal, so the comparison above would let an
            // empty result pass in a row that expects a refusal. This check does not.
            QVERIFY(!key.isNull());
        } catch (const AppError &error) {
            QVERIFY(key.isNull());
            QCOMPARE(error.message(), refusal);
        }
    }

    // An absent item reads as an empty optional, not as an error, and a second save replaces the
    // first key. The check on the default store holds only in a keyring where the application has
    // saved no key.
    void saveReadRemove()
    {
        const auto store = testStore();
        QCOMPARE(await(store->read()), std::nullopt);
        await(store->save(u"exa-first"_s));
        QCOMPARE(await(store->read()), std::optional(u"exa-first"_s));
        await(store->save(u"exa-second"_s));
        QCOMPARE(await(store->read()), std::optional(u"exa-second"_s));
        // The application's item is another one.
        QCOMPARE(await(ExaKeyStore().read()), std::nullopt);
        await(store->remove());
        QCOMPARE(await(store->read()), std::nullopt);
        // Nothing to remove is no failure.
        await(store->remove());
    }

    void settingsSaveAndRemove()
    {
        const auto store = testStore();
        ExaKeySettings settings(store);
        // The spy has to be connected before the save, since it counts only signals sent after its
        // creation.
        QSignalSpy saved(&settings, &ExaKeySettings::saved);
        settings.refresh();
        // The busy state is set within the call itself. If it came later, waitIdle() could return
        // before the job had begun.
        QVERIFY(settings.isBusy());
        QVERIFY(waitIdle(settings));
        QCOMPARE(settings.status(), ExaKeySettings::Status::NotStored);

        // True means that the key was accepted and the job started, not that it was written. The
        // blanks around it are gone when it is read back below.
        QVERIFY(settings.save(u" exa-typed "_s));
        QVERIFY(waitIdle(settings));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(settings.status(), ExaKeySettings::Status::Stored);
        QVERIFY(settings.errorText().isEmpty());
        QCOMPARE(await(store->read()), std::optional(u"exa-typed"_s));

        // A refused key changes nothing stored.
        QVERIFY(!settings.save(u"exa\nother"_s));
        // A refusal is settled within the call: no job starts, and the error text is there without
        // waiting.
        QVERIFY(!settings.isBusy());
        QCOMPARE(settings.errorText(), u"Exa API Key 不能包含换行或控制字符。"_s);
        QCOMPARE(settings.status(), ExaKeySettings::Status::Stored);
        QCOMPARE(await(store->read()), std::optional(u"exa-typed"_s));

        settings.remove();
        QVERIFY(waitIdle(settings));
        QCOMPARE(settings.status(), ExaKeySettings::Status::NotStored);
        // The error text of the refused key above is cleared by the next action that succeeds.
        QVERIFY(settings.errorText().isEmpty());
        QCOMPARE(await(store->read()), std::nullopt);
    }

    void failedWriteIsReportedAndTheOldKeyStays()
    {
        await(testStore()->save(u"exa-old"_s));
        const auto refusing = std::make_shared<RefusingStore>(u"com.brenco.corvanta.exa.test"_s, u"answer-api-key"_s);
        ExaKeySettings settings(refusing);
        QSignalSpy saved(&settings, &ExaKeySettings::saved);
        settings.refresh();
        QVERIFY(waitIdle(settings));
        // Reading is inherited unchanged, so the settings find the key that the ordinary store has
        // saved.
        QCOMPARE(settings.status(), ExaKeySettings::Status::Stored);
        // The key itself is acceptable, so this returns true. The failed write shows up only when
        // the job ends, through errorText().
        QVERIFY(settings.save(u"exa-new"_s));
        QVERIFY(waitIdle(settings));
        QCOMPARE(settings.errorText(), u"无法访问系统钥匙串，Exa API Key 未保存。"_s);
        QCOMPARE(settings.status(), ExaKeySettings::Status::Stored);
        // The signal stands for a finished write, so a failed one must not send it.
        QCOMPARE(saved.count(), 0);
        QCOMPARE(await(testStore()->read()), std::optional(u"exa-old"_s));
    }

    void oneActionAtATime()
    {
        ExaKeySettings settings(testStore());
        settings.refresh();
        QVERIFY(settings.isBusy());
        QVERIFY(!settings.save(u"exa-1"_s));
        QVERIFY(waitIdle(settings));
        // The empty item shows that the save made during the refresh was dropped, not queued and
        // run afterwards.
        QCOMPARE(await(testStore()->read()), std::nullopt);
    }

    // The row may close while the keychain works: the job still ends, nothing is touched.
    void settingsGoneWhileTheJobRuns()
    {
        auto *settings = new ExaKeySettings(testStore());
        settings->save(u"exa-late"_s);
        // The test keeps no store of its own here, so the running job can finish only if it does
        // not depend on the deleted object for it.
        delete settings;
        // No settings object is left to ask for isBusy(), so the keyring itself is read through a
        // new store until the key turns up.
        QVERIFY(QTest::qWaitFor([] { return await(testStore()->read()) == std::optional(u"exa-late"_s); }, 10'000));
    }
};

QTEST_GUILESS_MAIN(TestExaKeyStore)
#include "tst_exakeystore.moc"
