// The profile in the registry: where the values land, their round trip, and
// saves cut off after each of their registry writes.
#include <windows.h>
// The Win32 macros of these names would rename the profile's functions.
#undef GetProfileString
#undef WriteProfileSection
#undef WriteProfileString

#include <string>

#include <gtest/gtest.h>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/windows/RegistryProfile.h"
#include "platform/windows/Utf16.h"

namespace {

// A company key of the test's own, removed afterwards, so a run on a real
// Windows machine never touches the player's profile.
class RegistryProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_company = "ZorvexC tests " + std::to_string(GetCurrentProcessId());
    plat::SetAppName("ZorvexC");
    plat::SetRegistryKey(m_company);
    RemoveKey();
  }
  void TearDown() override {
    plat::registry::StopSavesAfter(-1);
    RemoveKey();
  }
  void RemoveKey() { RegDeleteTreeW(HKEY_CURRENT_USER, plat::Widen("Software\\" + m_company).c_str()); }

  // A value as another program (regedit, the Windows build of the original
  // game) sees it: type and UTF-8 text, "" when missing.
  static std::string Raw(const std::wstring& key, const wchar_t* name, DWORD* type = nullptr) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    DWORD actualType = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &actualType, buffer, &size) !=
        ERROR_SUCCESS)
      return "<missing>";
    if (type) *type = actualType;
    return actualType == REG_SZ ? plat::Narrow(buffer, wcsnlen(buffer, 256)) : "<not text>";
  }

  std::string m_company;
};

TEST_F(RegistryProfile, ValuesAreStringsDirectlyUnderTheApplicationKeyAndComeBackAsWritten) {
  plat::ProfileSection entries;
  EXPECT_EQ(plat::ReadProfileSection("", entries), plat::ProfileState::Missing);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(plat::GetProfileString("", "name", "?"), "?");

  const std::string name = "\xE5\xA4\xAA\xE9\x83\x8E tab\there";  // UTF-8 both ways
  ASSERT_TRUE(plat::WriteProfileSection("", {{"aria", "Japan"}, {"name", name}}));
  ASSERT_TRUE(plat::WriteProfileString("sound", "volume", "80"));

  const std::wstring key = L"Software\\" + plat::Widen(m_company) + L"\\ZorvexC";
  EXPECT_EQ(plat::registry::ProfileKey(), key);
  EXPECT_EQ(plat::ProfilePath(), "HKEY_CURRENT_USER\\Software\\" + m_company + "\\ZorvexC");
  DWORD type = 0;
  EXPECT_EQ(Raw(key, L"aria", &type), "Japan");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Raw(key, L"name"), name);
  EXPECT_EQ(Raw(key + L"\\sound", L"volume"), "80");
  EXPECT_EQ(Raw(key, plat::registry::kPendingSave), "<missing>");

  EXPECT_EQ(plat::ReadProfileSection("", entries), plat::ProfileState::Read);
  EXPECT_EQ(entries, (plat::ProfileSection{{"aria", "Japan"}, {"name", name}}));
  EXPECT_EQ(plat::GetProfileString("sound", "volume", ""), "80");

  // A value of another type is not one of ours: it reads as missing and
  // the next save replaces it.
  const DWORD number = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"name", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
  EXPECT_EQ(plat::GetProfileString("", "name", "none"), "none");
  EXPECT_TRUE(plat::WriteProfileString("", "name", ""));
  EXPECT_EQ(plat::GetProfileString("", "name", "none"), "");
}

