#include "server/ScoreRoutes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "server/Pages.h"
#include "server/Registration.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kText[] = "text/plain; charset=utf-8";

// NewChallenger shows this many of the latest registrations: older ones
// stay in NetRecord, and no page of it reaches deep into the table.
constexpr std::int64_t kLatestShown = 1000;

bool HasEncodedSeparator(const std::string& target) {
  for (size_t i = 0; i + 2 < target.size(); ++i) {
    if (target[i] != '%') continue;
    const char a = target[i + 1];
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(target[i + 2])));
    if ((a == '2' && b == 'f') || (a == '5' && b == 'c') || (a == '0' && b == '0')) return true;
  }
  return false;
}

// For the log: the text with anything that could forge a log line escaped.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

HttpAnswer Html(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.contentType = kHtml;
  a.body = std::move(body);
  return a;
}

HttpAnswer NotFound() { return Html(404, MessagePage("Not found", "There is no page at this address.")); }

// The one byte range a download may ask for ("bytes=A-B", "bytes=A-" or
// "bytes=-N"), or nothing when the request cannot be served as asked.
struct ByteRange {
  std::uint64_t first = 0, length = 0;
};
std::optional<ByteRange> ParseRange(const std::string& header, std::uint64_t size) {
  constexpr char kUnit[] = "bytes=";
  if (header.rfind(kUnit, 0) != 0) return std::nullopt;
  const std::string bounds = header.substr(sizeof kUnit - 1);
  const size_t dash = bounds.find('-');
  if (dash == std::string::npos || bounds.find_first_not_of("0123456789-") != std::string::npos ||
      bounds.find('-', dash + 1) != std::string::npos)
    return std::nullopt;
  const std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
  if ((a.empty() && b.empty()) || a.size() > 18 || b.size() > 18) return std::nullopt;
  if (a.empty()) {  // the last N bytes
    const std::uint64_t n = std::stoull(b);
    if (n == 0 || size == 0) return std::nullopt;
    const std::uint64_t length = std::min(n, size);
    return ByteRange{size - length, length};
  }
  const std::uint64_t first = std::stoull(a);
  std::uint64_t last = b.empty() ? size - 1 : std::stoull(b);
  if (first >= size || (!b.empty() && last < first)) return std::nullopt;
  last = std::min(last, size - 1);
  return ByteRange{first, last - first + 1};
}

}  // namespace

ScoreRoutes::ScoreRoutes(const ServerOptions& options, std::unique_ptr<ScoreStore> store)
    : m_options(options), m_store(std::move(store)), m_limiter(options.rateLimitPerMinute, options.rateBurst) {
  if (!options.downloads.empty()) {
    m_downloadsFd = ::open(options.downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_downloadsFd < 0)
      throw std::runtime_error("cannot open the download folder " + options.downloads + ": " + std::strerror(errno));
  }
}

ScoreRoutes::~ScoreRoutes() {
  if (m_downloadsFd >= 0) ::close(m_downloadsFd);
}

HttpAnswer ScoreRoutes::Handle(const HttpRequest& req) {
  HttpAnswer answer;
  if (req.path == "/game/zorvex/GameSet.asp") {
    // A registration changes the store: HEAD, which must not, is not served.
    if (req.method == "HEAD") {
      answer = Refusal(405);
      answer.headers.emplace_back("Allow", "GET");
      return answer;
    }
    answer = Register(req);
  } else if (req.path == "/game/zorvex/GameResult.asp") {
    answer = Results(req);
  } else if (req.path.rfind("/download/", 0) == 0) {
    return Download(req);
  } else if (req.path == "/health") {
    answer = Health();
  } else if (req.path == "/") {
    answer = Html(200, MessagePage("ZorvexC scores", "The score lists of ZorvexC, the shooter played by ear."));
  } else {
    answer = NotFound();
  }
  // Pages are whole or nothing.
  answer.headers.emplace_back("Accept-Ranges", "none");
  return answer;
}

HttpAnswer ScoreRoutes::Refusal(int status) {
  if (status == 404 || status == 405)
    return Html(status, MessagePage("Not found", "There is no page at this address."));
  if (status == 414 || status == 431)
    return Html(status, RegistrationPage(false,
                                         "Not registered: the request is too long. "
                                         "A shorter name may fit."));
  if (status == 500) return Html(status, MessagePage("Server error", "Something went wrong on the server."));
  return Html(status, RegistrationPage(false, "Not registered: the request could not be understood."));
}

