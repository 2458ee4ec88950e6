// zorvex-scored: the score server of ZorvexC.
#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "server/Options.h"
#include "server/ScoreServer.h"

int main(int argc, char** argv) {
  std::string error;
  bool wantHelp = false;
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error, wantHelp);
  if (wantHelp) {
    std::cout << UsageText();
    return 0;
  }
  if (!options) {
    std::cerr << "zorvex-scored: " << error << "\nTry 'zorvex-scored --help'.\n";
    return 2;
  }

  // The stop signals are taken by one thread that ends the server
  // cleanly; every other thread is born with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Every open connection is a descriptor: take all the system allows, and
  // keep a margin for the store and the files being sent.
  ServerOptions settings = *options;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur != RLIM_INFINITY)
      settings.maxConnections =
          static_cast<int>(std::min<rlim_t>(settings.maxConnections, std::max<rlim_t>(files.rlim_cur / 2, 16)));
  }

  try {
    const int connections = std::max(1, std::min(options->threads, 8));
    ScoreServer server(settings, OpenStore(options->db, connections));
    const int port = server.Bind();
    if (port < 0) {
      std::cerr << "zorvex-scored: cannot listen on " << options->host << ":" << options->port << "\n";
      return 1;
    }
    const bool v6 = options->host.find(':') != std::string::npos;
    std::cout << "http://" << (v6 ? "[" + options->host + "]" : options->host) << ":" << port << std::endl;

    std::thread([&server, stopSignals] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.Stop();
    }).detach();
    return server.Run() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "zorvex-scored: " << e.what() << "\n";
    return 1;
  }
}
