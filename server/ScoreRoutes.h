// What zorvex-scored answers: registration, the three result pages, the
// download folder and the health address. Runs on the transport's workers;
// knows nothing of connections.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/HttpExchange.h"
#include "server/Options.h"
#include "server/RateLimiter.h"
#include "server/ScoreStore.h"

class ScoreRoutes {
 public:
  // Throws std::runtime_error when the download folder cannot be opened.
  ScoreRoutes(const ServerOptions& options, std::unique_ptr<ScoreStore> store);
  ~ScoreRoutes();
  ScoreRoutes(const ScoreRoutes&) = delete;
  ScoreRoutes& operator=(const ScoreRoutes&) = delete;

  HttpAnswer Handle(const HttpRequest& req);
  // The answer from a page already made, when the store can vouch for it
  // without waiting (see ScoreStore::QuickChangeMark); nullopt hands the
  // request on to Handle. Runs on the connection thread.
  std::optional<HttpAnswer> QuickAnswer(const HttpRequest& req);
  // The page for a request the transport refused (400, 405, 414, 431, 505)
  // or that failed (500). Registration answers carry the game's markers, so
  // the player hears why.
  static HttpAnswer Refusal(int status);
  // One line per answer on standard error.
  void Log(const HttpRequest& req, int status, std::uint64_t bytes, double ms);

 private:
  std::string ClientAddress(const HttpRequest& req) const;
  HttpAnswer Register(const HttpRequest& req);
  HttpAnswer Results(const HttpRequest& req);
  HttpAnswer Download(const HttpRequest& req);
  HttpAnswer Health();
  void StoreTrouble(const std::exception& e);

  ServerOptions m_options;
  std::unique_ptr<ScoreStore> m_store;
  RateLimiter m_limiter;
  int m_downloadsFd = -1;
  std::mutex m_logMutex;
  // Pages made, by list and page number, with the store's change mark they
  // were made under (see Results).
  // About 1,600 pages of the default 50 rows, 80 of the largest.
  static constexpr size_t kMadePagesBytes = 16 << 20;
  struct Made {
    std::string mark;
    std::shared_ptr<const std::string> html;
  };
  // The page made for key under mark, or null ("" matches nothing).
  std::shared_ptr<const std::string> MadePage(const std::string& key, const std::string& mark);
  // Keeps html as the page for key under mark (none under "").
  void KeepPage(const std::string& key, const std::string& mark, const std::string& html);
  std::mutex m_pagesMutex;
  std::map<std::string, Made> m_pages;
  size_t m_pagesBytes = 0;
};
