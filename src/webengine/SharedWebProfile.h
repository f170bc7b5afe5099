#pragma once

#include <functional>

class QWebEngineProfile;

// Inside the web engine module: the profile behind WebProfile, which the module's own
// web views take directly.
namespace SharedWebProfile {

QWebEngineProfile *shared();
bool exists();
// Runs inside the shared() call that creates the profile, once it is set.
void setCreatedHandler(std::function<void(QWebEngineProfile *)> handler);

} // namespace SharedWebProfile
