// What the files and processes of platform/windows/ share: the Windows
// headers without min/max, the UTF-8/UTF-16 conversions (Utf16.h), errno
// from the last error, and the C runtime's descriptors that the portable
// interfaces hand around for the system's handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/windows/Utf16.h"

namespace plat::win {

// Sets errno from GetLastError(), for the interfaces that promise errno.
void SetErrnoFromLastError();

// The CRT descriptor that the portable interfaces hand around, for a HANDLE
// (the descriptor owns it from now on), and the HANDLE behind a descriptor.
int DescriptorFor(HANDLE handle, bool readOnly);
HANDLE HandleOf(int fd);

}  // namespace plat::win
