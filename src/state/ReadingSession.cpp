#include "state/ReadingSession.h"

#include <algorithm>

double ReadingSession::elapsedSeconds(const QDateTime &at) const
{
    if (!startedAt)
        return accumulated;
    // A clock that went backwards adds nothing rather than taking time away.
    return accumulated + double(std::max<qint64>(0, startedAt->msecsTo(at))) / 1000.0;
}
