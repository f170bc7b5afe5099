// The settings file holds the account's user id and e-mail: it is the reader's alone
// from the first save on, and stays so through every later save.
#include "TestSupport.h"
#include "core/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void savesArePrivate_data()
    {
        QTest::addColumn<bool>("earlierFiles");
        QTest::newRow("first start") << false;
        QTest::newRow("files an earlier version left open") << true;
    }

    void savesArePrivate()
    {
        QFETCH(bool, earlierFiles);
        const mode_t saved = ::umask(022);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"config/Corvanta"_s);
        const QString path = folder + u"/Corvanta.conf"_s;
        if (earlierFiles) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nappearance=dark\n");
            file.close();
            QCOMPARE(TestSupport::fileMode(path), 0644u);
            QCOMPARE(TestSupport::fileMode(folder), 0755u);
        }
        {
            QSettings settings(path, QSettings::IniFormat);
            const CheckedFile::WriteResult made = SettingsFile::makePrivate(settings);
            QVERIFY2(made.ok, qPrintable(made.error));
            settings.setValue(u"userID"_s, u"1001"_s);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
            QCOMPARE(TestSupport::fileMode(path), 0600u);
            settings.setValue(u"email"_s, u"reader@example.com"_s);
        }
        ::umask(saved);
        QCOMPARE(TestSupport::fileMode(path), 0600u);
        QCOMPARE(TestSupport::fileMode(folder), 0700u);
        if (!earlierFiles)
            QCOMPARE(TestSupport::fileMode(dir.filePath(u"config"_s)), 0700u);
        const QSettings reread(path, QSettings::IniFormat);
        QCOMPARE(reread.value(u"userID"_s).toString(), u"1001"_s);
        QCOMPARE(reread.value(u"email"_s).toString(), u"reader@example.com"_s);
        QCOMPARE(reread.value(u"appearance"_s).toString(), earlierFiles ? u"dark"_s : QString());
    }

    void aLinkInPlaceOfTheFileIsNotFollowed()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"elsewhere.conf"_s);
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QFile::link(target, dir.filePath(u"Corvanta.conf"_s)));
        const QSettings settings(dir.filePath(u"Corvanta.conf"_s), QSettings::IniFormat);
        QVERIFY(!SettingsFile::makePrivate(settings).ok);
        QCOMPARE(TestSupport::fileMode(target), 0604u);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
