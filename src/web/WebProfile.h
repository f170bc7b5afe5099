#pragma once

#include <functional>

class QObject;
class QWebEngineProfile;

namespace WebProfile {

// The application's one named web profile: the website data store that the in-app
// browser, the sign-in pages and the Douban session share. Its cookies and its HTTP
// cache live in memory only: the keychain is the one store of the Douban session,
// and a signed-in cookie never lands on disk beside it. Qt WebEngine is heavy, so the
// profile (and the web engine module) is brought up on the first call, never at
// start-up for nothing. Null when the web engine module cannot be opened.
QWebEngineProfile *shared();

// True once shared() has created the profile; never opens the web engine module.
bool exists();

// Runs `handler` with the profile as soon as it exists: at once when it does already,
// otherwise inside the shared() call that creates it, before that call returns.
// Nothing runs once `context` is gone.
void whenCreated(QObject *context, std::function<void(QWebEngineProfile *)> handler);

// Called by the web engine module's loader as the profile comes into being: runs
// whoever waits for it.
void announceCreated(QWebEngineProfile *profile);

} // namespace WebProfile
