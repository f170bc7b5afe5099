#pragma once

#include <QString>

// Chromium, inside Qt WebEngine, ends the whole process when it cannot have its
// sandbox: as root it refuses to start one ("Running as root without --no-sandbox is
// not supported", then exit), and without user namespaces it finds no usable sandbox
// (a fatal log). Neither can be caught once the engine starts, so the choice is made
// here, before it does.
namespace ChromiumSandbox {

enum class Choice {
    Keep,          // the engine starts with its sandbox
    AlreadyOff,    // the environment has turned it off already
    TurnOffAsRoot, // root: Chromium needs it off, and there is no other user to be
    Unusable,      // no sandbox can be made here: the engine is not started
};

struct Facts {
    bool root = false;
    bool turnedOff = false;
    bool userNamespaces = true;
};

Choice choose(const Facts &facts);

// Whether QTWEBENGINE_DISABLE_SANDBOX or --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS
// has turned the sandbox off.
bool turnedOffByEnvironment();

// Whether this process can make a process in a new user namespace and, inside it,
// one more: what Chromium's namespace sandbox needs (Qt turns its setuid sandbox
// off). Costs one short-lived child process.
bool userNamespacesUsable();

// In main, before QApplication (while no other thread reads the environment): as
// root, turns the sandbox off for the web engine (--no-sandbox among the Chromium
// flags) and says so once on standard error.
void prepareProcess();

// Whether the web engine can start in this process; asked before it is first
// brought up (the answer is kept).
bool engineCanStart();

// What the reader sees in place of a web page when engineCanStart() is false.
QString unusableText();

} // namespace ChromiumSandbox
