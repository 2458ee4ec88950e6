// The profile on Windows lives in the registry, under
// HKEY_CURRENT_USER\Software\<company>\<application>; section "" is that key
// itself, any other section a subkey of it, and every entry a string value
// (REG_SZ). platform/Profile.h is the interface; this adds what only the
// registry side has.
//
// A save sets several values, and the registry sets one value at a time. So
// that a save cut off half way never leaves a new name beside an old area,
// it first writes everything it will set into one value of the key
// (kPendingSave; one value is written whole or not at all), then the
// entries, then removes that value. A reader that finds the pending save
// reads its entries over the stored ones, and the next save finishes it
// first: the reader sees all the old values or all the new ones.
#pragma once

#include <string>

namespace plat::registry {

// The value that holds a save in progress (REG_BINARY).
inline constexpr wchar_t kPendingSave[] = L"ZorvexC pending save";

// The key below HKEY_CURRENT_USER, e.g. Software\wexco\ZorvexC.
std::wstring ProfileKey();

// For tests: the next saves stop, as a killed program would, after this
// many registry writes (the pending save counts as the first); a negative
// count lets them run to the end.
void StopSavesAfter(int writes);

}  // namespace plat::registry
