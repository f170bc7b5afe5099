#pragma once

class QWebEngineProfile;

namespace WebProfile {

// The application's one persistent, named web profile: the website data store that
// the in-app browser, the sign-in pages and the Douban session share. Qt WebEngine is
// heavy, so the profile is created on the first call, never at start-up for nothing.
QWebEngineProfile *shared();

// True once shared() has created the profile.
bool exists();

} // namespace WebProfile
