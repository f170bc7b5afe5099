#pragma once

#include "state/AppNeighbours.h"

#include <memory>

// The neighbours of the running application, made in start-up order: the two stores
// (the feed store on the "subscriptions" folder of the application's data folder,
// whose legacy folder is moved first), the five window controllers, then the Douban
// session manager with the saved session unless `doubanSession` is given. The one
// place where the application is wired together.
AppNeighbours makeApplicationNeighbours(std::unique_ptr<DoubanSessionPort> doubanSession = nullptr);
