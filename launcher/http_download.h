// Copies the body of a URL into a local file or into memory, always fresh
// from the server.
#pragma once

#include <string>

struct DownloadLimits {
  // Giving up on a server that does not answer the connection.
  long connectSeconds = 15;
  // Giving up on a transfer that has received nothing for this long.
  long silenceSeconds = 30;
};

class CHttpDownLoad {
 public:
  // Succeeds only when the server answered 200 and the whole body was saved.
  // The local file is written from its start and is never executable
  // afterwards; it is touched only once a 200 answer has arrived, and a
  // transfer that breaks off leaves what was written so far.
  bool DownLoadFile(const std::string& strLocalPath, const std::string& strUrl,
                    const DownloadLimits& limits = {});

  // The body of a 200 answer into out, at most maxBytes of it (more is a
  // failure).
  bool DownLoadText(const std::string& strUrl, std::string& out, size_t maxBytes,
                    const DownloadLimits& limits = {});
};
