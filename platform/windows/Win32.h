// What every file of platform/windows/ needs: the Windows headers with the
// narrowest set of declarations, and the conversions between the UTF-8 the
// programs use inside and the UTF-16 of the Windows API. Only the .cpp files
// of this folder include it; the portable headers (WinTypes.h among them)
// never meet <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace plat::win {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD, as the API does.
std::wstring Wide(const std::string& text);
// UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text);

// Sets errno from GetLastError(), for the interfaces that promise errno.
void SetErrnoFromLastError();

// The CRT descriptor that the portable interfaces hand around, for a HANDLE
// (the descriptor owns it from now on), and the HANDLE behind a descriptor.
int DescriptorFor(HANDLE handle, bool readOnly);
HANDLE HandleOf(int fd);

}  // namespace plat::win
