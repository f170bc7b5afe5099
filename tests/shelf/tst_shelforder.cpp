// Sort keys, initials, the shelf order and the suggested group names.

#include "shelf/ShelfGroupNaming.h"
#include "shelf/ShelfSort.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uversion.h>

using namespace Qt::StringLiterals;

namespace {

UserBook book(const QString &id, const QString &title, std::optional<QString> groupId = std::nullopt)
{
    UserBook made;
    made.id = id;
    made.title = title;
    made.groupId = std::move(groupId);
    return made;
}

QStringList idsOf(const QList<ShelfItem> &items)
{
    QStringList ids;
    for (const ShelfItem &item : items)
        ids.append(item.id());
    return ids;
}

// Titles as readers' shelves hold them, and the characters and neighbours that make
// Any-Latin differ from one character at a time: readings that depend on the next
// character, spacing against Latin letters and punctuation, full-width forms,
// enclosed numerals, other scripts, characters beyond the Basic Plane.
const QStringList &realTitles()
{
    static const QStringList titles{
        u"三体"_s, u"三体Ⅱ：黑暗森林"_s, u"红楼梦"_s, u"西游记"_s, u"水浒传"_s, u"围城"_s, u"活着"_s,
        u"边城"_s, u"平凡的世界"_s, u"白鹿原"_s, u"长恨歌"_s, u"呐喊"_s, u"朝花夕拾"_s, u"骆驼祥子"_s,
        u"倾城之恋"_s, u"许三观卖血记"_s, u"文化苦旅"_s, u"撒哈拉的故事"_s, u"百年孤独"_s, u"追风筝的人"_s,
        u"解忧杂货店"_s, u"人间失格"_s, u"银河帝国：基地"_s, u"重庆森林"_s, u"重生"_s, u"重 庆"_s,
        u"藏文"_s, u"西藏 文化"_s, u"宝藏"_s, u"沈阳往事"_s, u"沈从文全集"_s, u"秘鲁"_s, u"秘密花园"_s,
        u"《三体》"_s, u"中国史（上）"_s, u"三体 第二部"_s, u"阿Q正传"_s, u"1Q84"_s, u"哈利·波特与魔法石"_s,
        u"Python编程：从入门到实践"_s, u"C++ Primer 中文版（第5版）"_s, u"明朝那些事儿(1)"_s,
        u"ＡＢＣ全角"_s, u"１２３全角数字"_s, u"㈠㈡㊀"_s, u"句号｡结束"_s, u"你好！世界？"_s, u"春、夏、秋"_s,
        u"ノルウェイの森"_s, u"吾輩は猫である"_s, u"채식주의자"_s, u"Война и мир"_s, u"Ἰλιάς"_s,
        u"𠀀𠀁𪚥"_s, u"龘靐齉"_s, u"Éclair 法式"_s, u"ｶﾀｶﾅ"_s, u"📚读书"_s, u"  空格  开头"_s, u"行长在银行"_s,
        u"长大的长城"_s, u"音乐乐趣"_s, u"a\u0301b"_s, u"〇一二"_s, u"Ⅻ卷"_s, u"⑴⒈"_s,
        // the order's own cases
        QString(), u"1984"_s, u"2001"_s, u" …！ 、"_s, u"📚🐱"_s, u"Éclair"_s, u"a c"_s, u"AB"_s, u"A C"_s,
        u"Zoo"_s, u"<b>粗体</b>"_s, u"天下"_s, u"中国史（下）"_s, u"三体 第三部"_s, u"第二部 三体"_s};
    return titles;
}

// A large corpus: real titles cut and joined, with the tricky characters mixed in.
QStringList corpus()
{
    QStringList titles = realTitles();
    QString pool;
    for (const QString &title : realTitles())
        pool += title;
    const QList<uint> characters = pool.toUcs4();
    QRandomGenerator random(40);
    for (int i = 0; i < 4000; ++i) {
        QList<uint> title;
        const int length = 1 + random.bounded(12);
        for (int c = 0; c < length; ++c)
            title.append(characters.at(random.bounded(characters.size())));
        titles.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(title.constData()), title.size()));
    }
    // Every ideograph of the main CJK block, eight neighbours at a time.
    for (char32_t first = 0x4E00; first <= 0x9FFF; first += 8) {
        QList<char32_t> title;
        for (char32_t c = first; c < first + 8; ++c)
            title.append(c);
        titles.append(QString::fromUcs4(title.constData(), title.size()));
    }
    return titles;
}

QByteArray thisIcu()
{
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QByteArray(text);
}

// A key file as this program writes one, with the pipeline version and ICU version
// given, so that the test can make stale ones: stamp, version, ICU version (padded to
// 4 bytes), count, each entry's two lengths (the key's top bit: Latin-1), the titles'
// UTF-16, the keys, then the SHA-1 of it all.
QByteArray keyFile(quint32 version, const QByteArray &icu, const QStringList &titles, const QString &key)
{
    QByteArray bytes;
    const auto word = [&](quint32 value) { bytes.append(reinterpret_cast<const char *>(&value), sizeof value); };
    word(0x43564b32);
    word(version);
    word(quint32(icu.size()));
    bytes += icu;
    bytes.append((4 - icu.size() % 4) % 4, '\0');
    word(quint32(titles.size()));
    for (const QString &title : titles) {
        word(quint32(title.size()));
        word(quint32(key.size()) | 0x80000000u);
    }
    for (const QString &title : titles)
        bytes.append(reinterpret_cast<const char *>(title.utf16()), title.size() * 2);
    for (qsizetype i = 0; i < titles.size(); ++i)
        bytes += key.toLatin1();
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A key file of the layout before this one (a data stream of UTF-8 pairs), right in
// every other respect.
QByteArray earlierKeyFile(const QStringList &titles, const QString &key)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(0x43564b31) << quint32(1) << thisIcu() << quint32(titles.size());
        for (const QString &title : titles)
            out << title.toUtf8() << key.toUtf8();
    }
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Whether every one of `titles` has its key in the cache after reading only `path`.
bool keysCameFromFile(const QString &path, const QStringList &titles)
{
    ShelfSort::clearKeyCache();
    ShelfSort::prepareKeysNow({}, path);
    return ShelfSort::uncachedTitles(titles).isEmpty();
}

} // namespace

class TestShelfOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyAndInitial_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("initial");
        QTest::newRow("pinyin without tones") << u"三体"_s << u"SAN TI"_s << u"S"_s;
        QTest::newRow("leading book-title mark dropped") << u"《三体》"_s << u"SAN TI》"_s << u"S"_s;
        QTest::newRow("digits file under #") << u"1984"_s << u"1984"_s << u"#"_s;
        QTest::newRow("empty") << QString() << QString() << u"#"_s;
        QTest::newRow("only punctuation and blanks") << u" …！ 、"_s << QString() << u"#"_s;
        QTest::newRow("emoji only") << u"📚🐱"_s << QString() << u"#"_s;
        QTest::newRow("accents folded") << u"Éclair"_s << u"ECLAIR"_s << u"E"_s;
        QTest::newRow("inner blanks kept") << u"a c"_s << u"A C"_s << u"A"_s;
        QTest::newRow("markup kept as typed") << u"<b>粗体</b>"_s << u"B>CU TI</B>"_s << u"B"_s;
    }
    void keyAndInitial()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(QString, initial);
        QCOMPARE(ShelfSort::key(title), key);
        QCOMPARE(ShelfSort::computeKey(title), key);
        QCOMPARE(ShelfSort::initial(title), initial);
    }

    void order_data()
    {
        QTest::addColumn<QList<UserBook>>("books");
        QTest::addColumn<QList<ShelfGroup>>("groups");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("# after Z, 1984 before 2001")
            << QList<UserBook>{book(u"1"_s, u"2001"_s), book(u"2"_s, u"1984"_s), book(u"3"_s, u"Zoo"_s),
                               book(u"4"_s, u"阿Q正传"_s)}
            << QList<ShelfGroup>{} << QStringList{u"book:4"_s, u"book:3"_s, u"book:2"_s, u"book:1"_s};
        QTest::newRow("a blank sorts before a letter")
            << QList<UserBook>{book(u"1"_s, u"AB"_s), book(u"2"_s, u"A C"_s)} << QList<ShelfGroup>{}
            << QStringList{u"book:2"_s, u"book:1"_s};
        QTest::newRow("equal keys: ids as text, books before groups")
            << QList<UserBook>{book(u"9"_s, u"三体"_s), book(u"10"_s, u"三体"_s)}
            << QList<ShelfGroup>{{u"1"_s, u"三体"_s}}
            << QStringList{u"book:10"_s, u"book:9"_s, u"group:1"_s};
        QTest::newRow("grouped books are reached through their group")
            << QList<UserBook>{book(u"1"_s, u"活着"_s, u"g"_s), book(u"2"_s, u"边城"_s)}
            << QList<ShelfGroup>{{u"g"_s, u"余华"_s}} << QStringList{u"book:2"_s, u"group:g"_s};
        QTest::newRow("a book whose group is missing stays visible")
            << QList<UserBook>{book(u"1"_s, u"活着"_s, u"gone"_s), book(u"2"_s, u"边城"_s, u"g"_s)}
            << QList<ShelfGroup>{{u"g"_s, u"沈从文"_s}} << QStringList{u"book:1"_s, u"group:g"_s};
        QTest::newRow("only groups") << QList<UserBook>{book(u"1"_s, u"x"_s, u"g"_s)}
                                     << QList<ShelfGroup>{{u"g"_s, u"组"_s}} << QStringList{u"group:g"_s};
        QTest::newRow("empty") << QList<UserBook>{} << QList<ShelfGroup>{} << QStringList{};
    }
    void order()
    {
        QFETCH(QList<UserBook>, books);
        QFETCH(QList<ShelfGroup>, groups);
        QFETCH(QStringList, expected);
        QCOMPARE(idsOf(ShelfOrder::sortedShelfItems({books, groups})), expected);
    }

    // A shelf large enough to be sorted in slices across the pool comes out as one
    // stable sort by initial, key and id does it: many equal keys, keys that share
    // their first characters, keys beyond the Basic Plane, ids that only NFC tells apart.
    void largeShelfInOneOrder()
    {
        QStringList titles = realTitles();
        titles += QStringList{u"ABCDE"_s, u"ABCDF"_s, u"ABCD"_s, u"ABC"_s, u"ABCD E"_s, u"Ａ"_s, u"𠀀A"_s, u"A𠀀"_s,
                              u"A\uFF21"_s, u"A\U00020000"_s, u"A\uE000"_s, u"A\U0001D400"_s,
                              u"AB\uE000"_s, u"AB\U0001D400"_s};
        QRandomGenerator random(7);
        ShelfSnapshot snapshot;
        for (int g = 0; g < 300; ++g)
            snapshot.groups.append({u"g%1"_s.arg(g), titles.at(random.bounded(titles.size()))});
        for (int i = 0; i < 30000; ++i) {
            const QString id = i % 1000 == 0 ? u"e\u0301%1"_s.arg(i) : u"%1"_s.arg(random.bounded(100000));
            std::optional<QString> group;
            if (i % 4 == 0)
                group = u"g%1"_s.arg(random.bounded(320)); // some of them missing
            snapshot.books.append(book(id, titles.at(random.bounded(titles.size())), group));
        }

        QSet<QString> groupIDs;
        for (const ShelfGroup &group : std::as_const(snapshot.groups))
            groupIDs.insert(group.id);
        struct Expected {
            QString id;
            QString key;
        };
        QList<Expected> expected;
        for (const UserBook &member : std::as_const(snapshot.books)) {
            if (!member.groupId || !groupIDs.contains(*member.groupId))
                expected.append({u"book:"_s + member.id, ShelfSort::key(member.title)});
        }
        for (const ShelfGroup &group : std::as_const(snapshot.groups))
            expected.append({u"group:"_s + group.id, ShelfSort::key(group.name)});
        const auto rank = [](const QString &key) {
            return !key.isEmpty() && key.front() >= u'A' && key.front() <= u'Z' ? key.front().unicode() - u'A' : 26;
        };
        std::stable_sort(expected.begin(), expected.end(), [&](const Expected &a, const Expected &b) {
            if (rank(a.key) != rank(b.key))
                return rank(a.key) < rank(b.key);
            if (a.key != b.key)
                return ShelfSort::codePointLess(a.key, b.key);
            return ShelfSort::codePointLess(a.id.normalized(QString::NormalizationForm_C),
                                            b.id.normalized(QString::NormalizationForm_C));
        });
        QStringList expectedIDs, expectedKeys;
        for (const Expected &item : std::as_const(expected)) {
            expectedIDs.append(item.id);
            expectedKeys.append(item.key);
        }
        const QList<ShelfItem> sorted = ShelfOrder::sortedShelfItems(snapshot);
        QCOMPARE(idsOf(sorted), expectedIDs);
        // Each item is whole: its own title, kind and group.
        QStringList keys;
        for (const ShelfItem &item : sorted)
            keys.append(ShelfSort::key(item.sortTitle()));
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(std::count_if(sorted.cbegin(), sorted.cend(), [](const ShelfItem &item) { return item.isGroup(); }),
                 snapshot.groups.size());
    }

    void codePointsBeyondTheBasicPlane()
    {
        // U+FF21 (fullwidth A) is above U+10000 in UTF-16 units, below it in code points.
        const QString fullwidth = QString(QChar(0xFF21));
        const QString supplementary = QString::fromUcs4(U"\U00020000");
        QVERIFY(QString::compare(supplementary, fullwidth) < 0);
        QVERIFY(ShelfSort::codePointLess(fullwidth, supplementary));
        QVERIFY(!ShelfSort::codePointLess(supplementary, fullwidth));
        QVERIFY(ShelfSort::codePointLess(u"AB"_s, u"ABC"_s));
    }

    void groupBooksKeepSnapshotOrderOnEqualKeys()
    {
        const ShelfSnapshot snapshot{{book(u"1"_s, u"三体"_s, u"g"_s), book(u"2"_s, u"边城"_s, u"g"_s),
                                      book(u"3"_s, u"三体"_s, u"g"_s), book(u"4"_s, u"阿Q"_s)},
                                     {{u"g"_s, u"组"_s}}};
        QStringList ids;
        for (const UserBook &member : ShelfOrder::groupBooks(snapshot, u"g"_s))
            ids.append(member.id);
        QCOMPARE(ids, (QStringList{u"2"_s, u"1"_s, u"3"_s}));
    }

    void keysPreparedOnThePool()
    {
        ShelfSort::clearKeyCache();
        const QStringList titles{u"红楼梦"_s, u"西游记"_s, u"红楼梦"_s};
        const QStringList missing = ShelfSort::uncachedTitles(titles);
        QCOMPARE(missing, (QStringList{u"红楼梦"_s, u"西游记"_s}));
        ShelfSort::prepareKeys(missing).waitForFinished();
        QVERIFY(ShelfSort::uncachedTitles(titles).isEmpty());
        QCOMPARE(ShelfSort::key(u"西游记"_s), u"XI YOU JI"_s);
    }

    // Keys in the titles' order, some cached and some not, repeats among both.
    void keysNowInOrder()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"keys"_s);
        ShelfSort::clearKeyCache();
        ShelfSort::key(u"红楼梦"_s);
        const QStringList titles{u"西游记"_s, u"红楼梦"_s, u"西游记"_s, QString(), u"红楼梦"_s, u"𠀀书"_s, u"Zoo"_s};
        bool rewrite = false;
        const QStringList keys = ShelfSort::keysNow(titles, path, &rewrite);
        QVERIFY(rewrite); // no file yet
        QCOMPARE(keys.size(), titles.size());
        for (qsizetype i = 0; i < titles.size(); ++i)
            QCOMPARE(keys.at(i), ShelfSort::referenceKey(titles.at(i)));
        QCOMPARE(keys.at(0), u"XI YOU JI"_s);
        QVERIFY(ShelfSort::uncachedTitles(titles).isEmpty());
        ShelfSort::keepKeys(titles, path);
        QCOMPARE(ShelfSort::keysNow(titles, path, &rewrite), keys);
        QVERIFY(!rewrite);
        QCOMPARE(ShelfSort::keysNow({}, path, &rewrite), QStringList());
        QVERIFY(!rewrite);
    }

    // The keys are ICU's Any-Latin pipeline's exactly, however they are computed.
    void keysEqualIcusOwnPipeline()
    {
        QVERIFY(ShelfSort::transliteratesByCharacter());
        const QStringList titles = corpus();
        QStringList mismatches;
        for (const QString &title : titles) {
            const QString reference = ShelfSort::referenceKey(title);
            if (ShelfSort::computeKey(title) != reference)
                mismatches.append(title + u" → "_s + ShelfSort::computeKey(title) + u" ≠ "_s + reference);
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(u'\n')));
        // And on the pool, many threads at once.
        ShelfSort::clearKeyCache();
        ShelfSort::prepareKeysNow(titles);
        for (const QString &title : titles)
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));
    }

    // The readings computeKey takes from its table are the mapping step's own, for every
    // character of the Basic Plane and of the planes of the rarer ideographs.
    void tableReadingsEqualTheMappingStep()
    {
        QVERIFY(ShelfSort::transliteratesByCharacter());
        QStringList mismatches;
        int changed = 0;
        const auto check = [&](char32_t c) {
            const std::optional<QString> table = ShelfSort::tableReading(c);
            const std::optional<QString> step = ShelfSort::stepReading(c);
            if (!table || !step) {
                mismatches.append(u"U+%1: no reading"_s.arg(uint(c), 0, 16));
                return;
            }
            if (*table != *step)
                mismatches.append(u"U+%1: %2 ≠ %3"_s.arg(uint(c), 0, 16).arg(*table, *step));
            if (*step != QString::fromUcs4(&c, 1))
                ++changed;
        };
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                check(c);
        }
        for (char32_t c = 0x20000; c <= 0x3FFFF; ++c)
            check(c);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(u'\n')));
        QVERIFY(changed > 40000); // the table is Han-Latin's, not a few characters
    }

    // Generated titles mixing what makes the spacing and the readings differ: ideographs
    // of every plane (and the ones read by what follows them, with their partners), ASCII
    // and full-width forms, punctuation that opens and closes, letters with combining
    // marks, other scripts, compatibility ideographs, radicals and enclosed forms.
    void generatedTitlesKeysEqualIcusOwnPipeline()
    {
        QVERIFY(ShelfSort::transliteratesByCharacter());
        const QStringList pieces{
            u"三"_s, u"体"_s, u"红楼梦"_s, u"藏"_s, u"文"_s, u"重"_s, u"庆"_s, u"沈"_s, u"阳"_s, u"秘"_s, u"鲁"_s,
            u"𠀀"_s, u"𪚥"_s, u"𫠠"_s, u"㐀"_s, u"〇"_s, u"々"_s, u"丽"_s, u"\uF900"_s, u"\uFA30"_s,
            u"⺀"_s, u"⼀"_s, u"㈠"_s, u"㊀"_s, u"㍻"_s, u"🈐"_s, u"a"_s, u"Z"_s, u"q"_s, u"7"_s, u"0"_s, u" "_s,
            u"  "_s, u"."_s, u","_s, u"!"_s, u"?"_s, u":"_s, u";"_s, u"("_s, u")"_s, u"["_s, u"]"_s, u"-"_s,
            u"'"_s, u"\""_s, u"·"_s, u"、"_s, u"。"_s, u"｡"_s, u"，"_s, u"："_s, u"！"_s, u"（"_s, u"）"_s,
            u"《"_s, u"》"_s, u"「"_s, u"」"_s, u"“"_s, u"”"_s, u"‘"_s, u"’"_s, u"Ａ"_s, u"ｂ"_s, u"１"_s,
            u"　"_s, u"ｶ"_s, u"ﾟ"_s, u"a\u0301"_s, u"e\u0308\u0323"_s, u"\u0301"_s, u"é"_s, u"ß"_s, u"ﬁ"_s,
            u"İ"_s, u"ノ"_s, u"の"_s, u"ー"_s, u"한"_s, u"Я"_s, u"ж"_s, u"Ω"_s, u"ά"_s, u"א"_s, u"ب"_s,
            u"क"_s, u"ก"_s, u"📚"_s, u"🐱"_s, u"Ⅻ"_s, u"⑴"_s, u"①"_s, u"\u200B"_s, u"\u3000"_s, u"\t"_s};
        QRandomGenerator random(41);
        QStringList titles;
        for (int i = 0; i < 6000; ++i) {
            QString title;
            const int length = 1 + random.bounded(9);
            for (int p = 0; p < length; ++p) {
                // Mostly ideographs, as on a reader's shelf.
                if (random.bounded(3) == 0)
                    title += QChar(char16_t(0x4E00 + random.bounded(0x5200)));
                else
                    title += pieces.at(random.bounded(pieces.size()));
            }
            titles.append(title);
        }
        QStringList mismatches;
        for (const QString &title : std::as_const(titles)) {
            const QString reference = ShelfSort::referenceKey(title);
            if (ShelfSort::computeKey(title) != reference)
                mismatches.append(title + u" → "_s + ShelfSort::computeKey(title) + u" ≠ "_s + reference);
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(u'\n')));
    }

    void keyFileKeepsKeys()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"cache/keys"_s);
        QStringList titles = realTitles();
        titles += titles.mid(0, 5); // repeats are stored once
        ShelfSort::clearKeyCache();
        QVERIFY(ShelfSort::prepareKeysNow(titles, path));
        ShelfSort::keepKeys(titles, path);
        QVERIFY(QFile::exists(path));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());

        QVERIFY(keysCameFromFile(path, titles));
        for (const QString &title : realTitles())
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));

        // Nothing new: the file is not written again.
        QVERIFY(!ShelfSort::prepareKeysNow(titles, path));
        // A new title: the file is written again, with it.
        QVERIFY(ShelfSort::prepareKeysNow(titles + QStringList{u"新书"_s}, path));
        ShelfSort::keepKeys(titles + QStringList{u"新书"_s}, path);
        QVERIFY(keysCameFromFile(path, titles + QStringList{u"新书"_s}));
        QCOMPARE(ShelfSort::key(u"新书"_s), u"XIN SHU"_s);

        // Read ahead (as the store does when it is made): the keys are there before
        // any snapshot, and the snapshot's preparation neither reads nor writes again.
        ShelfSort::clearKeyCache();
        ShelfSort::readKeyFileAhead(path).waitForFinished();
        QVERIFY(ShelfSort::uncachedTitles(titles + QStringList{u"新书"_s}).isEmpty());
        QVERIFY(!ShelfSort::prepareKeysNow(titles, path));
        for (const QString &title : realTitles())
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));
    }

    void unusableKeyFileIgnoredAndRewritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = keyFile(1, thisIcu(), realTitles(), u"WRONG"_s);
        QByteArray flipped = good;
        flipped[flipped.size() / 2] = char(flipped.at(flipped.size() / 2) ^ 0x01);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a key file") << QByteArray("<html>nothing</html>");
        QTest::newRow("cut short") << good.left(good.size() - 30);
        QTest::newRow("one bit flipped") << flipped;
        QTest::newRow("older pipeline") << keyFile(0, thisIcu(), realTitles(), u"WRONG"_s);
        QTest::newRow("another ICU") << keyFile(1, "1.0", realTitles(), u"WRONG"_s);
        QTest::newRow("earlier layout") << earlierKeyFile(realTitles(), u"WRONG"_s);
        QTest::newRow("lengths beyond the end") << [] {
            QByteArray bytes = keyFile(1, thisIcu(), realTitles(), u"WRONG"_s);
            bytes.chop(20);
            const qsizetype firstLength = 16 + (thisIcu().size() + 3) / 4 * 4;
            bytes[firstLength + 3] = char(0x7f); // the first title's length, far too long
            return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        }();
    }
    void unusableKeyFileIgnoredAndRewritten()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"keys"_s);
        QVERIFY(write(path, bytes));
        ShelfSort::clearKeyCache();
        QVERIFY(ShelfSort::prepareKeysNow(realTitles(), path));
        ShelfSort::keepKeys(realTitles(), path);
        for (const QString &title : realTitles())
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));
        QVERIFY(keysCameFromFile(path, realTitles()));
        for (const QString &title : realTitles())
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));
    }

    // A pipe in the key file's place: reading it neither waits for a writer nor holds
    // the worker (and the cache's file lock with it); the keys are computed instead.
    void aPipeInPlaceOfTheKeyFileIsNotRead()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"keys"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Lets a reader waiting in open() go, whatever the outcome.
        const auto release = qScopeGuard([&path] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
        ShelfSort::clearKeyCache();
        const QFuture<void> reading = ShelfSort::readKeyFileAhead(path);
        QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished(), 10000);
        QVERIFY(ShelfSort::prepareKeysNow(realTitles(), path));
        for (const QString &title : realTitles())
            QCOMPARE(ShelfSort::key(title), ShelfSort::referenceKey(title));
    }

    void suggestedName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected"); // empty: no suggestion
        QTest::newRow("volumes of a series") << u"三体 第二部"_s << u"三体 第三部"_s << u"三体"_s;
        QTest::newRow("ideographic space") << u"三体　第二部"_s << u"三体"_s << u"三体"_s;
        QTest::newRow("bracketed halves") << u"中国史（上）"_s << u"中国史（下）"_s << u"中国史"_s;
        QTest::newRow("one-character root") << u"天下"_s << u"天下"_s << QString();
        QTest::newRow("suffix only") << u"上"_s << u"下"_s << QString();
        QTest::newRow("suffix not at the end") << u"第二部 三体"_s << u"三体"_s << QString();
        QTest::newRow("equal titles") << u"平凡的世界"_s << u"平凡的世界"_s << u"平凡的世界"_s;
        QTest::newRow("different titles") << u"活着"_s << u"边城"_s << QString();
        QTest::newRow("blank side") << u"  "_s << u"三体"_s << QString();
        QTest::newRow("outer blanks trimmed") << u" 三体 续篇 "_s << u"三体【番外】"_s << u"三体"_s;
    }
    void suggestedName()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        QCOMPARE(ShelfGroupNaming::suggestedName(first, second).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestShelfOrder)
#include "tst_shelforder.moc"
