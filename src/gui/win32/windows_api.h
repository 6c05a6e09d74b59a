// windows.h and the user-interface headers for the Windows dialog.
#pragma once

#include "core/windows_api_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
