// One request as the routes see it and the answer they give back. The
// transport (HttpTransport) reads and checks the request and sends the
// answer; the routes (ScoreRoutes) only decide what the answer is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method;                              // "GET" or "HEAD"; nothing else reaches the routes
  std::string target;                              // as sent, still percent-encoded
  std::string path;                                // decoded
  std::multimap<std::string, std::string> params;  // the decoded query
  std::string remoteAddress;
  std::string forwardedFor;  // X-Forwarded-For, empty when not sent
  std::string range;         // Range, empty when not sent
};

// An open file to send (a download), closed when the last owner lets go.
class OpenFile {
 public:
  explicit OpenFile(int fd) : m_fd(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A download: fileLength bytes of file from fileOffset, sent in place of
  // body and given the download's longer time limit.
  std::shared_ptr<OpenFile> file;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  // Ends the connection after this answer.
  bool close = false;
};
