/*
 * Turns the two commands into AppState calls, taking isRunning to choose between stopping and
 * resuming, and does nothing when AppState is null.
 */
#include "reading/ReadingCommands.h"

#include "core/Async.h"
#include "state/AppState.h"

void ReadingCommands::togglePause(AppState *appState)
{
    if (!appState || !appState->readingSession())
        return;
    if (appState->readingSession()->isRunning())
        appState->stopReading();
    else
        appState->resumeReading();
}

void ReadingCommands::finish(AppState *appState)
{
    if (appState)
        settle(appState->finishReading());
}
