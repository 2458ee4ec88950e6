#include "platform/windows/RegistryProfile.h"

#include <windows.h>
// The Win32 macros of these names would rename our own functions.
#undef GetProfileString
#undef MessageBox
#undef WriteProfileSection
#undef WriteProfileString

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Translate.h"
#include "platform/windows/Utf16.h"

namespace plat {
namespace {

std::string g_company;
int g_stopAfter = -1;
std::string g_saveError;  // why the last save failed, as the player is told

// text with its first %s replaced by each of args in turn.
std::string Fill(std::string text, std::initializer_list<std::string> args) {
  size_t from = 0;
  for (const std::string& arg : args) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();
  }
  return text;
}

// What the registry's refusal means to the player; false, for returning.
bool Failed(LSTATUS status) {
  if (status == ERROR_DISK_FULL || status == ERROR_NO_SYSTEM_RESOURCES) {
    g_saveError = Tr("the disk is full.");
    return false;
  }
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = text ? text : L"";
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
    reason.pop_back();
  if (reason.empty()) reason = L"error " + std::to_wstring(status);
  g_saveError = Fill(Tr("the system refused to write in %s (%s)."), {ProfilePath(), Narrow(reason)});
  return false;
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LSTATUS Open(const std::wstring& path, REGSAM access) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &m_key);
  }
  LSTATUS Create(const std::wstring& path, REGSAM access) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &m_key, nullptr);
  }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

std::wstring SectionKey(const std::string& section) {
  return section.empty() ? registry::ProfileKey() : registry::ProfileKey() + L"\\" + Widen(section);
}

// ---- the pending save: the section, then entry and value in turn, each a
// 32-bit count of UTF-16 units and the units (empty texts are common: a
// player with no name yet).

void Put(std::vector<BYTE>& out, const std::wstring& text) {
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  const size_t at = out.size();
  out.resize(at + sizeof n + n * sizeof(wchar_t));
  std::memcpy(out.data() + at, &n, sizeof n);
  if (n) std::memcpy(out.data() + at + sizeof n, text.data(), n * sizeof(wchar_t));
}

bool Take(const std::vector<BYTE>& in, size_t& pos, std::string& text) {
  std::uint32_t n = 0;
  if (in.size() - pos < sizeof n) return false;
  std::memcpy(&n, in.data() + pos, sizeof n);
  pos += sizeof n;
  if ((in.size() - pos) / sizeof(wchar_t) < n) return false;
  std::wstring wide(n, L'\0');
  if (n) std::memcpy(wide.data(), in.data() + pos, n * sizeof(wchar_t));
  pos += n * sizeof(wchar_t);
  text = Narrow(wide);
  return true;
}

std::vector<BYTE> Encode(const std::string& section, const ProfileSection& entries) {
  std::vector<BYTE> out;
  Put(out, Widen(section));
  for (const auto& [entry, value] : entries) {
    Put(out, Widen(entry));
    Put(out, Widen(value));
  }
  return out;
}

bool Decode(const std::vector<BYTE>& in, std::string& section, ProfileSection& entries) {
  size_t pos = 0;
  entries.clear();
  if (!Take(in, pos, section)) return false;
  while (pos < in.size()) {
    std::string entry, value;
    if (!Take(in, pos, entry) || !Take(in, pos, value)) return false;
    entries[entry] = value;
  }
  return true;
}

// A value of key, read whole when it has type and is no larger than the
// profile's limit.
bool ReadValue(HKEY key, const wchar_t* name, DWORD type, std::vector<BYTE>& data) {
  DWORD actualType = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &actualType, nullptr, &size) != ERROR_SUCCESS || actualType != type ||
      size > kMaxProfileBytes)
    return false;
  // The value may grow between the two calls; then it is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    data.resize(size);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &actualType, data.data(), &size);
    if (status == ERROR_SUCCESS) {
      data.resize(size);
      return actualType == type;
    }
    if (status != ERROR_MORE_DATA || size > kMaxProfileBytes) return false;
  }
  return false;
}

bool ReadPending(HKEY appKey, std::string& section, ProfileSection& entries) {
  std::vector<BYTE> data;
  return ReadValue(appKey, registry::kPendingSave, REG_BINARY, data) && Decode(data, section, entries);
}

// Every string value of the section's key. Values of other types are not
// ours and read as missing, as the desktop's own profile calls do.
ProfileState ReadValues(const std::string& section, ProfileSection& entries) {
  entries.clear();
  Key key;
  const LSTATUS status = key.Open(SectionKey(section), KEY_QUERY_VALUE);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ProfileState::Missing;
  if (status != ERROR_SUCCESS) return ProfileState::Unreadable;
  DWORD count = 0, longestName = 0;
  if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return ProfileState::Unreadable;
  std::vector<wchar_t> name(longestName + 1);
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    if (RegEnumValueW(key.Get(), i, name.data(), &nameLength, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    std::vector<BYTE> data;
    if (type != REG_SZ || !ReadValue(key.Get(), name.data(), REG_SZ, data)) continue;
    // REG_SZ is not always stored with its terminating null.
    size_t units = data.size() / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    if (units) std::memcpy(text.data(), data.data(), units * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    entries[Narrow(name.data(), nameLength)] = Narrow(text);
  }
  return ProfileState::Read;
}

// Counts a save's registry writes, for StopSavesAfter.
class Writes {
 public:
  bool Next() {
    if (g_stopAfter >= 0 && m_done >= g_stopAfter) return false;
    ++m_done;
    return true;
  }

 private:
  int m_done = 0;
};

LSTATUS SetString(HKEY key, const std::string& name, const std::string& value) {
  const std::wstring wide = Widen(value);
  return RegSetValueExW(key, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool SetEntries(const std::string& section, const ProfileSection& entries, HKEY appKey, Writes& writes) {
  Key sectionKey;
  HKEY key = appKey;
  if (!section.empty()) {
    if (const LSTATUS status = sectionKey.Create(SectionKey(section), KEY_SET_VALUE); status != ERROR_SUCCESS)
      return Failed(status);
    key = sectionKey.Get();
  }
  for (const auto& [entry, value] : entries) {
    if (!writes.Next()) return false;
    if (const LSTATUS status = SetString(key, entry, value); status != ERROR_SUCCESS) return Failed(status);
  }
  return true;
}

// A pending save left by a program that ended during it is finished before
// anything else is written: a new pending save would replace it, and the
// entries it had not yet set would be lost.
bool FinishPending(HKEY appKey, Writes& writes) {
  std::string section;
  ProfileSection entries;
  if (!ReadPending(appKey, section, entries)) return true;
  if (!SetEntries(section, entries, appKey, writes) || !writes.Next()) return false;
  const LSTATUS status = RegDeleteValueW(appKey, registry::kPendingSave);
  return status == ERROR_SUCCESS || Failed(status);
}

}  // namespace

namespace registry {

std::wstring ProfileKey() {
  std::wstring key = L"Software\\";
  if (!g_company.empty()) key += Widen(g_company) + L"\\";
  return key + Widen(AppName());
}

void StopSavesAfter(int writes) { g_stopAfter = writes; }

}  // namespace registry

void SetRegistryKey(const std::string& company) { g_company = company; }

std::string ProfilePath() { return "HKEY_CURRENT_USER\\" + Narrow(registry::ProfileKey()); }

ProfileState ReadProfileSection(const std::string& section, ProfileSection& entries) {
  ProfileState state = ReadValues(section, entries);
  if (state == ProfileState::Unreadable) return state;
  Key appKey;
  if (appKey.Open(registry::ProfileKey(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return state;
  std::string pendingSection;
  ProfileSection pending;
  if (ReadPending(appKey.Get(), pendingSection, pending) && pendingSection == section) {
    for (auto& [entry, value] : pending) entries[entry] = std::move(value);
    state = ProfileState::Read;
  }
  return state;
}

bool WriteProfileSection(const std::string& section, const ProfileSection& entries) {
  g_saveError.clear();
  if (entries.empty()) return true;
  const std::vector<BYTE> pending = Encode(section, entries);
  // A larger pending save would be refused when it is read back: a save cut
  // off after it could then not be finished.
  if (pending.size() > static_cast<size_t>(kMaxProfileBytes)) {
    g_saveError = Tr("they would take more than 1 MiB.");
    return false;
  }
  Key appKey;
  if (const LSTATUS status = appKey.Create(registry::ProfileKey(), KEY_QUERY_VALUE | KEY_SET_VALUE);
      status != ERROR_SUCCESS)
    return Failed(status);
  Writes writes;
  if (!FinishPending(appKey.Get(), writes) || !writes.Next()) return false;
  if (const LSTATUS status = RegSetValueExW(appKey.Get(), registry::kPendingSave, 0, REG_BINARY, pending.data(),
                                            static_cast<DWORD>(pending.size()));
      status != ERROR_SUCCESS)
    return Failed(status);
  if (!SetEntries(section, entries, appKey.Get(), writes) || !writes.Next()) return false;
  if (const LSTATUS status = RegDeleteValueW(appKey.Get(), registry::kPendingSave); status != ERROR_SUCCESS)
    return Failed(status);
  // Written once, at the program's end: worth making sure it reaches the
  // disk rather than waiting for the registry's lazy flush.
  RegFlushKey(appKey.Get());
  return true;
}

std::string LastProfileSaveError() { return g_saveError; }

void TellProfileNotSaved() { MessageBox(Fill(Tr("Your settings could not be saved: %s"), {g_saveError})); }

// What a save cut off leaves is its pending save, which readers already
// take for the profile: it is finished, so the values say so themselves.
void RemoveProfileLeftovers() {
  Key appKey;
  if (appKey.Open(registry::ProfileKey(), KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) return;
  Writes writes;
  if (FinishPending(appKey.Get(), writes)) RegFlushKey(appKey.Get());
}

}  // namespace plat
