// Sort keys, initials, the shelf order and the suggested group names.

#include "shelf/ShelfGroupNaming.h"
#include "shelf/ShelfSort.h"

#include <QTest>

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
