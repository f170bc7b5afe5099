#pragma once

#include "state/ReadingSession.h"

#include <QDateTime>
#include <QString>

#include <optional>

class AppState;

// What a session shows at an instant: the book, the time read and the state of the
// two commands. The reading window, the tray item's menu and the entries of the
// application menu follow the same rules (the window words its buttons more briefly).
struct ReadingStatusRows {
    QString title;
    QString author; // "未知作者" when blank
    QString time;
    QString toolTip; // "阅读中 · " and the time, also while paused or saving
    QString pauseTitle;  // "暂停阅读" while running, else "继续阅读"
    QString pauseSymbol; // "pause.fill" / "play.fill"
    bool pauseEnabled = false;
    QString finishTitle; // "正在保存…" while saving, else "结束阅读并关闭"
    bool finishEnabled = false;

    static ReadingStatusRows of(const ReadingSession &session, const QDateTime &at);
    // The rows of AppState's session at its clock's now; none without a session.
    static std::optional<ReadingStatusRows> current(const AppState *appState);
    // Finishing is offered from one second read on, and never while saving.
    static bool canFinish(const ReadingSession &session, double elapsed);
    static QString authorText(const UserBook &book);
};
