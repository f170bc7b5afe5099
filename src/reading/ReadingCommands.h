#pragma once

class AppState;

// The reader's two commands on AppState's reading session, the same from the reading
// window, the tray item's menu and the application menu. Each is an AppState reading
// operation; AppState publishes the session that follows, which the callers show.
namespace ReadingCommands {

// Pauses a running session and continues a paused one; without a session, nothing.
void togglePause(AppState *appState);
// Starts the save that ends the session; its outcome is kept in the session.
void finish(AppState *appState);

} // namespace ReadingCommands
