// The settings row of the Exa access key: the key goes to the real keyring (the test
// command starts gnome-keyring) and nowhere else, and the row shows only whether one
// is stored.
#include "ShellFixture.h"

#include "app/SettingsView.h"
#include "core/AppError.h"
#include "subscriptions/ExaKeyStore.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// It has no blanks at its ends, because the first test types it with blanks around and expects
// exactly this value back from the store. The searches through files and log look for it whole.
const QString kKey = u"exa-7f3c2d1e-test-key-0042"_s;

// Lives outside the test class because a Qt message handler is a plain function with no place for
// a context pointer.
QStringList capturedLog;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

// Reads the keyring like the row's own store, and fails every write.
class RefusingStore : public ExaKeyStore {
public:
    // The real read puts a keyring job before the throw, so the failure reaches the awaiting
    // caller late, as a real one would. The key is not even named here, so nothing is written.
    QCoro::Task<> save(QString) const override
    {
        co_await read();
        throw AppError(saveFailedText());
    }
};

// Finds the row's widgets by object name. A name that is not found gives a null pointer, which the
// first test checks for. The view owns the widgets, so a Row must not be used after its view.
struct Row {
    explicit Row(SettingsView &view)
        : field(view.findChild<QLineEdit *>(u"exaKeyField"_s))
        , save(view.findChild<QPushButton *>(u"exaKeySave"_s))
        , remove(view.findChild<QPushButton *>(u"exaKeyRemove"_s))
        , status(view.findChild<QLabel *>(u"exaKeyStatus"_s))
        , error(view.findChild<QLabel *>(u"exaKeyError"_s))
    {
    }
    QLineEdit *field;
    QPushButton *save;
    QPushButton *remove;
    QLabel *status;
    QLabel *error;
};

// Runs the event loop until the text matches, and gives false after 10 seconds. It returns at once
// if the text is already there, so it cannot show the end of a job that leaves the status
// unchanged.
bool settled(const Row &row, const QString &status)
{
    // The status line changes when a keychain job has finished.
    return QTest::qWaitFor([&] { return row.status->text() == status; }, 10'000);
}

// Every file below `folder` that holds `text`.
QStringList filesHolding(const QString &folder, const QString &text)
{
    // Compares raw UTF-8 bytes, so binary files are searched too. A file that cannot be opened is
    // passed over, and a folder that does not exist gives an empty list.
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found.append(file.fileName());
    }
    return found;
}

} // namespace

// Each test works the row of a real SettingsView and then asks a separate ExaKeyStore, so what the
// row says is checked against what the keyring holds.
class TestExaKeyRow : public QObject {
    Q_OBJECT

private slots:
    // The keyring outlives a test and even the process: a key left behind would make the next form
    // start at "已保存" instead of "未设置".
    void init()
    {
        await(ExaKeyStore().remove());
        capturedLog.clear();
    }

    // init() runs only before a test, so the key of the last one needs its own removal.
    void cleanupTestCase() { await(ExaKeyStore().remove()); }

