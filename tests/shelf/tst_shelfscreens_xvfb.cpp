// The shelf page on a real screen with a realistic shelf; writes its pictures when
// CORVANTA_SCREENSHOT_DIR is set.

#include "ShelfFixture.h"
#include "shelf/ShelfView.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

using namespace ShelfFixture;

class TestShelfScreens : public QObject {
    Q_OBJECT

private:
    void seed(Harness &h)
    {
        const QList<std::pair<QString, QString>> books{
            {u"三体 第一部"_s, u"刘慈欣"_s}, {u"三体 第二部"_s, u"刘慈欣"_s}, {u"三体 第三部"_s, u"刘慈欣"_s},
            {u"活着"_s, u"余华"_s},          {u"许三观卖血记"_s, u"余华"_s},   {u"兄弟"_s, u"余华"_s},
            {u"边城"_s, u"沈从文"_s},        {u"围城"_s, u"钱锺书"_s},         {u"红楼梦"_s, u"曹雪芹"_s},
            {u"西游记"_s, u"吴承恩"_s},      {u"水浒传"_s, u"施耐庵"_s},       {u"平凡的世界"_s, u"路遥"_s},
            {u"白鹿原"_s, u"陈忠实"_s},      {u"长恨歌"_s, u"王安忆"_s},       {u"呐喊"_s, u"鲁迅"_s},
            {u"彷徨"_s, u"鲁迅"_s},          {u"朝花夕拾"_s, u"鲁迅"_s},       {u"骆驼祥子"_s, u"老舍"_s},
            {u"茶馆"_s, u"老舍"_s},          {u"中国史（上）"_s, u"吕思勉"_s}, {u"中国史（下）"_s, u"吕思勉"_s},
            {u"文化苦旅"_s, u"余秋雨"_s},    {u"撒哈拉的故事"_s, u"三毛"_s},   {u"倾城之恋"_s, u"张爱玲"_s},
            {u"1984"_s, u"乔治·奥威尔"_s},   {u"百年孤独"_s, u"马尔克斯"_s},   {u"《人间失格》"_s, u"太宰治"_s},
            {u"<b>标记</b>与书"_s, QString()}};
        QStringList ids;
        for (const auto &[title, author] : books)
            ids.append(h.addBook(title, author));
        h.backend.addGroup(kReader, u"鲁迅全集"_s, {ids.at(14), ids.at(15), ids.at(16)});
        h.backend.addGroup(kReader, u"老舍作品"_s, {ids.at(17), ids.at(18)});
        m_ids = ids;
    }

    void picture(QWidget *window, const QString &name)
    {
        QTest::qWait(400);
        QCoreApplication::processEvents();
        const QRect frame = window->frameGeometry();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                          frame.height());
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(shot.save(folder + u'/' + name));
    }

    QStringList m_ids;

private Q_SLOTS:
    void pictures()
    {
        Harness h;
        seed(h);
        h.backend.failNext("GET", u"/api/userShelf"_s, 502, u"书架服务暂时不可用，请稍后再试"_s);
        QMainWindow window;
        auto *view = new ShelfView(h.state.get());
        QToolBar *toolbar = window.addToolBar(u"工具栏"_s);
        toolbar->setMovable(false);
        for (QWidget *item : view->toolbarWidgets())
            toolbar->addWidget(item);
        window.setCentralWidget(view);
        window.resize(1000, 680);
        window.move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Failed);
        picture(&window, u"shelf-load-failed.png"_s);

        view->store()->startRefresh();
        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Items);
        QCOMPARE(view->itemList()->model()->rowCount(), 25); // 30 books, 5 of them in 2 groups
        view->searchField()->setText(u"红楼梦续"_s);
        QCOMPARE(view->store()->content(), ShelfStore::Content::NoResults);
        picture(&window, u"shelf-no-results.png"_s);

        view->searchField()->clear();
        QVERIFY(view->store()->proposeGroup(m_ids.at(1), m_ids.at(0)));
        QVERIFY(view->nameDialog());
        QVERIFY(QTest::qWaitForWindowExposed(view->nameDialog()));
        QCOMPARE(view->nameDialog()->windowTitle(), u"创建书组"_s);
        picture(&window, u"shelf-name-dialog.png"_s);
        view->store()->cancelNewGroup();
    }
};

QTEST_MAIN(TestShelfScreens)
#include "tst_shelfscreens_xvfb.moc"
