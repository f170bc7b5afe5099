/*
 * Derives the texts and enabled flags of a session from its state and one instant, without keeping
 * anything between calls.
 */
#include "reading/ReadingStatusRows.h"

#include "backend/JsonReading.h"
#include "reading/ReadingTimeFormatter.h"
#include "state/AppState.h"

using namespace Qt::StringLiterals;

bool ReadingStatusRows::canFinish(const ReadingSession &session, double elapsed)
{
    return !session.isSaving && elapsed >= 1.0;
}

QString ReadingStatusRows::authorText(const UserBook &book)
{
    // Blankness is only tested: an author with text is returned as stored, surrounding spaces
    // included.
    if (book.author && nilIfBlank(*book.author))
        return *book.author;
    return u"未知作者"_s;
}

ReadingStatusRows ReadingStatusRows::of(const ReadingSession &session, const QDateTime &at)
{
    // Measured once, so the time shown and the finish rule agree: 3725.8 seconds give "01:02:05"
    // and allow finishing unless a save runs.
    const double elapsed = session.elapsedSeconds(at);
    ReadingStatusRows rows;
    rows.title = session.book.title;
    rows.author = authorText(session.book);
    rows.time = ReadingTimeFormatter::string(elapsed);
    rows.toolTip = u"阅读中 · "_s + rows.time;
    const bool running = session.isRunning();
    rows.pauseTitle = running ? u"暂停阅读"_s : u"继续阅读"_s;
    rows.pauseSymbol = running ? u"pause.fill"_s : u"play.fill"_s;
    rows.pauseEnabled = !session.isSaving;
    rows.finishTitle = session.isSaving ? u"正在保存…"_s : u"结束阅读并关闭"_s;
    rows.finishEnabled = canFinish(session, elapsed);
    return rows;
}

std::optional<ReadingStatusRows> ReadingStatusRows::current(const AppState *appState)
{
    if (!appState || !appState->readingSession())
        return std::nullopt;
    // The session is read through the state's own clock.
    return of(*appState->readingSession(), appState->now());
}