std::string ScoreRoutes::ClientAddress(const HttpRequest& req) const {
  const auto& proxies = m_options.trustedProxies;
  if (!req.forwardedFor.empty() && std::find(proxies.begin(), proxies.end(), req.remoteAddress) != proxies.end()) {
    // The proxy appends the address it saw; anything before it is the
    // client's own say.
    const std::string& chain = req.forwardedFor;
    const size_t comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    last.erase(0, last.find_first_not_of(" \t"));
    last.erase(last.find_last_not_of(" \t") + 1);
    if (!last.empty()) return last;
  }
  return req.remoteAddress;
}

void ScoreRoutes::Log(const HttpRequest& req, int status, std::uint64_t bytes, double ms) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // The path only: the query of a registration holds a name that the
  // pages may never show.
  char tail[96];
  std::snprintf(tail, sizeof tail, " %d %llu %.1fms\n", status, static_cast<unsigned long long>(bytes), ms);
  const std::string method = req.method.empty() ? "-" : req.method;
  const std::string line = std::string(stamp) + " " + Printable(req.remoteAddress.empty() ? "-" : ClientAddress(req)) +
                           " " + method + " " + Printable(req.path.empty() ? "-" : req.path) + tail;
  std::lock_guard<std::mutex> lock(m_logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

HttpAnswer ScoreRoutes::Register(const HttpRequest& req) {
  HttpAnswer answer;
  double retryAfter = 0;
  if (!m_limiter.Allow(ClientAddress(req), Clock::now(), retryAfter)) {
    answer = Html(429, RegistrationPage(false,
                                        "Not registered: too many scores from your address just now. "
                                        "Please wait a minute and send again."));
    answer.headers.emplace_back("Retry-After", std::to_string(static_cast<long long>(std::ceil(retryAfter))));
  } else if (const CheckedScore checked =
                 CheckRegistration(req.params, RegistrationLimits{m_options.maxScore, m_options.maxNameChars});
             !checked.score) {
    answer = Html(400, RegistrationPage(false, checked.problem));
  } else {
    try {
      const Standing st = m_store->Register(*checked.score, static_cast<std::int64_t>(std::time(nullptr)));
      answer = Html(200, RegistrationPage(true, StandingText(*checked.score, st)));
    } catch (const std::exception& e) {
      StoreTrouble(e);
      answer = Html(503, RegistrationPage(false,
                                          "Not registered: the score list cannot be reached just now. "
                                          "Please try again later."));
    }
  }
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

namespace {

// The list ("0", "1" or "2") and page number a results request asks for;
// data is empty for a request that names no page there can be.
struct PageAsked {
  std::string data;
  std::int64_t page = 1;
};

PageAsked AskedPage(const HttpRequest& req) {
  const auto& params = req.params;
  const auto dataAt = params.find("data");
  PageAsked asked;
  asked.data = params.count("data") == 1 ? dataAt->second : "";
  bool pageOk = params.count("page") <= 1;
  if (const auto p = params.find("page"); p != params.end()) {
    const std::string& text = p->second;
    pageOk = pageOk && !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (pageOk) asked.page = std::stoll(text);
    pageOk = pageOk && asked.page >= 1;
  }
  if ((asked.data != "0" && asked.data != "1" && asked.data != "2") || !pageOk) asked.data.clear();
  return asked;
}

HttpAnswer PageAnswer(std::string html) {
  HttpAnswer answer = Html(200, std::move(html));
  answer.headers.emplace_back("Cache-Control", "no-cache");
  return answer;
}

// The key a made page is kept under: its list and page number.
std::string PageKey(const PageAsked& asked) { return asked.data + "/" + std::to_string(asked.page); }

}  // namespace

std::shared_ptr<const std::string> ScoreRoutes::MadePage(const std::string& key, const std::string& mark) {
  if (mark.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  const auto it = m_pages.find(key);
  return it != m_pages.end() && it->second.mark == mark ? it->second.html : nullptr;
}

std::optional<HttpAnswer> ScoreRoutes::QuickAnswer(const HttpRequest& req) {
  if (req.path != "/game/zorvex/GameResult.asp") return std::nullopt;
  const PageAsked asked = AskedPage(req);
  if (asked.data.empty()) return std::nullopt;
  const auto made = MadePage(PageKey(asked), m_store->QuickChangeMark());
  if (!made) return std::nullopt;
  // Handle's answers say so too: pages are whole or nothing.
  HttpAnswer answer = PageAnswer(std::string(*made));
  answer.headers.emplace_back("Accept-Ranges", "none");
  return answer;
}

void ScoreRoutes::KeepPage(const std::string& key, const std::string& mark, const std::string& html) {
  if (mark.empty()) return;
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  // Bounded in bytes: pages made under an older mark go first, and if the
  // pages asked under this one alone fill it, it starts again.
  const auto full = [&] { return m_pagesBytes + html.size() > kMadePagesBytes; };
  if (full()) {
    std::erase_if(m_pages, [&](const auto& p) { return p.second.mark != mark; });
    m_pagesBytes = 0;
    for (const auto& [k, made] : m_pages) m_pagesBytes += made.html->size();
  }
  if (full()) {
    m_pages.clear();
    m_pagesBytes = 0;
  }
  if (const auto it = m_pages.find(key); it != m_pages.end()) m_pagesBytes -= it->second.html->size();
  m_pages[key] = Made{mark, std::make_shared<const std::string>(html)};
  m_pagesBytes += html.size();
}

HttpAnswer ScoreRoutes::Results(const HttpRequest& req) {
  const PageAsked asked = AskedPage(req);
  const std::string& data = asked.data;
  const std::int64_t page = asked.page;
  if (data.empty()) return NotFound();
  const int size = m_options.pageSize;
  if (data == "0" && page > PageCount(kLatestShown, size)) return NotFound();
  const std::int64_t offset = (page - 1) * size;
  try {
    // A page is made once per change of the lists and then served as made.
    // The mark is read before the rows, so a page is never kept under a
    // mark older than a change it misses.
    const std::string mark = m_store->ChangeMark();
    const std::string key = PageKey(asked);
    if (const auto made = MadePage(key, mark)) return PageAnswer(std::string(*made));
    std::string html;
    std::int64_t total = 0;
    // The stores answer a slice past the end with its total only, without
    // reading any row; that is a page that does not exist.
    if (data == "1") {
      const auto rows = m_store->Best(offset, size);
      total = rows.total;
      html = BestPage(rows, page, size);
    } else if (data == "0") {
      auto rows = m_store->Latest(offset, size);
      rows.total = std::min(rows.total, kLatestShown);
      total = rows.total;
      html = LatestPage(rows, page, size);
    } else {
      const auto rows = m_store->Arias(offset, size);
      total = rows.total;
      html = AriasPage(rows, page, size);
    }
    if (page > PageCount(total, size)) return NotFound();
    KeepPage(key, mark, html);
    return PageAnswer(std::move(html));
  } catch (const std::exception& e) {
    StoreTrouble(e);
    return Html(503, MessagePage("Scores not available",
                                 "The score list cannot be reached just now. "
                                 "Please try again later."));
  }
}

HttpAnswer ScoreRoutes::Download(const HttpRequest& req) {
  constexpr char kPrefix[] = "/download/";
  if (m_downloadsFd < 0 || HasEncodedSeparator(req.target)) return NotFound();
  const std::string rel = req.path.substr(sizeof kPrefix - 1);
  // Walk the path one name at a time from the folder itself, following no
  // link: nothing outside the folder can be reached, whatever the names.
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    names.push_back(rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const std::string& n : names)
    if (n.empty() || n == "." || n == ".." || n.find('\\') != std::string::npos || n.find('\0') != std::string::npos)
      return NotFound();
  int dir = m_downloadsFd;
  int fd = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
    const int next = ::openat(dir, names[i].c_str(), flags);
    if (dir != m_downloadsFd) ::close(dir);
    if (next < 0) return NotFound();
    if (last) {
      fd = next;
    } else {
      dir = next;
    }
  }
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound();
  const auto size = static_cast<std::uint64_t>(st.st_size);

  HttpAnswer answer;
  answer.contentType = "application/octet-stream";
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  if (!req.range.empty()) {
    // One range is served; anything else (several ranges, a range past the
    // end, a malformed one) is refused rather than guessed at.
    const auto range = ParseRange(req.range, size);
    if (!range) {
      answer.status = 416;
      answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return answer;
    }
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->first + range->length - 1) + "/" +
                                                     std::to_string(size));
    answer.file = std::move(file);
    answer.fileOffset = range->first;
    answer.fileLength = range->length;
    return answer;
  }
  answer.file = std::move(file);
  answer.fileLength = size;
  return answer;
}

HttpAnswer ScoreRoutes::Health() {
  HttpAnswer answer;
  answer.contentType = kText;
  try {
    // A write, as a registration makes one: reading alone would say ok
    // while every registration fails (a full disk, a read-only database).
    m_store->Check();
    answer.body = "ok\n";
  } catch (const std::exception& e) {
    StoreTrouble(e);
    answer.status = 503;
    answer.body = std::string("registrations cannot be stored: ") + Printable(e.what()) + "\n";
  }
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

void ScoreRoutes::StoreTrouble(const std::exception& e) {
  const std::string line = std::string("zorvex-scored: storage: ") + Printable(e.what()) + "\n";
  std::lock_guard<std::mutex> lock(m_logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}
