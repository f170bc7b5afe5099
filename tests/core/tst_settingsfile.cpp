// The settings file holds the account's user id and e-mail: it is the reader's alone
// from the first save on, and stays so through every later save. A save that cannot
// reach the disk keeps the old file whole; the text is QSettings' own INI text.
#include "TestSupport.h"
#include "FileSizeLimit.h"
#include "core/IniText.h"
#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file, so callers compare
// the result with text they know is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from the function they stand in: a failure here marks the test
// failed but ends only this helper, and the caller goes on. They also need a function returning
// void. An existing file is truncated first.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What Qt's own INI reader makes of `bytes`. Each call takes a new file: QSettings
// keeps what it read of a file for the process.
QSettings::SettingsMap readByQt(const QByteArray &bytes)
{
    // The counter and the folder live as long as the process, so the names run read-1.ini,
    // read-2.ini and never repeat between rows or tests. The folder goes when the process ends.
    static int files = 0;
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"read-%1.ini"_s.arg(++files));
    writeFile(path, bytes);
    const QSettings settings(path, QSettings::IniFormat);
    QSettings::SettingsMap map;
    for (const QString &key : settings.allKeys())
        map.insert(key, settings.value(key));
    return map;
}

// The text Qt's own INI writer makes of `map`, its keys set in the order the map
// is written in (the root section's first, then by name).
QByteArray writtenByQt(const QSettings::SettingsMap &map)
{
    static int files = 0;
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"written-%1.ini"_s.arg(++files));
    {
        QSettings settings(path, QSettings::IniFormat);
        // A QMap runs through its keys sorted, which would set "a/b" before a root key "z" and put
        // its section ahead of the root one. Hence two passes: for the "groups" row, z goes first,
        // then A/x, a/b, a/b/c and b/x.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.key().contains(u'/'))
                settings.setValue(it.key(), it.value());
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(u'/'))
                settings.setValue(it.key(), it.value());
        }
    }
    // The settings object is gone by now: its destructor has written the pending values, so the
    // file holds the whole map.
    return readAll(path);
}

QSettings::SettingsMap readByUs(const QByteArray &bytes)
{
    // Starting from an empty map, the result holds just what this text gives.
    QSettings::SettingsMap map;
    IniText::read(bytes, map);
    return map;
}