    void savedKeyLivesOnlyInTheKeychain()
    {
        auto h = harness(reader());
        // Installed before the view is built, so messages from its construction are caught as
        // well.
        QtMessageHandler previous = qInstallMessageHandler(capture);
        SettingsView view(h->state.get(), h->defaults.get());
        view.resize(SettingsView::kWindowWidth, 900);
        view.show();
        Row row(view);
        QVERIFY(row.field && row.save && row.remove && row.status && row.error);
        // The lookup of the stored key ends some time after construction; the buttons are checked
        // only once its result shows.
        QVERIFY(settled(row, u"未设置"_s));
        QCOMPARE(row.field->echoMode(), QLineEdit::Password);
        QVERIFY(!row.save->isEnabled());
        QVERIFY(!row.remove->isEnabled());

        // Pasted with blanks around: the trimmed key is stored.
        QTest::keyClicks(row.field, u"  "_s + kKey + u" "_s);
        QVERIFY(row.save->isEnabled());
        click(row.save);
        QVERIFY(settled(row, u"已保存"_s));
        QVERIFY(row.field->text().isEmpty());
        QVERIFY(row.error->isHidden());
        QVERIFY(row.remove->isEnabled());
        QCOMPARE(await(ExaKeyStore().read()), std::optional(kKey));
        saveScreenshot(view, u"settings-exa-key.png"_s);

        // A fresh form finds it stored, and shows nothing of it.
        SettingsView again(h->state.get(), h->defaults.get());
        // This form is never shown: the lookup must start without the view becoming visible.
        Row second(again);
        QVERIFY(settled(second, u"已保存"_s));
        QVERIFY(second.field->text().isEmpty());
        for (const QLabel *label : again.findChildren<QLabel *>())
            QVERIFY(!label->text().contains(kKey));

        qInstallMessageHandler(previous);
        // Writes out values still held in memory, which the raw read of the file would otherwise
        // miss.
        h->defaults->sync();
        QFile settings(h->defaults->fileName());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains(kKey.toUtf8()));
        // The generic locations are the user's shared roots, so a folder of any name below them is
        // searched.
        for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                                    QStandardPaths::GenericCacheLocation}) {
            const QString folder = QStandardPaths::writableLocation(location);
            const QStringList holding = filesHolding(folder, kKey);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u", "_s)));
        }
        for (const QString &line : std::as_const(capturedLog))
            QVERIFY2(!line.contains(kKey), "the key reached the log");
    }

    void keyWithALineBreakIsRefusedAndTheStoredOneStays()
    {
        await(ExaKeyStore().save(kKey));
        auto h = harness(reader());
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        Row row(view);
        QVERIFY(settled(row, u"已保存"_s));
        // Set directly, since Return typed into the field would start a save instead of adding a
        // line break.
        row.field->setText(u"exa-new-line\nexa-second-line"_s);
        click(row.save);
        // Compared without waiting, so the refusal must come during the click itself, before any
        // keyring job.
        QCOMPARE(row.error->text(), u"Exa API Key 不能包含换行或控制字符。"_s);
        QVERIFY(row.error->isVisible());
        QCOMPARE(row.error->textFormat(), Qt::PlainText);
        QCOMPARE(row.status->text(), u"已保存"_s);
        QCOMPARE(await(ExaKeyStore().read()), std::optional(kKey));
    }

    void failedKeychainWriteIsReported()
    {
        auto h = harness(reader());
        SettingsView view(h->state.get(), h->defaults.get(), nullptr, std::make_shared<RefusingStore>());
        view.show();
        Row row(view);
        QVERIFY(settled(row, u"未设置"_s));
        row.field->setText(kKey);
        QTest::keyClick(row.field, Qt::Key_Return);
        // The status reads "未设置" before and after the failure, so settled() would return at once;
        // the error's appearance marks the end here.
        QVERIFY(QTest::qWaitFor([&] { return row.error->isVisible(); }, 10'000));
        QCOMPARE(row.error->text(), u"无法访问系统钥匙串，Exa API Key 未保存。"_s);
        QCOMPARE(row.status->text(), u"未设置"_s);
        // The typed key stays in the field for another try.
        QCOMPARE(row.field->text(), kKey);
        QCOMPARE(await(ExaKeyStore().read()), std::nullopt);
    }

    void removingTheKey()
    {
        await(ExaKeyStore().save(kKey));
        auto h = harness(reader());
        SettingsView view(h->state.get(), h->defaults.get());
        view.show();
        Row row(view);
        QVERIFY(settled(row, u"已保存"_s));
        click(row.remove);
        QVERIFY(settled(row, u"未设置"_s));
        QVERIFY(!row.remove->isEnabled());
        QCOMPARE(await(ExaKeyStore().read()), std::nullopt);
    }

private:
    // With CORVANTA_SCREENSHOT_DIR set: the form with a key stored.
    static void saveScreenshot(SettingsView &view, const QString &name)
    {
        // Without the variable nothing is written, and a picture that cannot be saved does not
        // fail the test.
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(100);
        view.grab().save(folder + u'/' + name);
    }
};

QTEST_MAIN(TestExaKeyRow)
#include "tst_exakeyrow.moc"
