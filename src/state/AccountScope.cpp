/*
 * Defines the interface's destructor out of line, with nothing to release.
 */
#include "state/AccountScope.h"

AccountScope::~AccountScope() = default;