// A signed-in reader's settings, long enough for a limit to cut through the user.
QSettings::SettingsMap signedInSettings()
{
    // No key holds a slash, the dots in "corvanta.auth.user" being plain characters, so all five
    // land in the root section. Sorted by key, the user stands between "appearance" and
    // "providerUserID"; the save test below relies on that order to cut the file inside the user.
    return {
        {u"apiBaseURL"_s, u"https://api.corvanta.test"_s},
        {u"appearance"_s, u"dark"_s},
        {u"corvanta.auth.user"_s,
         QByteArray("{\"avatar\":\"https://img1.doubanio.com/icon/u1001-7.jpg\",\"email\":\"reader@example.com\","
                    "\"emailVerified\":true,\"id\":\"backend-1001\",\"name\":\"豆友1001\",\"provider\":\"douban\","
                    "\"providerUserId\":\"1001\"}")},
        {u"providerUserID"_s, u"1001"_s},
        {u"statisticsDisplayMode"_s, u"text"_s},
    };
}

} // namespace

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
        // With this mask a plainly created file gets 0666 & ~022 = 0644 and a folder 0755,
        // whatever the mask of the shell that started the test. A private mode can then come only
        // from the code under test.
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
            // The open modes are checked first: without them this row would not show that anything
            // was tightened.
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
            // A save may put a new file in place of the one made private, so the mode is looked at
            // again once the first value is on disk.
            QCOMPARE(TestSupport::fileMode(path), 0600u);
            // No sync follows: the destructor at the end of the block writes this value, which
            // makes a second save whose mode is checked below.
            settings.setValue(u"email"_s, u"reader@example.com"_s);
        }
        ::umask(saved);
        QCOMPARE(TestSupport::fileMode(path), 0600u);
        QCOMPARE(TestSupport::fileMode(folder), 0700u);
        // On a first start the parent folder had to be made too, and must be just as closed. With
        // earlier files it was there before, made by mkpath, and its mode is not looked at.
        if (!earlierFiles)
            QCOMPARE(TestSupport::fileMode(dir.filePath(u"config"_s)), 0700u);
        const QSettings reread(path, QSettings::IniFormat);
        QCOMPARE(reread.value(u"userID"_s).toString(), u"1001"_s);
        QCOMPARE(reread.value(u"email"_s).toString(), u"reader@example.com"_s);
        // A value from the earlier file outlives the change of modes. On a first start the key is
        // missing, which reads as an empty string.
        QCOMPARE(reread.value(u"appearance"_s).toString(), earlierFiles ? u"dark"_s : QString());
    }

    void aLinkInPlaceOfTheFileIsNotFollowed()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"elsewhere.conf"_s);
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Owner read and write plus read for others is 0604, a mode that neither the umask nor
        // makePrivate's 0600 would give, so any change to the link's target shows.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QFile::link(target, dir.filePath(u"Corvanta.conf"_s)));
        const QSettings settings(dir.filePath(u"Corvanta.conf"_s), QSettings::IniFormat);
        QVERIFY(!SettingsFile::makePrivate(settings).ok);
        QCOMPARE(TestSupport::fileMode(target), 0604u);
    }

    // ---- the text --------------------------------------------------------------------

    void theTextIsQtsOwn_data()
    {
        QTest::addColumn<QSettings::SettingsMap>("map");
        const auto one = [](const QString &key, const QVariant &value) { return QSettings::SettingsMap{{key, value}}; };
        QByteArray geometry;
        for (int i = 0; i < 256; ++i)
            geometry.append(char(i));
        // The length is given because the literal holds NUL bytes: three of them, then the letter
        // a. As a hex digit, that letter must not be taken for part of the escape before it.
        geometry += QByteArray("\0\x00\0a", 4);
        QTest::newRow("word") << one(u"appearance"_s, u"dark"_s);
        QTest::newRow("empty text") << one(u"name"_s, QString());
        QTest::newRow("Chinese") << one(u"name"_s, u"豆友 青岚阁「测试」"_s);
        QTest::newRow("commas") << one(u"name"_s, u"a, b,c"_s);
        QTest::newRow("semicolon and equals") << one(u"name"_s, u"a;b=c"_s);
        QTest::newRow("outer spaces") << one(u"name"_s, u"  padded  "_s);
        QTest::newRow("inner tab, trailing tab") << one(u"name"_s, u"a\tb\t"_s);
        QTest::newRow("quotes and backslashes") << one(u"name"_s, u"say \"hi\" \\ C:\\x1 \\\""_s);
        QTest::newRow("control characters") << one(u"name"_s, u"l1\nl2\r\x01\x1f\x7f"_s);
        // Six units counted by hand (a, NUL, b, c, NUL, 9), since without a length the string
        // would end at the first NUL.
        QTest::newRow("NUL and a hex digit after it") << one(u"name"_s, QString::fromUtf16(u"a\0bc\0" "9", 6));
        QTest::newRow("leading at") << one(u"name"_s, u"@home"_s);
        // A leading @ marks a typed value in Qt's INI text, so plain text of this shape must be
        // escaped or it would come back as bytes.
        QTest::newRow("at form as text") << one(u"name"_s, u"@ByteArray(x)"_s);
        QTest::newRow("beyond the BMP") << one(u"name"_s, u"😀 𠀀"_s);
        QTest::newRow("int") << one(u"count"_s, 42);
        // Below -2147483648, so it does not fit in 32 bits.
        QTest::newRow("negative long") << one(u"count"_s, qint64(-9000000000));
        QTest::newRow("bool") << one(u"douban/sessionDeletePending"_s, true);
        QTest::newRow("double") << one(u"ratio"_s, 1.25);
        QTest::newRow("bytes, every value") << one(u"windowFrames/browser"_s, geometry);
        QTest::newRow("JSON bytes") << signedInSettings();
        QTest::newRow("empty bytes") << one(u"b"_s, QByteArray());
        QTest::newRow("list") << one(u"list"_s, QStringList{u"a"_s, u"b, c"_s, u" d"_s, u"@e"_s, u"中"_s});
        QTest::newRow("list of one") << one(u"list"_s, QStringList{u"only"_s});
        QTest::newRow("empty list") << one(u"list"_s, QStringList());
        QTest::newRow("list of kinds") << one(u"list"_s, QVariantList{1, u"x"_s, QByteArray("y")});
        QTest::newRow("rect, size, point")
            << QSettings::SettingsMap{{u"r"_s, QRect(1, -2, 30, 40)}, {u"s"_s, QSize(5, 6)}, {u"p"_s, QPoint(-7, 8)}};
        QTest::newRow("date and time")
            << one(u"when"_s, QDateTime(QDate(2026, 12, 17), QTime(16, 0), Qt::UTC));
        QTest::newRow("no value") << one(u"none"_s, QVariant());
        // Only the part before the first slash names a section: "a/b" and "a/b/c" both belong to
        // section a, where b is a key and also the start of a longer one.
        QTest::newRow("groups")
            << QSettings::SettingsMap{{u"z"_s, 1}, {u"a/b/c"_s, 2}, {u"a/b"_s, 3}, {u"b/x"_s, 4}, {u"A/x"_s, 5}};
        // Qt calls the root section [General], so a group of that name has to be written
        // differently or x and general/x would end up in one section.
        QTest::newRow("a group called general") << QSettings::SettingsMap{{u"general/x"_s, 1}, {u"x"_s, 2}};
        QTest::newRow("keys of every kind")
            << QSettings::SettingsMap{{u"with space"_s, 1}, {u"per%cent"_s, 2}, {u"é中/ключ"_s, 3},
                                      {u"a=b;c"_s, 4}, {u"back\\slash"_s, 5}, {u"dot.dash-under_"_s, 6}};
    }

    // Byte for byte what Qt writes, and each side reads the other's text the same.
    void theTextIsQtsOwn()
    {
        QFETCH(QSettings::SettingsMap, map);
        const QByteArray ours = IniText::write(map);
        const QByteArray qts = writtenByQt(map);
        QCOMPARE(ours, qts);
        // The readings are compared with each other and not with `map`, because INI text does not
        // keep every type: the int 42 comes back as the string "42".
        QCOMPARE(readByUs(qts), readByQt(qts));
        QCOMPARE(readByQt(ours), readByUs(ours));
        // Every key is kept (a group called "general" comes back as "General", as in Qt).
        QCOMPARE(readByUs(ours).size(), map.size());
    }

    void textsWrittenByHandReadAsQtReadsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("comments and blank lines") << QByteArray("; a comment\n\n[General]\n a = 1 ; note\n\n;x=2\n");
        QTest::newRow("CRLF and a byte order mark") << QByteArray("\xef\xbb\xbf[General]\r\na=1\r\nb=2\r\n");
        QTest::newRow("a line continued") << QByteArray("a=one \\\n two\nb=\"x\ny\"\n");
        QTest::newRow("a section twice") << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n");
        QTest::newRow("a key twice") << QByteArray("a=1\na=2\n");
        // Both lines name the key a/b, once as b in section a and once as a\b in the root section.
        QTest::newRow("the same key in two sections") << QByteArray("[a]\nb=1\n[General]\na\\b=2\n");
        QTest::newRow("escapes") << QByteArray("a=\\x4e2d\\101\\q\\'\\?x\\x\nb=\"  q  \"  ,  r  , \" s\\ \"\n");
        QTest::newRow("a list with at forms") << QByteArray("a=@ByteArray(x), @@y, z\nb=@@q, r\n");
        QTest::newRow("broken lines") << QByteArray("[open\nno equals here\na=1\n[%General]\nb=2\n[gEnErAl]\nc=3\n");
        QTest::newRow("key escapes") << QByteArray("%41%U4E2D%zz%4=1\n%U12=2\na%=3\n");
        QTest::newRow("odd at forms") << QByteArray("a=@Rect(1 2)\nb=@Size(1  2)\nc=@Point(1 2\nd=@Invalid()\ne=@x\n");
    }

    void textsWrittenByHandReadAsQtReadsThem()
    {
        QFETCH(QByteArray, text);
        // No expected values are spelled out: Qt's reader, run on the same bytes, is the measure,
        // even for broken text.
        QCOMPARE(readByUs(text), readByQt(text));
    }

    // ---- saving ------------------------------------------------------------------------

    // A file-size limit (as a full disk) cut QSettings' file short with no error: the
    // signed-in user was gone. The old file stays whole and the reason is told.
    void aSaveThatCannotReachTheDiskKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Corvanta/Corvanta.conf"_s);
        {
            QSettings settings(path, SettingsFile::format());
            QVERIFY(SettingsFile::makePrivate(settings));
            const QSettings::SettingsMap values = signedInSettings();
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), it.value());
            QVERIFY(SettingsFile::save(settings));
        }
        const QByteArray old = readAll(path);
        QCOMPARE(old, IniText::write(signedInSettings()));
        // Past the lock file QSettings writes beside it, short of the user's end.
        const qsizetype limit = old.indexOf("providerUserID") - 8;
        // The search is case-sensitive, so it passes over "providerUserId" in the user's JSON and
        // finds the key on the line after it; eight bytes back is still inside the user's value.
        // The limit must also leave room for the lock file, or the save would fail there and not
        // on the settings themselves.
        QVERIFY(limit > 256);

        QSettings settings(path, SettingsFile::format());
        CheckedFile::WriteResult saved;
        {
            // The limit holds until the end of this block, so the save at the end of the test can
            // reach the disk again.
            const FileSizeLimit full{rlim_t(limit)};
            // One letter longer than "dark", so the new text is a byte longer than the old one and
            // well over the limit.
            settings.setValue(u"appearance"_s, u"light"_s);
            saved = SettingsFile::save(settings);
            settings.sync(); // as Qt does by itself later
        }
        // Sizes come first: a file cut short then fails with two plain numbers.
        QCOMPARE(readAll(path).size(), old.size());
        QCOMPARE(readAll(path), old);
        QVERIFY(!saved.ok);
        // EFBIG is what a write past the process's file-size limit fails with, so the reason told
        // is the system's own.
        QCOMPARE(saved.error, qt_error_string(EFBIG));
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readByQt(old), signedInSettings());
        // Neither a half-written temporary file nor a lock file is left behind; Hidden makes names
        // starting with a dot count too.
        QCOMPARE(QDir(dir.filePath(u"Corvanta"_s)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"Corvanta.conf"_s});
        QCOMPARE(TestSupport::fileMode(path), 0600u);
        // This run keeps the choice, and the next save that reaches the disk saves it.
        QCOMPARE(settings.value(u"appearance"_s).toString(), u"light"_s);
        // Nothing is set again before this save: the change refused earlier must still count as
        // unsaved.
        QVERIFY(SettingsFile::save(settings));
        QCOMPARE(readByQt(readAll(path)).value(u"appearance"_s).toString(), u"light"_s);
    }

    // As with Qt's own reader, a line that cannot be read costs only that line.
    void aBrokenLineCostsOnlyItself()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Corvanta.conf"_s);
        writeFile(path, "[General]\nnot a setting\nproviderUserID=1001\n[open\nappearance=dark\n");
        const QSettings settings(path, SettingsFile::format());
        QCOMPARE(settings.value(u"providerUserID"_s).toString(), u"1001"_s);
        // Which group "appearance" falls into after the unclosed "[open" is left to Qt's reader;
        // the keys only have to agree with it.
        QCOMPARE(settings.allKeys(), readByQt(readAll(path)).keys());
    }

    // The format's file is the native format's: an earlier version's file reads the same.
    void theFileIsTheNativeFormatsFile()
    {
        QTemporaryDir dir;
        QStandardPaths::setTestModeEnabled(true);
        // A QSettings made without arguments takes its path from these two names.
        QCoreApplication::setOrganizationName(u"CorvantaTest"_s);
        QCoreApplication::setApplicationName(u"Settings"_s);
        // Asked while the default format is still the native one; the same question under our
        // format has to give the same path.
        const QString path = QSettings().fileName();
        QVERIFY(path.endsWith(u"/CorvantaTest/Settings.conf"_s));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeFile(path, IniText::write(signedInSettings()));
        // The default format belongs to the whole process, so it is put back for whatever runs
        // later.
        const QSettings::Format saved = QSettings::defaultFormat();
        QSettings::setDefaultFormat(SettingsFile::format());
        {
            QSettings settings;
            QCOMPARE(settings.fileName(), path);
            QCOMPARE(settings.value(u"providerUserID"_s).toString(), u"1001"_s);
        }
        QSettings::setDefaultFormat(saved);
        QFile::remove(path);
    }
};

// No window system is needed: QRect, QSize and QPoint are QtCore types, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
