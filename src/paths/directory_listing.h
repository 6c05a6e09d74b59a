// The folder listing of a batch conversion: every file below a folder,
// breadth first, as one directory-plus-names block.
#pragma once

#include <functional>

#include "core/memory.h"
#include "core/messages.h"

namespace marivent {

// Told why a listing failed: an id of the message table.
using ListingErrorCallback = std::function<void(MessageId message)>;

// On success *result holds zero-terminated texts closed by an empty text: the
// root (ending in the separator), then each file relative to it. patterns are
// ";"-separated wildcards (null means "*"); depth 0 = the folder alone, -1 =
// every level. On failure *result is empty and onError (when given) got one message.
bool ListDirectory(MemBlock<char>* result, const char* root, const char* patterns, int depth,
                   const ListingErrorCallback& onError = {});

}  // namespace marivent
