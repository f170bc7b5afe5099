// The one writer of the application's files: a failed write never replaces the old
// file, and private files are private from their first byte.
#include "TestSupport.h"
#include "FileSizeLimit.h"
#include "core/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty, so comparing it with expected content that is not
// empty still fails.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCheckedFile : public QObject {
    Q_OBJECT

private slots:
    void aFailedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("newSize");
        QTest::addColumn<int>("limit");
        // Below Qt's 16 KB buffer the bytes only reach the disk when committing.
        QTest::newRow("small file, limit mid-way") << 15000 << 7534;
        QTest::newRow("small file, no room at all") << 15000 << 0;
        // Far more than the buffer holds, so bytes reach the disk, and the limit, while the data
        // is still being written.
        QTest::newRow("large file") << 200000 << 70000;
    }

    void aFailedWriteKeepsTheOldFile()
    {
        QFETCH(int, newSize);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"feed.json"_s);
        // Differs from the new content in letter and length, so a file that is cut short or partly
        // overwritten cannot pass for the old one.
        const QByteArray old(12000, 'o');
        QVERIFY(CheckedFile::write(path, old));

        // Declared outside the block, so that the limit is lifted again before the result and the
        // files are examined.
        CheckedFile::WriteResult result;
        {
            const FileSizeLimit lowered{rlim_t(limit)};
            result = CheckedFile::write(path, QByteArray(newSize, 'n'));
        }
        QVERIFY(!result.ok);
        // The system's reason, not a placeholder.
        QCOMPARE(result.error, qt_error_string(EFBIG));
        QCOMPARE(readAll(path), old);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"feed.json"_s});
    }

    void aWriteReplacesTheFileWhole()
    {
        QTemporaryDir dir;
        // Neither a nor b exists yet; the first write has to make both folders.
        const QString path = dir.filePath(u"a/b/cache.json"_s);
        QVERIFY(CheckedFile::write(path, "first"));
        QVERIFY(CheckedFile::write(path, "second"));
        QCOMPARE(readAll(path), QByteArray("second"));
    }

    void privateFilesAndFoldersUnderAnOpenUmask()
    {
        // Under this mask plain creation gives files 0644 and folders 0755, so the 0600 and 0700
        // expected below must come from the writer. The mask applies to the whole process and is
        // put back before the modes are compared.
        const mode_t saved = ::umask(022);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Corvanta/feeds/1.json"_s);
        QVERIFY(CheckedFile::write(path, "{}"));
        QVERIFY(CheckedFile::write(dir.filePath(u"shared/x.jpg"_s), "x", CheckedFile::Access::Shared));
        ::umask(saved);
        QCOMPARE(TestSupport::fileMode(path), mode_t(0600));
        QCOMPARE(TestSupport::fileMode(dir.filePath(u"Corvanta/feeds"_s)), mode_t(0700));
        // The folder in between is checked too, since one write makes both levels.
        QCOMPARE(TestSupport::fileMode(dir.filePath(u"Corvanta"_s)), mode_t(0700));
        // Shared access gives what the mask leaves: 0666 without 022 is 0644.
        QCOMPARE(TestSupport::fileMode(dir.filePath(u"shared/x.jpg"_s)), mode_t(0644));
        // An existing folder keeps its mode: the writer only restricts what it makes.
        QCOMPARE(TestSupport::fileMode(dir.path()), mode_t(0700));
    }

    void ownFoldersAreNarrowed_data()
    {
        QTest::addColumn<bool>("earlierFolders");
        QTest::newRow("first start") << false;
        QTest::newRow("folders an earlier version left open") << true;
    }

    // The application's folders below `top` (and the ones inside, to the depth asked)
    // end 0700; `top` itself, a deeper folder and a linked folder keep their modes.
    void ownFoldersAreNarrowed()
    {
        // Without earlier folders the call has to create the whole path; with them it has to
        // narrow what is already there.
        QFETCH(bool, earlierFolders);
        const mode_t saved = ::umask(022);
        QTemporaryDir dir;
        const QString top = dir.filePath(u"cache"_s);
        const QString folder = top + u"/Corvanta/Corvanta/http"_s;
        // Made under the mask, so it starts at 0755, the mode it must still have at the end.
        QVERIFY(QDir().mkpath(top));
        const QString elsewhere = dir.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        if (earlierFolders) {
            QVERIFY(QDir().mkpath(folder + u"/data8/a/deeper"_s));
            QVERIFY(QDir().mkpath(folder + u"/prepared"_s));
            // The link's target lies outside top. Changing modes through the link would narrow a
            // folder that is not the application's.
            QVERIFY(QFile::link(elsewhere, folder + u"/linked"_s));
            // Makes sure the folders really start open; otherwise the 0700 checks would prove
            // nothing.
            QCOMPARE(TestSupport::fileMode(folder), 0755u);
        }
        // The depth counts from folder: data8 is level 1 and data8/a level 2, so both are
        // narrowed, while data8/a/deeper is level 3 and stays 0755.
        const CheckedFile::WriteResult made = CheckedFile::makeOwnFolder(top, folder, 2);
        ::umask(saved);
        QVERIFY2(made.ok, qPrintable(made.error));
        // The three levels from below top down to folder itself, which the depth does not count.
        for (const QString &own : {top + u"/Corvanta"_s, top + u"/Corvanta/Corvanta"_s, folder})
            QCOMPARE(TestSupport::fileMode(own), 0700u);
        QCOMPARE(TestSupport::fileMode(top), 0755u);
        QCOMPARE(TestSupport::fileMode(elsewhere), 0755u);
        if (earlierFolders) {
            for (const QString &inner : {u"/data8"_s, u"/data8/a"_s, u"/prepared"_s})
                QCOMPARE(TestSupport::fileMode(folder + inner), 0700u);
            QCOMPARE(TestSupport::fileMode(folder + u"/data8/a/deeper"_s), 0755u);
        }
    }

    void aFolderInTheWayIsAFailure()
    {
        QTemporaryDir dir;
        QVERIFY(CheckedFile::write(dir.filePath(u"file"_s), "x"));
        // The path needs a folder where a plain file stands. The write must report failure and
        // must not remove that file to make room.
        const CheckedFile::WriteResult result = CheckedFile::write(dir.filePath(u"file/inner.json"_s), "y");
        QVERIFY(!result.ok);
        QCOMPARE(readAll(dir.filePath(u"file"_s)), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checkedfile.moc"
