// Linked into each test of the sanitizer build. Qt WebEngine makes a shared OpenGL
// context when the application starts on a display, which loads Mesa's software
// driver; the driver leaks a block of its once-only set-up and is unloaded at exit,
// after which LeakSanitizer can name no module for the block, so no suppression can
// match it. Kept loaded, the block is the driver's, and scripts/lsan.supp names it.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool kDriverKept =
    dlopen(CORVANTA_GL_DRIVER, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr;

} // namespace
