// The updater's steps: each shown as it comes, and said once when it
// begins, unless a screen reader already reads the window; said as
// messages, so that none cuts the one before it short.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Speech.h"
#include "updater/Refitter.h"

namespace {

TEST(SpokenSteps, EachNewStepIsSaidOnceAndEveryReportShown) {
  const std::vector<std::pair<int, std::string>> reports = {
      {0, "Looking at the installed game"}, {5, "Downloading version 1.2.4"}, {40, "Downloading version 1.2.4"},
      {79, "Downloading version 1.2.4"},    {80, "Checking version 1.2.4"},   {100, "Version 1.2.4 is installed"}};
  for (bool screenReader : {false, true}) {
    SCOPED_TRACE(screenReader ? "screen reader running" : "no screen reader");
    speech::SpeechCapture capture(screenReader);
    std::vector<std::pair<int, std::string>> shown;
    UpdateProgress progress =
        SpokenSteps([&](int percent, const std::string& status) { shown.emplace_back(percent, status); });
    for (const auto& [percent, status] : reports) progress(percent, status);
    EXPECT_EQ(shown, reports);
    const std::vector<std::string> said =
        screenReader ? std::vector<std::string>{}
                     : std::vector<std::string>{"Looking at the installed game", "Downloading version 1.2.4",
                                                "Checking version 1.2.4", "Version 1.2.4 is installed"};
    EXPECT_EQ(capture.Texts(), said);
    for (const auto& entry : capture.Entries()) EXPECT_EQ(entry.priority, speech::Priority::kMessage);
  }
}

}  // namespace
