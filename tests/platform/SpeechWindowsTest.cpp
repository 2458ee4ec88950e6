// Windows speech: the screen reader flag, which road a text takes and how
// it is handed over. Wine has the flag and SAPI's voice object but not every
// part of UI Automation; what it lacks is printed, and the test then checks
// the road Windows would take without it.
#include <windows.h>
// windows.h first: sapi.h needs its types.
#include <sapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SpeechService.h"
#include "platform/windows/SpeechPaths.h"

namespace {

using speech::Priority;
using speech::service::Delivery;
using speech::service::Path;

bool IsMissing(const std::string& what) {
  const auto missing = speech::service::Missing();
  return std::find(missing.begin(), missing.end(), what) != missing.end();
}

class WindowsSpeech : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The speaking thread's part, done once as that thread would.
    s_started = speech::service::Start();
    std::string missing;
    for (const auto& m : speech::service::Missing()) missing += " " + m;
    if (!missing.empty()) std::printf("missing on this system:%s\n", missing.c_str());
  }
  void SetUp() override {
    BOOL was = FALSE;
    SystemParametersInfoW(SPI_GETSCREENREADER, 0, &was, 0);
    m_readerWas = was;
  }
  void TearDown() override {
    SystemParametersInfoW(SPI_SETSCREENREADER, m_readerWas, nullptr, SPIF_SENDCHANGE);
    if (m_window) DestroyWindow(m_window);
  }
  static void SetReader(bool on) {
    // Not written to the user's settings: gone at the next sign-in.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENREADER, on, nullptr, SPIF_SENDCHANGE));
  }
  void OpenWindow() {
    m_window = CreateWindowExW(0, L"STATIC", L"ZorvexC", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(m_window, nullptr);
    SetForegroundWindow(m_window);
  }

  static bool s_started;
  BOOL m_readerWas = FALSE;
  HWND m_window = nullptr;
};

bool WindowsSpeech::s_started = false;

TEST_F(WindowsSpeech, TheScreenReaderFlagIsReadFromTheSystemEachTime) {
  SetReader(true);
  EXPECT_TRUE(speech::service::ScreenReaderEnabled());
  SetReader(false);
  EXPECT_FALSE(speech::service::ScreenReaderEnabled());
}

TEST_F(WindowsSpeech, WithoutAScreenReaderTheVoiceSaysTextsAndACancelPurgesIt) {
  SetReader(false);
  speech::service::DeliveryLog log;
  speech::service::Say("Name, edit", Priority::kText);
  speech::service::Say("Stage 1", Priority::kMessage);
  speech::service::Cancel();
  speech::service::Say("Aria, Japan", Priority::kText);

  const std::vector<Delivery> entries = log.Entries();
  ASSERT_EQ(entries.size(), 4u);
  const Path expected = IsMissing("SpVoice") ? Path::None : Path::Voice;
  for (const Delivery& d : entries) EXPECT_EQ(d.path, expected);
  EXPECT_EQ(entries[0].text, "Name, edit");
  EXPECT_EQ(entries[1].text, "Stage 1");
  EXPECT_TRUE(entries[2].cancel);
  EXPECT_EQ(entries[3].text, "Aria, Japan");
  if (expected == Path::None) {
    EXPECT_FALSE(s_started && IsMissing("UiaRaiseNotificationEvent"));
    return;
  }
  // Nothing but a text waited before the first two, nothing at all after
  // the cancel: each may cut off what the voice is saying. Never markup.
  for (size_t i : {0u, 1u, 3u}) {
    SCOPED_TRACE(entries[i].text);
    EXPECT_EQ(entries[i].how, static_cast<unsigned long>(SPF_ASYNC | SPF_PURGEBEFORESPEAK | SPF_IS_NOT_XML));
  }
  EXPECT_EQ(entries[2].how, static_cast<unsigned long>(SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  std::printf("SAPI Speak answered 0x%08lx, purge 0x%08lx\n", static_cast<unsigned long>(entries[1].result),
              static_cast<unsigned long>(entries[2].result));
}

TEST_F(WindowsSpeech, AMessageQueuedBehindAnotherWaitsATextGivesWay) {
  // What the voice is asked to do while a message is still being said;
  // whether one is, only the voice knows (a real one takes a second).
  EXPECT_EQ(speech::service::VoiceFlags(true), static_cast<unsigned long>(SPF_ASYNC | SPF_IS_NOT_XML));
  EXPECT_EQ(speech::service::VoiceFlags(false),
            static_cast<unsigned long>(SPF_ASYNC | SPF_IS_NOT_XML | SPF_PURGEBEFORESPEAK));
}

TEST_F(WindowsSpeech, WithAScreenReaderTextsBecomeNotificationsOfOurWindow) {
  OpenWindow();
  SetReader(true);
  speech::service::DeliveryLog log;
  speech::service::Say("Stage 2", Priority::kMessage);
  speech::service::Say("Name, edit", Priority::kText);
  const std::vector<Delivery> entries = log.Entries();

  bool notifications = !IsMissing("UiaRaiseNotificationEvent") && !IsMissing("UiaHostProviderFromHwnd");
  if (notifications) {
    using ListeningFn = BOOL(WINAPI*)();
    const auto listening = reinterpret_cast<ListeningFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"uiautomationcore.dll"), "UiaClientsAreListening")));
    notifications = !listening || listening();
  }
  if (!notifications) {
    // No way to the reader: the voice says them rather than nothing.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, IsMissing("SpVoice") ? Path::None : Path::Voice);
    EXPECT_EQ(entries[1].text, "Name, edit");
    std::printf("UI Automation notifications not available here: the voice road was taken\n");
    return;
  }
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, Path::ScreenReader);
  EXPECT_EQ(entries[0].text, "Stage 2");
  EXPECT_EQ(entries[0].how, 0u);  // NotificationProcessing_ImportantAll
  const Delivery& text = entries[entries.size() == 2 ? 1 : 2];
  EXPECT_EQ(text.text, "Name, edit");
  EXPECT_EQ(text.path, Path::ScreenReader);
  EXPECT_EQ(text.how, 3u);  // NotificationProcessing_MostRecent
}

}  // namespace
