// The one writer of the application's files: a failed write never replaces the old
// file, and private files are private from their first byte.
#include "core/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Lowers the process's file-size limit for its lifetime; a write past it fails with
// EFBIG instead of killing the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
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
        QTest::newRow("large file") << 200000 << 70000;
    }

    void aFailedWriteKeepsTheOldFile()
    {
        QFETCH(int, newSize);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"feed.json"_s);
        const QByteArray old(12000, 'o');
        QVERIFY(CheckedFile::write(path, old));

        CheckedFile::WriteResult result;
        {
            const FileSizeLimit lowered{rlim_t(limit)};
            result = CheckedFile::write(path, QByteArray(newSize, 'n'));
        }
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(readAll(path), old);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"feed.json"_s});
    }

    void aWriteReplacesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a/b/cache.json"_s);
        QVERIFY(CheckedFile::write(path, "first"));
        QVERIFY(CheckedFile::write(path, "second"));
        QCOMPARE(readAll(path), QByteArray("second"));
    }

    void privateFilesAndFoldersUnderAnOpenUmask()
    {
        const mode_t saved = ::umask(022);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Corvanta/feeds/1.json"_s);
        QVERIFY(CheckedFile::write(path, "{}"));
        QVERIFY(CheckedFile::write(dir.filePath(u"shared/x.jpg"_s), "x", CheckedFile::Access::Shared));
        ::umask(saved);
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(dir.filePath(u"Corvanta/feeds"_s)), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(u"Corvanta"_s)), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(u"shared/x.jpg"_s)), mode_t(0644));
        // An existing folder keeps its mode: the writer only restricts what it makes.
        QCOMPARE(modeOf(dir.path()), mode_t(0700));
    }

    void aFolderInTheWayIsAFailure()
    {
        QTemporaryDir dir;
        QVERIFY(CheckedFile::write(dir.filePath(u"file"_s), "x"));
        const CheckedFile::WriteResult result = CheckedFile::write(dir.filePath(u"file/inner.json"_s), "y");
        QVERIFY(!result.ok);
        QCOMPARE(readAll(dir.filePath(u"file"_s)), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checkedfile.moc"
