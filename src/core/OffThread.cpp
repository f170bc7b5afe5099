#include "core/OffThread.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool *backgroundPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        // Its work ends with the application, as the global pool's does.
        qAddPostRoutine([] { backgroundPool()->waitForDone(); });
        return made;
    }();
    return pool;
}
