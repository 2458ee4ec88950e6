// The HTTP side of zorvex-scored: registration, the three result pages,
// the download folder and the health address.
#pragma once

#include <memory>
#include <string>

#include "server/Options.h"
#include "server/ScoreStore.h"

class ScoreServer {
 public:
  // Throws std::runtime_error when the download folder cannot be opened.
  ScoreServer(const ServerOptions& options, std::unique_ptr<ScoreStore> store);
  ~ScoreServer();
  ScoreServer(const ScoreServer&) = delete;
  ScoreServer& operator=(const ScoreServer&) = delete;

  // Binds the listening socket; returns the port (the chosen one for port
  // 0) or -1.
  int Bind();
  // Serves until Stop; requests in flight are answered before it returns.
  bool Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};
