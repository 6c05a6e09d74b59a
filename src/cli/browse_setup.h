// What the archive browser's server is started with, by `marivent browse`
// and by the Windows program that archives are dropped onto.
#pragma once

#include "browse/browse_server.h"
#include "job/walk_limits.h"

namespace marivent::cli {

// The chooser starts at the user's home, extraction is proposed where the
// dialog writes, and the library's messages are worded by the message table.
browse::BrowseOptions BrowseSetup(int port, const WalkLimits& limits);

}  // namespace marivent::cli
