/*
 * Checks how the data folder is chosen under a base directory: "Corvanta" if it exists, otherwise
 * an older "CorvantaMac" moved to that name, and the older folder itself if the move fails. A
 * table of disk layouts is built in a temporary directory, where every folder made gets a marker
 * file holding the path it was created under, so a moved folder can be told from a new one. A
 * second test covers the answer kept for the whole process; it has to redirect XDG_DATA_HOME
 * before the first call.
 */
#include "state/CorvantaStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Item { Nothing, Folder, File, DanglingLink };

// Returns void because QVERIFY leaves the function with a plain return.
void make(const QString &path, Item item)
{
    switch (item) {
    case Item::Nothing:
        return;
    case Item::Folder: {
        QVERIFY(QDir().mkpath(path));
        QFile marker(path + u"/marker.txt"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // A rename does not touch this text: a folder moved from CorvantaMac to Corvanta still
        // names CorvantaMac in its marker.
        marker.write(path.toUtf8());
        return;
    }
    case Item::File: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain file");
        return;
    }
    case Item::DanglingLink:
        // The first argument is the target, which is not created, and the second is the link's own
        // path.
        QVERIFY(QFile::link(path + u".missing-target"_s, path));
        return;
    }
}

// Gives an empty string when the marker cannot be opened, so a comparison with a path fails.
QString markerOf(const QString &folder)
{
    QFile marker(folder + u"/marker.txt"_s);
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.readAll());
}

} // namespace

class TestStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void migratedDirectory_data()
    {
        QTest::addColumn<Item>("current");
        QTest::addColumn<Item>("legacy");
        QTest::addColumn<QString>("result");      // "Corvanta" or "CorvantaMac"
        QTest::addColumn<bool>("moved");          // the legacy contents now sit in "Corvanta"
        QTest::addColumn<bool>("legacyRemains");

        QTest::newRow("neither exists") << Item::Nothing << Item::Nothing << u"Corvanta"_s << false << false;
        QTest::newRow("only legacy: moved") << Item::Nothing << Item::Folder << u"Corvanta"_s << true << false;
        QTest::newRow("both: legacy untouched") << Item::Folder << Item::Folder << u"Corvanta"_s << false << true;
        QTest::newRow("only current") << Item::Folder << Item::Nothing << u"Corvanta"_s << false << false;
        QTest::newRow("a plain file counts as current") << Item::File << Item::Folder << u"Corvanta"_s << false
                                                        << true;
        // A dangling link does not exist, yet the move cannot replace it: the move fails.
        QTest::newRow("move fails: legacy used") << Item::DanglingLink << Item::Folder << u"CorvantaMac"_s << false
                                                 << true;
    }

    void migratedDirectory()
    {
        QFETCH(Item, current);
        QFETCH(Item, legacy);
        QFETCH(QString, result);
        QFETCH(bool, moved);
        QFETCH(bool, legacyRemains);

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString currentPath = base.filePath(u"Corvanta"_s);
        const QString legacyPath = base.filePath(u"CorvantaMac"_s);
        make(currentPath, current);
        make(legacyPath, legacy);

        QCOMPARE(CorvantaStorage::migratedDirectory(base.path()), base.filePath(result));
        QCOMPARE(QFileInfo::exists(legacyPath), legacyRemains);
        if (moved)
            QCOMPARE(markerOf(currentPath), legacyPath);
        if (current == Item::Nothing && legacy == Item::Nothing)
            QVERIFY(QDir(base.path()).isEmpty()); // nothing is created
        if (current == Item::File)
            QVERIFY(QFileInfo(currentPath).isFile());

        // A failed move is tried again on the next start.
        if (result == "CorvantaMac"_L1) {
            // Removes the link itself, which was blocking the move. The same call now moves the
            // legacy folder and returns the current path, so the earlier failure was not
            // remembered.
            QVERIFY(QFile::remove(currentPath));
            QCOMPARE(CorvantaStorage::migratedDirectory(base.path()), currentPath);
            QCOMPARE(markerOf(currentPath), legacyPath);
        }
    }

    void applicationSupportDirectoryIsFixedForTheProcess()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Stops the test before it creates or moves folders if the platform does not take its data
        // location from XDG_DATA_HOME; otherwise the user's real folders would be touched.
        QVERIFY(base.startsWith(home.path()));
        make(base + u"/CorvantaMac"_s, Item::Folder);

        const QString first = CorvantaStorage::applicationSupportDirectory();
        QCOMPARE(first, base + u"/Corvanta"_s);
        QCOMPARE(markerOf(first), base + u"/CorvantaMac"_s);

        // Later changes on disk do not change the answer, and nothing moves again.
        QVERIFY(QDir(first).removeRecursively());
        // Recreates the layout that caused a move the first time. If the directory were worked out
        // again, this folder would vanish and "Corvanta" would reappear.
        make(base + u"/CorvantaMac"_s, Item::Folder);
        QCOMPARE(CorvantaStorage::applicationSupportDirectory(), first);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(base + u"/CorvantaMac"_s));
        qunsetenv("XDG_DATA_HOME");
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
