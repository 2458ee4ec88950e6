// The test build's key and hooks: it trusts the key made for the tests (or,
// built with ZC_TEST_NO_UPDATE_KEY, none at all), and
// writes its messages to the file named by ZC_HOPPER_MESSAGE_LOG so a test
// sees them without a dialog holding the run, and what it says to the file
// named by ZC_HOPPER_SPEECH_LOG instead of saying it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hopper_test_key.h"
#include "fetch/UpdateKey.h"
#include "platform/Message.h"
#include "platform/Speech.h"

#ifdef ZC_TEST_NO_UPDATE_KEY
// A copy built without the maker's key.
const char* UpdatePublicKey() { return ""; }
#else
const char* UpdatePublicKey() { return ZC_TEST_UPDATE_PUBLIC_KEY; }
#endif

namespace {

// What the program would have said, one text a line, written when it ends.
class SpeechLog {
 public:
  explicit SpeechLog(std::string path) : m_path(std::move(path)) {}
  ~SpeechLog() {
    if (FILE* f = std::fopen(m_path.c_str(), "w")) {
      for (const std::string& text : m_capture.Texts()) std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }

 private:
  std::string m_path;
  speech::SpeechCapture m_capture;
};

}  // namespace

void InstallBuildHooks() {
  const char* spoken = std::getenv("ZC_HOPPER_SPEECH_LOG");
  if (spoken && *spoken) static SpeechLog speechLog(spoken);
  const char* log = std::getenv("ZC_HOPPER_MESSAGE_LOG");
  if (!log || !*log) return;
  plat::SetMessageHandler([path = std::string(log)](const std::string& text, const std::string& caption) {
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "%s\t%s\n", caption.c_str(), text.c_str());
      std::fclose(f);
    }
  });
}
