// Message boxes (OK button only) and the credentials prompt. Both go through
// replaceable handlers so tests can capture them instead of blocking.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The program's name: the default caption of its message boxes and the
// folder name of its profile.
void SetAppName(const std::string& name);
const std::string& AppName();

// Shows text in a modal box with an OK button. With no caption the program's
// name is used; an empty caption stays empty.
void MessageBox(const std::string& text, std::optional<std::string> caption = std::nullopt);

using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;
// Replaces the handler (nullptr restores the default); returns the old one.
MessageHandler SetMessageHandler(MessageHandler handler);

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
