// Message boxes (OK button only) and the credentials prompt. Both go through
// replaceable handlers so tests can capture them instead of blocking.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The program's name: the default caption of its message boxes and the
// folder name of its profile.
void SetAppName(const std::string& name);
const std::string& AppName();

// Shows text in a modal box with an OK button, as BoxText makes it and with
// its lines wrapped to the screen. With no caption the program's name is
// used; an empty caption stays empty.
void MessageBox(const std::string& text, std::optional<std::string> caption = std::nullopt);

// What a box shows and says of a text, whoever wrote it (a server's answer
// can hold anything): control characters, NUL included, become U+FFFD; at
// most kMaxBoxLines lines and kMaxBoxChars characters are kept, a line cut
// short ends in "…", and the lines left out are named in a last line ("and
// N more lines", in the player's language). Expects valid UTF-8.
inline constexpr std::size_t kMaxBoxChars = 2000;
inline constexpr std::size_t kMaxBoxLines = 40;
std::string BoxText(const std::string& text);

// The text with its lines broken so that none is wider than maxWidth as
// width() measures it: after the last blank that fits, else between two
// characters. Line breaks of its own are kept.
std::string WrapLines(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width);

// Handlers receive the text as BoxText made it.
using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;
// Replaces the handler (nullptr restores the default); returns the old one.
MessageHandler SetMessageHandler(MessageHandler handler);

// Asks text as a question in a modal box with Yes and No buttons (Yes
// first, taken by Enter) and says it unless a screen reader reads the box;
// returns true for Yes. Closing the box is No.
bool AskYesNo(const std::string& text, std::optional<std::string> caption = std::nullopt);

// Receives the question as BoxText made it; returns the answer.
using QuestionHandler = std::function<bool(const std::string& text, const std::string& caption)>;
// Replaces the handler (nullptr restores the default); returns the old one.
QuestionHandler SetQuestionHandler(QuestionHandler handler);

struct Credentials {
  bool ok = false;
  std::string user;
  std::string password;
};

// Asks the user for a user name and password for the given place
// (server and path). Returns ok = false when the user cancels.
Credentials PromptCredentials(const std::string& where);

using CredentialsHandler = std::function<Credentials(const std::string& where)>;
CredentialsHandler SetCredentialsHandler(CredentialsHandler handler);

// Records every message shown while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  struct Entry {
    std::string text;
    std::string caption;
  };
  std::vector<Entry> messages;

 private:
  MessageHandler m_previous;
};

}  // namespace plat
