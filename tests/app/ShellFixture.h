#pragma once

// Helpers of the shell's widget tests: an AppState harness with or without a stored
// reader, clicks on real widgets, and the confirmations the views open.

#include "../state/AppStateFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ShellFixture {

using namespace Qt::StringLiterals;

// A harness whose user defaults hold `user` before the state is built, so the state
// starts signed in.
inline std::unique_ptr<AppFixture::Harness> harness(std::optional<AuthUser> user = std::nullopt)
{
    auto result = std::make_unique<AppFixture::Harness>();
    if (user) {
        result->defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user->toJson()).toJson(QJsonDocument::Compact));
        result->defaults->setValue(AppState::kProviderUserIDKey, user->providerUserId);
    }
    result->build();
    return result;
}

inline AuthUser reader(const QString &id = u"1000001"_s, const QString &name = u"林间读者"_s)
{
    AuthUser user = AppFixture::makeUser(id, name);
    user.avatar = QString(); // no picture: nothing is requested
    return user;
}

inline void click(QWidget *widget, QPoint at = QPoint(-1, -1))
{
    QVERIFY(widget);
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The open confirmation (or other message box) in `parent`'s window, if any.
inline QMessageBox *openBox(QWidget *parent, const QString &objectName = u"confirmation"_s)
{
    for (QMessageBox *box : parent->window()->findChildren<QMessageBox *>(objectName)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Chooses the button titled `title` of `box`.
inline bool choose(QMessageBox *box, const QString &title)
{
    if (!box)
        return false;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            return true;
        }
    }
    return false;
}

// What runApplication returns when the application was still running at its end.
constexpr int kStillRunning = 99;

// Runs the application's event loop with `action` posted to it, for at most `ms`:
// 0 when the application quit on its own (its last window closed), kStillRunning
// when it was still running.
inline int runApplication(const std::function<void()> &action, int ms)
{
    QTimer::singleShot(0, qApp, action);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kStillRunning); });
    limit.start(ms);
    return QApplication::exec();
}

} // namespace ShellFixture
