#pragma once

#include "backend/BookDetail.h"

#include <QString>

// The result of an ISBN lookup: the Douban subject id that was found and its page.
struct DoubanBookLookup {
    QString subjectID;
    BookDetail detail;
};
