// Registers scores from many connections at once and writes down the name
// of every registration the server answered as stored, until the server
// goes away (the benchmark kills it). Each name is used once, so a later
// look at the store shows whether every answered registration survived.
//
//   scored_kill_check URL CONNECTIONS OUTFILE
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: scored_kill_check URL CONNECTIONS OUTFILE\n";
    return 2;
  }
  const std::string url = argv[1];
  const int connections = std::stoi(argv[2]);
  std::ofstream out(argv[3]);
  std::mutex outMutex;
  std::atomic<long> answered{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client(url);
      client.set_keep_alive(true);
      client.set_connection_timeout(2);
      client.set_read_timeout(5);
      int errorsInARow = 0;
      for (long i = 0; errorsInARow < 20; ++i) {
        const std::string name = "k" + std::to_string(t) + "-" + std::to_string(i);
        const std::string path = "/game/zorvex/GameSet.asp?aria=Japan&name=" + name +
                                 "&mode=0&level=1&score=" + std::to_string(10 * (1 + i % 300));
        auto res = client.Get(path.c_str());
        if (res && res->status == 200 && res->body.find("Your score of") != std::string::npos) {
          errorsInARow = 0;
          ++answered;
          std::lock_guard<std::mutex> lock(outMutex);
          out << name << '\n';
          out.flush();
        } else {
          ++errorsInARow;
          ++failed;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::cout << "answered as stored: " << answered << ", failed or refused: " << failed << "\n";
  return 0;
}
