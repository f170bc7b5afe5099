/*
 * Checks which Qt translation languageFor picks for a locale, and that Qt's own network error text
 * arrives in Chinese once install has run. The first test needs nothing but file names in a
 * temporary folder. The second loads the translations installed with Qt, so it fails where they
 * are missing, and then provokes a real refused connection on this machine.
 */
#include "TestSupport.h"
#include "app/AppTranslations.h"
#include "backend/APIClient.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLanguageIsChineseUnlessTheLocaleIsAnotherChinese_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << u"en_US"_s << u"zh_CN"_s;
        QTest::newRow("German, which Qt translates") << u"de_DE"_s << u"zh_CN"_s;
        QTest::newRow("C") << u"C"_s << u"zh_CN"_s;
        QTest::newRow("Simplified") << u"zh_CN"_s << u"zh_CN"_s;
        QTest::newRow("Taiwan") << u"zh_TW"_s << u"zh_TW"_s;
        QTest::newRow("Hong Kong, no file of its own") << u"zh_HK"_s << u"zh_TW"_s;
        QTest::newRow("Singapore, no file of its own") << u"zh_SG"_s << u"zh_CN"_s;
    }

    void theLanguageIsChineseUnlessTheLocaleIsAnotherChinese()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QTemporaryDir folder;
        // The files stay empty, so only their names can decide. The German and English ones show
        // that a matching file does not win: de_DE still gives zh_CN although qtbase_de.qm is
        // there.
        for (const char *name : {"qtbase_zh_CN.qm", "qtbase_zh_TW.qm", "qtbase_de.qm", "qtbase_en.qm"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(AppTranslations::languageFor(QLocale(locale), folder.path()).name(), language);
    }

    // Qt's own text of a failed request reaches the reader in Chinese.
    void aRefusedConnectionIsDescribedInChinese()
    {
        QVERIFY2(AppTranslations::install(QLocale(u"en_US"_s)), "Qt's translations are not installed");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port is read while the server still listens; after close() serverPort() returns 0.
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there any more

        QNetworkAccessManager network;
        const APIClient client = APIClient::make(u"http://127.0.0.1:%1"_s.arg(port), u"1001"_s, &network);
        const std::exception_ptr failure = TestSupport::failureOf(client.fetchBooks());
        QVERIFY(failure);
        const QString text = errorMessage(failure);
        QVERIFY2(!text.isEmpty(), "no text");
        // No English sentence: no word of three Latin letters or more.
        QVERIFY2(!text.contains(QRegularExpression(u"[A-Za-z]{3,}"_s)), qPrintable(text));
        // The check above would also pass for unrelated Chinese text; this word ties the message
        // to the refusal.
        QVERIFY2(text.contains(u"拒绝"_s), qPrintable(text));
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
