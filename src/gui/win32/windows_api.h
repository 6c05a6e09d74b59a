// windows.h and the user-interface headers for the Windows dialog. windows.h
// turns some names into macros for its A or W functions; those that clash
// with the program's own names are taken back here, and the W functions are
// called by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#undef MessageBox
#undef CreateDirectory
#undef DeleteFile
#undef FindFirstFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory
