// cpp-httplib, as the server's files include it. On Windows it includes
// windows.h, which turns some names of the platform layer into macros for its
// A or W functions; they are taken back here (an #undef of a name that is no
// macro does nothing).
#pragma once

#include <httplib.h>

#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef FindFirstFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef FormatMessage
