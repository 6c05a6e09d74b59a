// zlib's allocations through MemAlloc, so that they count and fail like the rest.
#pragma once

#include <zlib.h>

namespace marivent {

// Sets the stream's zalloc and zfree; call before its deflateInit or inflateInit.
void UseMemAlloc(z_stream* stream);

}  // namespace marivent
