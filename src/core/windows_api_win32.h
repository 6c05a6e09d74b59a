// windows.h as the program's Windows code includes it: without its rarely
// used parts and its min and max macros. windows.h also turns some names into
// macros for its A or W functions; those that clash with the program's own
// names are taken back here, and the W functions are called by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef FindFirstFile
#undef GetCurrentDirectory
#undef MessageBox
#undef SetCurrentDirectory
#undef FormatMessage