// A save of name and area sets four things: the pending save, the two
// values, the pending save's removal. Cut after each, the profile reads as
// the old pair until the pending save is written and as the new pair from
// then on; the next save finishes the cut one before its own.
TEST_F(RegistryProfile, ASaveCutOffAnywhereReadsAsTheOldPairOrTheNewOne) {
  const std::wstring key = L"Software\\" + plat::Widen(m_company) + L"\\ZorvexC";
  for (int cut = 0; cut <= 4; ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " writes");
    RemoveKey();
    ASSERT_TRUE(plat::WriteProfileSection("", {{"aria", "Japan"}, {"name", "Taro"}}));

    plat::registry::StopSavesAfter(cut);
    EXPECT_EQ(plat::WriteProfileSection("", {{"aria", "Secret"}, {"name", "Ann"}}), cut == 4);
    plat::registry::StopSavesAfter(-1);

    plat::ProfileSection entries;
    EXPECT_EQ(plat::ReadProfileSection("", entries), plat::ProfileState::Read);
    if (cut == 0) EXPECT_EQ(entries, (plat::ProfileSection{{"aria", "Japan"}, {"name", "Taro"}}));
    else EXPECT_EQ(entries, (plat::ProfileSection{{"aria", "Secret"}, {"name", "Ann"}}));

    // Only the name changes now; the area the cut save carried survives.
    ASSERT_TRUE(plat::WriteProfileString("", "name", "Bo"));
    EXPECT_EQ(plat::GetProfileString("", "aria", ""), cut == 0 ? "Japan" : "Secret");
    EXPECT_EQ(plat::GetProfileString("", "name", ""), "Bo");
    EXPECT_EQ(Raw(key, L"aria"), cut == 0 ? "Japan" : "Secret");
    EXPECT_EQ(Raw(key, plat::registry::kPendingSave), "<missing>");
  }
}

TEST_F(RegistryProfile, AFirstSaveCutOffAfterItsPendingSaveStillReads) {
  plat::registry::StopSavesAfter(1);
  EXPECT_FALSE(plat::WriteProfileSection("", {{"aria", "Japan"}, {"name", "Taro"}}));
  plat::registry::StopSavesAfter(-1);
  EXPECT_EQ(plat::GetProfileString("", "aria", ""), "Japan");
  EXPECT_EQ(plat::GetProfileString("", "name", ""), "Taro");
}

// At start the game finishes what a save cut off left, so the values in
// the registry say what the profile reads as.
TEST_F(RegistryProfile, LeftoversOfACutSaveAreFinishedAtStart) {
  const std::wstring key = L"Software\\" + plat::Widen(m_company) + L"\\ZorvexC";
  ASSERT_TRUE(plat::WriteProfileSection("", {{"aria", "Japan"}, {"name", "Taro"}}));
  plat::registry::StopSavesAfter(2);
  EXPECT_FALSE(plat::WriteProfileSection("", {{"aria", "Secret"}, {"name", "Ann"}}));
  plat::registry::StopSavesAfter(-1);
  EXPECT_EQ(Raw(key, L"name"), "Taro");

  plat::RemoveProfileLeftovers();
  EXPECT_EQ(Raw(key, L"aria"), "Secret");
  EXPECT_EQ(Raw(key, L"name"), "Ann");
  EXPECT_EQ(Raw(key, plat::registry::kPendingSave), "<missing>");
  plat::RemoveProfileLeftovers();  // nothing left: nothing changes
  EXPECT_EQ(plat::GetProfileString("", "name", ""), "Ann");
}

TEST_F(RegistryProfile, ASaveTooLargeToReadBackIsRefusedWhole) {
  ASSERT_TRUE(plat::WriteProfileSection("", {{"aria", "Japan"}, {"name", "Taro"}}));
  EXPECT_EQ(plat::LastProfileSaveError(), "");
  const std::string huge(static_cast<size_t>(plat::kMaxProfileBytes) / 2, 'x');
  EXPECT_FALSE(plat::WriteProfileSection("", {{"aria", "Secret"}, {"name", huge}}));
  EXPECT_EQ(plat::LastProfileSaveError(), "they would take more than 1 MiB.");
  EXPECT_EQ(plat::GetProfileString("", "aria", ""), "Japan");
  EXPECT_EQ(plat::GetProfileString("", "name", ""), "Taro");
}

}  // namespace
