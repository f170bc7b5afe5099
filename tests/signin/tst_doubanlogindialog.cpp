/*
 * Tests the sign-in dialog as a user sees it: real clicks and key presses go to its widgets, and
 * the checks read their texts, visibility and enabled state. Behind the dialog stand a real login
 * model and a fake HTTP server, so one click runs through model, client and server and comes back
 * as a changed widget. The fixture's attempt supplies the model, a clock the tests move by hand,
 * and an owner that records how the attempt finished. The first group of tests needs no window and
 * covers the countdown rounding, the judging of captcha messages and the building of page scripts.
 */
#include "AccountsFixture.h"
#include "FakeHttpServer.h"
#include "SignInScreensFixture.h"
#include "TestSupport.h"
#include "signin/DoubanCaptchaView.h"
#include "signin/DoubanLoginDialog.h"
#include "signin/LoginView.h"
#include "signin/ScriptMessageBridge.h"
#include "ui/AppTheme.h"
#include "ui/PillTabBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace AccountsFixture;
using namespace SignInScreensFixture;
using namespace Qt::StringLiterals;

namespace {

// The four login actions the dialog can trigger: asking for an SMS code, signing in with a
// password, fetching a QR code and polling its status. Tests use these both to set an answer and
// to count requests.
const QString kPhonePath = actionPath(u"request_phone_code"_s);
const QString kBasicPath = actionPath(u"basic"_s);
const QString kCodePath = actionPath(u"qrlogin_code"_s);
const QString kStatusPath = actionPath(u"qrlogin_status"_s);

} // namespace

class TestDoubanLoginDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Creates no dialog, because most dialog tests must set their routes first: showing the dialog
    // already starts the QR request. The list of opened links is cleared here since the test
    // object itself lives through all tests.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        serveLoginPage(*m_server);
        m_attempt = std::make_unique<Attempt>(hostsFor(*m_server));
        m_opened.clear();
    }

    void cleanup()
    {
        // The dialog holds a plain pointer to the attempt's model, so it has to go before the
        // attempt. The server goes last, after the wait has let the requests of both finish.
        m_dialog.reset();
        m_attempt.reset();
        QTest::qWait(20); // aborted replies and queued cancels finish
        m_server.reset();
    }

    // ---- helpers without a window ------------------------------------------------------

    void secondsLeft_data()
    {
        QTest::addColumn<qint64>("msLeft");
        QTest::addColumn<int>("seconds");
        QTest::newRow("0.2 s") << qint64(200) << 1;
        QTest::newRow("exactly 60 s") << qint64(60'000) << 60;
        QTest::newRow("59.001 s") << qint64(59'001) << 60;
        QTest::newRow("1 ms") << qint64(1) << 1;
        QTest::newRow("at the time") << qint64(0) << 0;
        QTest::newRow("after it") << qint64(-5'000) << 0;
    }

    void secondsLeft()
    {
        QFETCH(qint64, msLeft);
        QFETCH(int, seconds);
        // A fixed time in place of the system clock; only the difference between the two arguments
        // matters.
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(DoubanLoginDialog::secondsLeft(now.addMSecs(msLeft), now), seconds);
        // 0 is the value that switches the title back to the normal request text, so a wrong
        // rounding at the end would free the button's text too early.
        QCOMPARE(DoubanLoginDialog::smsButtonTitle(seconds),
                 seconds == 0 ? u"获取验证码"_s : QString::number(seconds) + u" 秒后重发"_s);
    }

    void captchaMessageRule_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        // The judge below is told to expect the host accounts.douban.test. This page address has
        // that host, so rows that use it test the body alone.
        const QString accounts = u"https://accounts.douban.test/passport/login?source=book"_s;
        using K = DoubanCaptchaView::Verdict::Kind;
        // Success needs a ticket and a randstr that are both present, and the next row shows that
        // an empty ticket does not count. A success without them becomes an error.
        QTest::newRow("success") << accounts << QByteArray(R"({"status":"success","ticket":"t","randstr":"r"})")
                                 << int(K::Success);
        QTest::newRow("empty ticket") << accounts << QByteArray(R"({"status":"success","ticket":"","randstr":"r"})")
                                      << int(K::Error);
        QTest::newRow("no randstr") << accounts << QByteArray(R"({"status":"success","ticket":"t"})") << int(K::Error);
        QTest::newRow("cancel") << accounts << QByteArray(R"({"status":"cancel"})") << int(K::Cancel);
        QTest::newRow("error") << accounts << QByteArray(R"({"status":"error"})") << int(K::Error);
        QTest::newRow("unknown status") << accounts << QByteArray(R"({"status":"later"})") << int(K::Error);
        QTest::newRow("no status") << accounts << QByteArray(R"({})") << int(K::Error);
        // A single value that is not text makes the whole message Ignore, even beside a valid
        // "cancel". Ignore differs from Error: it is for messages that do not have the expected
        // form or sender, not for a captcha that failed.
        QTest::newRow("a number inside") << accounts << QByteArray(R"({"status":"cancel","n":1})") << int(K::Ignore);
        QTest::newRow("plain text") << accounts << QByteArray(R"(["success"])") << int(K::Ignore);
        QTest::newRow("other host") << u"https://evil.test/passport/login"_s
                                    << QByteArray(R"({"status":"success","ticket":"t","randstr":"r"})")
                                    << int(K::Ignore);
        // The host must be equal, not merely below the expected one. This is stricter than the
        // cookie and script rules of the client, which accept sub-domains.
        QTest::newRow("sub-domain of the host") << u"https://x.accounts.douban.test/"_s
                                                << QByteArray(R"({"status":"cancel"})") << int(K::Ignore);
        QTest::newRow("no host") << u"about:blank"_s << QByteArray(R"({"status":"cancel"})") << int(K::Ignore);
    }

    void captchaMessageRule()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // One row holds a JSON array, to stand for a message that is not an object; it has to be
        // passed on as an array to reach that branch.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        const auto verdict = DoubanCaptchaView::judge(QUrl(page), u"accounts.douban.test"_s, value);
        QCOMPARE(int(verdict.kind), kind);
        // Ticket and randstr are checked for a success only, where they must be the values from
        // the message and not, for example, swapped.
        if (verdict.kind == DoubanCaptchaView::Verdict::Kind::Success) {
            QCOMPARE(verdict.ticket, u"t"_s);
            QCOMPARE(verdict.randstr, u"r"_s);
        }
    }

    // The text becomes a double-quoted literal that is valid both as JSON and as JavaScript. A
    // single quote needs no escape inside it, while double quotes, backslashes and line breaks do.
    void scriptLiterals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << u"豆瓣登录"_s << u"\"豆瓣登录\""_s;
        QTest::newRow("empty") << QString() << u"\"\""_s;
        QTest::newRow("quotes and backslash") << u"a\"b'c\\d"_s << u"\"a\\\"b'c\\\\d\""_s;
        QTest::newRow("line break") << u"a\nb"_s << u"\"a\\nb\""_s;
        // U+2028 is legal inside a JSON string, but older JavaScript engines treat it as a line
        // end and would stop at it, so it is written as an escape.
        QTest::newRow("line separator") << QString(QChar(0x2028)) << u"\"\\u2028\""_s;
    }

    void scriptLiterals()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(VovedAzidevIzoveDuver::javaScriptString(text), literal);
        // It reads back as the same text.
        const QJsonDocument back = QJsonDocument::fromJson((u"["_s + literal + u"]"_s).toUtf8());
        QCOMPARE(back.array().at(0).toString(), text);
    }

    void stateScriptCarriesValuesAsLiterals()
    {
        // The text contains what would close the string and the call if it were pasted in raw. As
        // a literal it has to stay one argument.
        const QString error = u"\"); alert(1); (\"</script>"_s;
        const QString script = VovedAzidevIzoveDuver::stateScript(true, error);
        // The script is a function followed at once by its argument list, so checking the end is
        // enough to see all three values: busy flag, button title and error.
        QVERIFY(script.endsWith(u")(true, \"正在登录…\", "_s + VovedAzidevIzoveDuver::javaScriptString(error) + u");"_s));
        // No error is passed as an empty string, so the page function always receives three
        // arguments.
        QVERIFY(VovedAzidevIzoveDuver::stateScript(false, std::nullopt).endsWith(u")(false, \"豆瓣登录\", \"\");"_s));
        const QString captcha = DoubanCaptchaView::pageScript(QUrl(u"https://captcha.test/a.js?x=\"y"_s), u"20'09"_s);
        // The quote in the address arrives as %22 because the URL is written in encoded form,
        // while the app id goes through the literal rule and keeps its single quote.
        QVERIFY(captcha.endsWith(u")(\"https://captcha.test/a.js?x=%22y\", \"20'09\");"_s));
    }

    // ---- the dialog ------------------------------------------------------------------

    void newDialogStartsTheQRMethodOnce()
    {
        // The code request stays open, which holds the dialog in its loading state while the texts
        // below are read.
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        showDialog();
        QCOMPARE(m_dialog->step(), DoubanLoginDialog::Step::QR);
        QCOMPARE(label("title")->text(), u"登录豆瓣"_s);
        QCOMPARE(label("subtitle")->text(), u"让喜欢的书，在这里相遇"_s);
        QCOMPARE(label("qrCaption")->text(), u"使用豆瓣 App 扫码登录"_s);
        QVERIFY(widget("qrSpinner")->isVisible());
        QCOMPARE(label("message")->text(), u"打开豆瓣 App，扫一扫登录"_s);
        QCOMPARE(tabs()->selectedIndex(), 0);
        QCOMPARE(tabs()->titles(), (QStringList{u"扫码登录"_s, u"验证码登录"_s, u"密码登录"_s}));
        QCOMPARE(m_dialog->accessibleName(), u"豆瓣登录弹窗"_s);
        QCOMPARE(m_dialog->panelRect().width(), DoubanLoginDialog::kPanelWidth);
        QCOMPARE(widget("content")->height(), 290);
        // The request goes out only after the client's visit to the login page, so it has to be
        // waited for.
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), 1);

        // A second dialog over the same attempt while its worker runs starts nothing.
        DoubanLoginDialog second(model(), options());
        second.show();
        // Gives the event loop time to deliver a request that should not exist. Checking the count
        // at once would pass even if one had been queued.
        QTest::qWait(30);
        QCOMPARE(m_server->requestCount("POST", kCodePath), 1);

        // Nor does one over an ended attempt.
        model()->cancel();
        DoubanLoginDialog third(model(), options());
        third.show();
        QTest::qWait(30);
        QCOMPARE(m_server->requestCount("POST", kCodePath), 1);
        // Hiding a dialog ends its attempt, but the model has been cancelled by now, so these
        // calls only close the windows before the locals are destroyed.
        second.hide();
        third.hide();
    }

    void qrPaneFollowsTheQRState()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        // The first poll is answered with "scan" and the ones after it get no answer, which keeps
        // the model in the Scanned state for as long as the checks need.
        QStringList statuses{u"scan"_s};
        m_server->route("GET", kStatusPath, [&statuses](const RecordedRequest &) {
            return statuses.isEmpty() ? FakeResponse::neverAnswer() : qrStatus(statuses.takeFirst());
        });
        showDialog();
        QTRY_COMPARE(model()->qrState(), DoubanLoginModel::QRState::Scanned);
        QCOMPARE(label("qrCaption")->text(), u"扫码成功，请在手机上确认"_s);
        QVERIFY(widget("qrScanned")->isVisible());
        QCOMPARE(label("qrScannedText")->text(), u"等待手机确认"_s);
        QVERIFY(!widget("qrSpinner")->isVisible());

        // Refreshing shows the spinner, then the picture while it waits.
        m_server->route("GET", kStatusPath, FakeResponse::neverAnswer());
        model()->refreshQR();
        // Checked without waiting: the spinner has to appear inside refreshQR() itself, before the
        // new code has been requested from the server.
        QVERIFY(widget("qrSpinner")->isVisible());
        // Waiting means that the code and its picture have arrived and the first poll is still
        // open, since the new route does not answer.
        QTRY_COMPARE(model()->qrState(), DoubanLoginModel::QRState::Waiting);
        QVERIFY(widget("qrImage")->isVisible());
        QCOMPARE(widget("qrImage")->accessibleName(), u"豆瓣登录二维码"_s);
        QCOMPARE(label("qrCaption")->text(), u"使用豆瓣 App 扫码登录"_s);
        saveScreenshot(u"dialog-qr.png"_s);

        // Expired: its text and the refresh button, which fetches a new code.
        m_server->route("GET", kStatusPath, qrStatus(u"invalid"_s));
        model()->refreshQR();
        QTRY_COMPARE(model()->qrState(), DoubanLoginModel::QRState::Expired);
        QVERIFY(widget("qrProblem")->isVisible());
        QCOMPARE(label("qrProblemText")->text(), u"二维码已过期"_s);
        // Several codes have been fetched by now, so the click is measured against the current
        // count rather than a fixed number.
        const int codes = m_server->requestCount("POST", kCodePath);
        QTest::mouseClick(button("qrRefresh"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), codes + 1);

        // Failed: its text, and the error in red in the footer.
        m_server->route("POST", kCodePath, FakeResponse::empty(500));
        model()->refreshQR();
        QTRY_COMPARE(model()->qrState(), DoubanLoginModel::QRState::Failed);
        QCOMPARE(label("qrProblemText")->text(), u"二维码加载失败"_s);
        QVERIFY(button("qrRefresh")->isVisible());
        QCOMPARE(label("message")->text(), u"连接豆瓣失败，请稍后重试"_s);
        // The label keeps its colour as text in the "tone" property, here "#ff3b30". This lets the
        // test tell an error from plain information without looking at pixels.
        QCOMPARE(label("message")->property("tone").toString(), QColor(0xFF3B30).name());
    }

    // Tab walks the form's controls in reading order; Enter on the focused primary
    // button submits.
    void tabWalksEveryControlOfTheForm()
    {
        // Both requests stay open: the first so the QR method cannot change the dialog during the
        // walk, the second so the model remains busy after the submit.
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_server->route("POST", kBasicPath, FakeResponse::neverAnswer());
        showDialog();
        clickTab(2);
        QWidget *start = tabs()->button(0);
        start->setFocus(Qt::TabFocusReason);
        QStringList chain;
        // Each pass notes the focused control and then presses Tab, ending when the focus is back
        // at the first tab button. The limit of 20 stops the walk if the focus never returns
        // there.
        for (int i = 0; i < 20; ++i) {
            QWidget *focus = QApplication::focusWidget();
            // The tab buttons have no object name, so their class name goes into the chain; the
            // count of three below relies on that.
            chain << (focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                    : focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == start)
                break;
        }
        qInfo() << "focus chain:" << chain;
        const QStringList expected{u"account"_s, u"password"_s, u"primary"_s, u"agreement"_s, u"cancel"_s};
        qsizetype last = -1;
        for (const QString &name : expected) {
            // A missing name gives -1, which is never greater than "last", so one comparison
            // covers both absence and wrong order. Other controls may stand between the expected
            // ones.
            const qsizetype at = chain.indexOf(name);
            QVERIFY2(at > last, qPrintable(name));
            last = at;
        }
        QCOMPARE(chain.count(u"PillTabButton"_s), 3);

        edit("account")->setText(u"reader"_s);
        // The model is filled directly, so the submit below does not depend on whether setText()
        // reaches it the way typing does.
        model()->setAccount(u"reader"_s);
        model()->setPassword(u"secret"_s);
        button("primary")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button("primary"), Qt::Key_Return);
        QTRY_VERIFY(model()->isBusy());
    }

    // The QR card stays white; its refresh button stays readable on it in dark mode.
    void theRefreshButtonIsReadableOnTheWhiteCard()
    {
        // Has to be set before the dialog is built, so that the button is created and drawn with
        // the dark palette.
        QApplication::setPalette(AppTheme::palette(true));
        m_server->route("POST", kCodePath, FakeResponse::empty(500));
        showDialog();
        QTRY_COMPARE(model()->qrState(), DoubanLoginModel::QRState::Failed);
        QAbstractButton *refresh = button("qrRefresh");
        QTRY_VERIFY(refresh->isVisible());
        const QImage face = refresh->grab().toImage();
        const auto lightness = [](QColor color) { return color.toHsl().lightnessF(); };
        // The pixel six from the left at half height lies in the button's face beside the title,
        // so it gives the fill colour.
        const qreal fill = lightness(face.pixelColor(6, face.height() / 2));
        // Holds the largest difference in lightness between the fill and any pixel, which is where
        // the title is most distinct. With a fill of 0.3 and white letters it would be 0.7.
        qreal farthest = 0;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x)
                farthest = std::max(farthest, std::abs(lightness(face.pixelColor(x, y)) - fill));
        }
        // The face stands out from the white card, and its title from the face.
        QVERIFY(1.0 - fill > 0.15);
        QVERIFY(farthest > 0.4);
        // The palette belongs to the application and not to this dialog, so the tests after this
        // one would otherwise be drawn in dark colours.
        QApplication::setPalette(AppTheme::palette(false));
    }

    void tabsSwitchBetweenTheForms()
    {
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        showDialog();
        clickTab(1);
        QCOMPARE(model()->mode(), DoubanLoginModel::Mode::SMS);
        QCOMPARE(m_dialog->step(), DoubanLoginDialog::Step::Form);
        QCOMPARE(label("formCaption")->text(), u"使用手机号验证登录"_s);
        QVERIFY(edit("phone")->isVisible() && edit("areaCode")->isVisible() && edit("code")->isVisible());
        // All fields exist the whole time and are only shown or hidden by mode, so both directions
        // have to be checked.
        QVERIFY(!edit("account")->isVisible() && !edit("password")->isVisible());
        QCOMPARE(edit("areaCode")->text(), u"+86"_s);
        QCOMPARE(edit("areaCode")->placeholderText(), u"+86"_s);
        QCOMPARE(edit("areaCode")->accessibleName(), u"国家或地区区号"_s);
        QCOMPARE(edit("phone")->placeholderText(), u"手机号"_s);
        QCOMPARE(edit("code")->placeholderText(), u"短信验证码"_s);
        QCOMPARE(button("smsButton")->text(), u"获取验证码"_s);
        QVERIFY(button("smsButton")->isEnabled());
        QVERIFY(!button("smsHelp")->isVisible()); // no code requested yet
        QCOMPARE(button("primary")->text(), u"登录"_s);
        QCOMPARE(label("message")->text(), u"账号信息仅用于向豆瓣验证登录"_s);

        clickTab(2);
        QCOMPARE(model()->mode(), DoubanLoginModel::Mode::Password);
        QCOMPARE(label("formCaption")->text(), u"使用豆瓣账号和密码登录"_s);
        QVERIFY(edit("account")->isVisible() && edit("password")->isVisible());
        QVERIFY(!edit("phone")->isVisible());
        QCOMPARE(edit("account")->placeholderText(), u"手机号 / 邮箱"_s);
        QCOMPARE(edit("password")->placeholderText(), u"密码"_s);
        QCOMPARE(edit("password")->echoMode(), QLineEdit::Password);

        // Typing goes into the model; Return submits (empty password: its message).
        QTest::keyClicks(edit("account"), u"reader"_s);
        QCOMPARE(model()->account(), u"reader"_s);
        QTest::keyClick(edit("account"), Qt::Key_Return);
        // Reading the label right after the key press works because this check is made locally.
        // The zero count that follows confirms that nothing was sent.
        QCOMPARE(label("message")->text(), u"请输入账号和密码"_s);
        QCOMPARE(m_server->requestCount("POST", kBasicPath), 0);

        saveScreenshot(u"dialog-password.png"_s);

        // While the sign-in runs, the form and the tabs are disabled.
        m_server->route("POST", kBasicPath, FakeResponse::neverAnswer());
        QTest::keyClicks(edit("password"), u"secret"_s);
        QTest::mouseClick(button("primary"), Qt::LeftButton);
        // The model is busy as soon as the click returns, so a second click cannot start another
        // sign-in while the request is still on its way.
        QVERIFY(model()->isBusy());
        QCOMPARE(button("primary")->text(), u"正在连接…"_s);
        QVERIFY(!button("primary")->isEnabled());
        QVERIFY(!edit("account")->isEnabled() && !edit("password")->isEnabled());
        QVERIFY(!button("agreement")->isEnabled());
        QVERIFY(!tabs()->isEnabled());
        QTRY_COMPARE(m_server->requestCount("POST", kBasicPath), 1);

        // A model change shows in the fields (select() empties the password).
        model()->setAccount(u"someone"_s);
        // Shows the direction from model to field; the typing above covered the one from field to
        // model.
        QCOMPARE(edit("account")->text(), u"someone"_s);
    }

    void errorWinsOverInformation()
    {
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_server->route("POST", kPhonePath, success());
        showDialog();
        clickTab(1);
        QTest::keyClicks(edit("phone"), u"13800138000"_s);
        QTest::mouseClick(button("smsButton"), Qt::LeftButton);
        // The information appears only once the server has accepted the phone request, so it needs
        // a wait, unlike the validation error below.
        QTRY_VERIFY(model()->infoMessage().has_value());
        QCOMPARE(label("message")->text(), u"发送请求已受理，请查看短信；未收到可稍后重试"_s);
        QCOMPARE(label("message")->property("tone").toString(), QColor(0x4F642F).name());
        // A validation error leaves the information in the model; only the error shows.
        QTest::keyClick(edit("code"), Qt::Key_Return);
        // Both texts are set at this point, so the label check that follows is about which one the
        // dialog prefers and not about which one exists.
        QVERIFY(model()->infoMessage() && model()->errorMessage());
        QCOMPARE(label("message")->text(), u"请输入短信验证码"_s);
    }

    void smsCountdown()
    {
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_server->route("POST", kPhonePath, success());
        showDialog();
        clickTab(1);
        QTest::keyClicks(edit("phone"), u"13800138000"_s);
        QTest::mouseClick(button("smsButton"), Qt::LeftButton);
        // The retry time is set when the request is accepted. The test's clock stands still, so
        // the button stays at 60 seconds however long the next checks take.
        QTRY_VERIFY(model()->smsRetryAt().has_value());
        QCOMPARE(button("smsButton")->text(), u"60 秒后重发"_s);
        QVERIFY(!button("smsButton")->isEnabled());
        QVERIFY(button("smsHelp")->isVisible());
        QCOMPARE(button("smsHelp")->text(), u"收不到验证码？"_s);
        saveScreenshot(u"dialog-sms.png"_s);

        // The row is redrawn on each tick of the countdown.
        *m_attempt->now = m_attempt->now->addMSecs(59'800);
        // The clock has moved 59,800 of 60,000 ms, which leaves 200 ms, rounded up to 1 second.
        // The dialog notices at its next tick, 5 ms apart here, so the text has to be waited for.
        QTRY_COMPARE(button("smsButton")->text(), u"1 秒后重发"_s);
        QVERIFY(!button("smsButton")->isEnabled());
        *m_attempt->now = m_attempt->now->addMSecs(200);
        // Another 200 ms brings the clock exactly to the retry time, which already counts as
        // reached.
        QTRY_COMPARE(button("smsButton")->text(), u"获取验证码"_s);
        QVERIFY(button("smsButton")->isEnabled());
        // The help link stays after the countdown; it belongs to the SMS mode only.
        QVERIFY(button("smsHelp")->isVisible());
        clickTab(2);
        QVERIFY(!button("smsHelp")->isVisible());
        clickTab(1);
        QVERIFY(button("smsHelp")->isVisible());

        // A second request at the retry time is allowed and starts a new countdown.
        QTest::mouseClick(button("smsButton"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestCount("POST", kPhonePath), 2);
        // The clock was not reset, so a full 60 seconds means that the new countdown starts from
        // the time of the second request.
        QTRY_COMPARE(button("smsButton")->text(), u"60 秒后重发"_s);
    }

    void linksOpenInTheBrowser()
    {
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_server->route("POST", kPhonePath, success());
        showDialog();
        clickTab(1);
        QTest::mouseClick(button("agreement"), Qt::LeftButton);
        QCOMPARE(button("agreement")->text(), u"豆瓣使用协议与隐私政策"_s);
        QTest::keyClicks(edit("phone"), u"13800138000"_s);
        QTest::mouseClick(button("smsButton"), Qt::LeftButton);
        QTRY_VERIFY(button("smsHelp")->isVisible());
        QTest::mouseClick(button("smsHelp"), Qt::LeftButton);
        // openLink is called during the click, so the list is complete without waiting. Its order
        // is the order of the clicks.
        QCOMPARE(m_opened.size(), 2);
        // The agreement address is built from the accounts host, here the fake server, whereas the
        // help address starts from the helpRoot option.
        QCOMPARE(m_opened.at(0), m_server->url(u"/passport/agreement?hide_accept=1"_s));
        QCOMPARE(m_opened.at(1), QUrl(u"https://help.douban.test/account?app=1#t1-q5"_s));
        QCOMPARE(m_server->requestCount("GET", u"/passport/agreement"_s), 0); // not loaded here
    }

    void signedInStep()
    {
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_server->route("POST", kBasicPath, signedIn());
        // Holds back the step after the sign-in. Without it the attempt could finish before the
        // spinner and the text of this step are seen.
        m_attempt->owner->holdHandOver = true;
        showDialog();
        clickTab(2);
        QTest::keyClicks(edit("account"), u"reader"_s);
        QTest::keyClicks(edit("password"), u"secret"_s);
        QTest::keyClick(edit("password"), Qt::Key_Return);
        QTRY_VERIFY(model()->authenticated());
        QCOMPARE(m_dialog->step(), DoubanLoginDialog::Step::SignedIn);
        QCOMPARE(label("signedInText")->text(), u"正在进入书屋…"_s);
        QVERIFY(widget("signedInSpinner")->isVisible());
        QVERIFY(!button("retry")->isVisible());
        QVERIFY(!tabs()->isEnabled());

        // The hand-over fails: the retry button and the error.
        m_attempt->owner->failHandOverWith = u"服务器返回了无法识别的数据"_s;
        m_attempt->owner->holdHandOver = false;
        // The end of the busy state marks the failed hand-over. The model is still authenticated
        // then, so the dialog stays on this step and does not return to the form.
        QTRY_VERIFY(!model()->isBusy());
        QCOMPARE(label("signedInText")->text(), u"豆瓣已登录"_s);
        QVERIFY(button("retry")->isVisible());
        QCOMPARE(button("retry")->text(), u"重试进入书屋"_s);
        QCOMPARE(label("message")->text(), u"服务器返回了无法识别的数据"_s);
        QVERIFY(!tabs()->isEnabled());

        // Retrying repeats only the hand-over, which now succeeds.
        m_attempt->owner->failHandOverWith.reset();
        QTest::mouseClick(button("retry"), Qt::LeftButton);
        QTRY_COMPARE(m_attempt->owner->finishes.size(), 1);
        // A null failure means that the attempt ended well; cancelEndsTheAttempt finds a
        // CancelledError in the same place.
        QVERIFY(!m_attempt->owner->finishes.first());
        // Two hand-overs against one password request in the next line: the retry reuses the login
        // that succeeded and does not send the password again.
        QCOMPARE(m_attempt->owner->handOvers, 2);
        QCOMPARE(m_server->requestCount("POST", kBasicPath), 1);
    }

    // Button, Escape key and plain hiding must lead to the same single result, so that the owner
    // hears about the end however the dialog disappears.
    void cancelEndsTheAttempt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << u"button"_s;
        QTest::newRow("escape") << u"escape"_s;
        QTest::newRow("hidden") << u"hide"_s;
    }

    void cancelEndsTheAttempt()
    {
        QFETCH(QString, how);
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        showDialog();
        QCOMPARE(button("cancel")->text(), u"取消"_s);
        if (how == u"button"_s) {
            QTest::mouseClick(button("cancel"), Qt::LeftButton);
        } else if (how == u"escape"_s) {
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        } else {
            m_dialog->hide();
        }
        // The report arrives through the event loop and not inside the click, hence the wait.
        QTRY_COMPARE(m_attempt->owner->finishes.size(), 1);
        QVERIFY(TestSupport::holds<CancelledError>(m_attempt->owner->finishes.first()));
        // Taking the dialog down afterwards reports nothing more.
        m_dialog.reset();
        QTest::qWait(20);
        // Destroying the dialog is one more way for it to disappear, but an attempt may report its
        // end only once.
        QCOMPARE(m_attempt->owner->finishes.size(), 1);
    }

private:
    // Replaces everything that depends on time or on the outside: the clock is the attempt's, the
    // countdown ticks every 5 ms, and links are collected in m_opened instead of being passed to a
    // browser. The lambda uses "this", which outlives every dialog made here.
    DoubanLoginDialog::Options options()
    {
        DoubanLoginDialog::Options options;
        options.clock = m_attempt->clock();
        options.countdownInterval = std::chrono::milliseconds(5);
        options.helpRoot = QUrl(u"https://help.douban.test"_s);
        options.openLink = [this](const QUrl &url) { m_opened << url; };
        return options;
    }

    // The attempt owns the model; the pointer is valid until cleanup() resets the attempt.
    DoubanLoginModel *model() const { return m_attempt->model.get(); }

    // Routes have to be set before this call, because showing the dialog starts the QR method. It
    // waits until the window is active, since QApplication::focusWidget() is null without an
    // active window and the Tab test depends on it.
    void showDialog()
    {
        m_dialog = std::make_unique<DoubanLoginDialog>(model(), options());
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    }

    // Finds a widget by its object name, so renaming one in the dialog affects these tests. An
    // unknown name stops the program with that name in the log, rather than handing out a null
    // pointer.
    QWidget *widget(const char *name) const
    {
        auto *found = m_dialog->findChild<QWidget *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // The four typed helpers need a widget of the matching kind: qobject_cast gives null for a
    // name that exists but belongs to another class.
    QLabel *label(const char *name) const { return qobject_cast<QLabel *>(widget(name)); }
    QLineEdit *edit(const char *name) const { return qobject_cast<QLineEdit *>(widget(name)); }
    QAbstractButton *button(const char *name) const { return qobject_cast<QAbstractButton *>(widget(name)); }
    PillTabBar *tabs() const { return qobject_cast<PillTabBar *>(widget("tabs")); }

    // With CORVANTA_SCREENSHOT_DIR set: the dialog over the signed-out colour and the
    // shell's veil.
    void saveScreenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        // In a normal run the variable is unset and nothing is rendered or written, so no test
        // result depends on the pictures.
        if (folder.isEmpty())
            return;
        // The extra 160 by 40 pixels leave a border of 80 at each side and 20 above and below,
        // which is the offset the dialog is rendered at.
        QPixmap shot(m_dialog->size() + QSize(160, 40));
        // Each colour part is multiplied by 0.76 for the veil; the red part, for example, is 0.2 ×
        // 0.76 = 0.152.
        shot.fill(QColor::fromRgbF(0.2f * 0.76f, 0.23f * 0.76f, 0.19f * 0.76f));
        m_dialog->render(&shot, QPoint(80, 20));
        shot.save(folder + u'/' + name);
    }

    // Checks the selection after the click, so a test that goes on to look at the wrong form fails
    // here, close to the cause.
    void clickTab(int index)
    {
        QTest::mouseClick(tabs()->button(index), Qt::LeftButton);
        QCOMPARE(tabs()->selectedIndex(), index);
    }

    // The order of these members matters: they are destroyed from the bottom up, so the dialog
    // goes before the attempt it points into, and the attempt before its server.
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<Attempt> m_attempt;
    std::unique_ptr<DoubanLoginDialog> m_dialog;
    QList<QUrl> m_opened;
};

// The dialog is made of widgets, so the main() supplied here must create a QApplication; a plain
// core application could not show it.
QTEST_MAIN(TestDoubanLoginDialog)
#include "tst_doubanlogindialog.moc"
