/*
 * Serves HTTP/1.1 over Asio on one connection thread, with a thread pool for the routes. Accept
 * counts and admits sockets, and each Connection then goes round a loop of callbacks: gather a
 * head, parse it, get an answer, write it, then read the next request or close. The pending
 * callback holds the shared pointer that keeps a connection alive, so one that starts no further
 * operation is destroyed and leaves the counts. Workers get the request and post the answer back,
 * so counters and connection state need no lock. Bind comes before Run, and Stop may come from
 * another thread.
 */
#include "server/HttpTransport.h"

#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

OpenFile::~OpenFile() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

using Clock = std::chrono::steady_clock;

// The most a download sends in one write: a slow reader holds no more of
// our memory than this.
constexpr size_t kChunk = 64 * 1024;
// After the last answer on a connection we read (and drop) what the client
// still sends for this long and this much, so that closing does not reset
// the connection before the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr size_t kDrainBytes = 64 * 1024;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works in one pass, so decoded text is not decoded again: "%2541" gives "%41". An escape that is
// cut short or has a wrong digit stays as typed, as in "%4" or "%zz". With plusIsBlank, "a%2Bb+c"
// becomes "a+b c".
std::string Decode(const std::string& text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

class Connection;

}  // namespace

std::string DecodePath(const std::string& text) { return Decode(text, false); }

// Splits at the raw "&" and "=" and decodes the parts afterwards, so an escaped separator stays in
// its value. "a=1&&b=x%26y&c" gives a=1, b="x&y" and c with an empty value; the empty pair is
// skipped and repeated names are all kept.
std::multimap<std::string, std::string> DecodeQuery(const std::string& query) {
  std::multimap<std::string, std::string> params;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      params.emplace(Decode(pair.substr(0, eq), true),
                     eq == std::string::npos ? "" : Decode(pair.substr(eq + 1), true));
    }
    start = end + 1;
  }
  return params;
}

struct HttpTransport::Impl {
  TransportOptions options;
  TransportHandlers handlers;
  // Declared before the acceptor, timer and pool, so that it is destroyed after them.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
  std::optional<asio::thread_pool> workers;
  // Touched on the connection thread only.
  bool stopping = false;
  int open = 0;
  std::unordered_map<std::string, int> perAddress;
  std::unordered_set<Connection*> connections;

  Impl(const TransportOptions& o, TransportHandlers h) : options(o), handlers(std::move(h)) {}

  bool Unlimited(const std::string& address) const {
    const auto& list = options.unlimitedAddresses;
    return std::find(list.begin(), list.end(), address) != list.end();
  }
  void Accept();
  void BeginStop();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpTransport::Impl& t, tcp::socket socket, std::string address)
      : m_t(t),
        m_o(t.options),
        m_stream(std::move(socket)),
        m_buffer(static_cast<size_t>(t.options.maxRequestBytes)),
        m_address(std::move(address)),
        m_left(t.options.keepAliveRequests) {
    // Counted from here until destruction, so a connection still answering or draining uses up its
    // place in both limits.
    ++m_t.open;
    ++m_t.perAddress[m_address];
    m_t.connections.insert(this);
    beast::error_code ec;
    m_stream.socket().set_option(tcp::no_delay(true), ec);
  }
  ~Connection() {
    // Runs on the connection thread, since a worker moves its reference into the posted callback
    // rather than dropping it last.
    --m_t.open;
    if (auto it = m_t.perAddress.find(m_address); it != m_t.perAddress.end() && --it->second <= 0)
      m_t.perAddress.erase(it);
    m_t.connections.erase(this);
  }

  void Start() { ReadNext(); }

  // On stop: a connection waiting for a request, or still reading one,
  // ends now; one whose request is in hand is answered first.
  void StopIfIdle() {
    if (m_state == State::Idle || m_state == State::Reading) m_stream.cancel();
  }

 private:
  enum class State { Idle, Reading, Working, Writing, Closing };

  void ReadNext() {
    if (m_left <= 0 || m_t.stopping) return Close(false);
    m_state = State::Idle;
    // Bytes left from the previous read are the start of a pipelined request; waiting for the
    // socket first could wait for nothing.
    if (m_buffer.size() > 0) return ReadHead();
    // A new connection must send something within ioTimeout; a reused one may stay quiet for
    // keepAliveSeconds.
    m_stream.expires_after(std::chrono::seconds(m_first ? m_o.ioTimeout : m_o.keepAliveSeconds));
    const size_t room = std::min<size_t>(4096, m_buffer.max_size());
    m_stream.async_read_some(m_buffer.prepare(room), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close(false);
      self->m_buffer.commit(n);
      self->ReadHead();
    });
  }

  // The head is gathered whole within the byte budget and the request's
  // time before anything of it is parsed.
  void ReadHead() {
    m_state = State::Reading;
    m_started = Clock::now();
    m_scan = 0;
    // Set once for the whole head and not renewed by ContinueHead, so sending a byte at a time
    // gains a client no time.
    m_stream.expires_after(std::chrono::seconds(m_o.requestTimeLimit));
    ContinueHead();
  }

  void ContinueHead() {
    const auto data = m_buffer.data();
    const std::string_view seen(static_cast<const char*>(data.data()), data.size());
    if (const size_t end = seen.find("\r\n\r\n", m_scan); end != std::string_view::npos) return OnHead(end + 4);
    // The blank line may be split between reads, so the next search starts three bytes back. With
    // 100 bytes ending in "\r\n\r" it starts at 97 and finds the end once "\n" arrives.
    m_scan = seen.size() >= 3 ? seen.size() - 3 : 0;
    // Without a whole request line it is the address that is too long.
    if (seen.size() >= m_buffer.max_size()) return Refuse(seen.find("\r\n") == std::string_view::npos ? 414 : 431);
    const size_t room = std::min<size_t>(4096, m_buffer.max_size() - m_buffer.size());
    m_stream.async_read_some(m_buffer.prepare(room), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close(false);  // gone, timed out, or stopped
      self->m_buffer.commit(n);
      self->ContinueHead();
    });
  }

  void OnHead(size_t length) {
    m_parser.emplace();
    // The parser has a limit of its own by default; setting it to our budget keeps it from
    // refusing a head that ContinueHead let through.
    m_parser->header_limit(static_cast<std::uint32_t>(m_o.maxRequestBytes));
    m_parser->eager(false);
    beast::error_code ec;
    m_parser->put(asio::buffer(m_buffer.data().data(), length), ec);
    m_buffer.consume(length);
    if (ec || !m_parser->is_header_done()) return Refuse(400);

    const auto& req = m_parser->get();
    if (req.version() != 10 && req.version() != 11) return Refuse(505);
    // One request is exactly its head: a body, of any length or framing,
    // could only be meant as something else (a request hidden inside it).
    if (req.find(http::field::transfer_encoding) != req.end() || m_parser->chunked()) return Refuse(400);
    if (const auto length = m_parser->content_length(); length && *length > 0) return Refuse(400);
    if (req.method() != http::verb::get && req.method() != http::verb::head) return Refuse(405);

    HttpRequest request;
    request.method = req.method() == http::verb::head ? "HEAD" : "GET";
    request.target = std::string(req.target());
    if (request.target.empty() || request.target[0] != '/') return Refuse(400);
    const size_t question = request.target.find('?');
    request.path = DecodePath(request.target.substr(0, question));
    if (question != std::string::npos) request.params = DecodeQuery(request.target.substr(question + 1));
    request.remoteAddress = m_address;
    request.forwardedFor = Joined(req, "X-Forwarded-For");
    request.range = Joined(req, http::to_string(http::field::range));
    m_keepAlive = req.keep_alive();
    m_parser.reset();
    --m_left;

    if (m_t.handlers.quick) {
      std::optional<HttpAnswer> answer;
      try {
        answer = m_t.handlers.quick(request);
      } catch (const std::exception&) {
        answer.reset();  // the worker's way tells the failure properly
      }
      if (answer) return Send(std::move(request), std::move(*answer));
    }
    m_state = State::Working;
    // The guard keeps io.run from returning while the request is with a worker, when the
    // connection has no operation pending. The state Working keeps StopIfIdle from touching it.
    asio::post(*m_t.workers, [self = shared_from_this(), request = std::move(request),
                              guard = asio::make_work_guard(m_t.io)]() mutable {
      HttpAnswer answer;
      try {
        // Workers call handle at the same time, so it must cope with several threads at once, as
        // must refuse, which is called here when handle throws.
        answer = self->m_t.handlers.handle(request);
      } catch (const std::exception&) {
        answer = self->m_t.handlers.refuse(500);
      }
      // The connection is only ever touched on its own thread.
      auto executor = self->m_stream.get_executor();
      // The executor was fetched first because self is moved into the callback in this very call.
      asio::post(executor,
                 [self = std::move(self), request = std::move(request), answer = std::move(answer)]() mutable {
                   self->Send(std::move(request), std::move(answer));
                 });
    });
  }

  // Joins repeated headers in the order they came: lines "a" and "b, c" give "a, b, c". A missing
  // header gives an empty string.
  template <class Fields>
  static std::string Joined(const Fields& fields, std::string_view name) {
    std::string out;
    for (auto [it, end] = fields.equal_range(name); it != end; ++it) {
      if (!out.empty()) out += ", ";
      out += std::string(it->value());
    }
    return out;
  }

  // Answers a request the transport will not hand on, and ends the
  // connection: what follows on it cannot be trusted to start a request.
  void Refuse(int status) {
    // Ends the life of the req reference in OnHead, so callers return straight after Refuse.
    m_parser.reset();
    m_keepAlive = false;
    HttpAnswer answer = m_t.handlers.refuse(status);
    answer.close = true;
    if (status == 405) answer.headers.emplace_back("Allow", "GET, HEAD");
    Send(HttpRequest{}, std::move(answer));
  }

  void Send(HttpRequest request, HttpAnswer answer) {
    m_state = State::Writing;
    m_request = std::move(request);
    m_answer = std::move(answer);
    // Settled before the head is written, since the headers must announce it. With
    // keepAliveRequests 100 the first answer says max=99, and the hundredth finds m_left at 0 and
    // closes.
    m_close = m_answer.close || !m_keepAlive || m_left <= 0 || m_t.stopping;
    const bool download = m_answer.file != nullptr;
    m_deadline = Clock::now() + std::chrono::seconds(download ? m_o.downloadTimeLimit : m_o.requestTimeLimit);
    const std::uint64_t length = download ? m_answer.fileLength : m_answer.body.size();

    std::string head = "HTTP/1.1 " + std::to_string(m_answer.status) + " " + Reason(m_answer.status) + "\r\n";
    for (const auto& [name, value] : m_o.defaultHeaders) head += name + ": " + value + "\r\n";
    if (!m_answer.contentType.empty()) head += "Content-Type: " + m_answer.contentType + "\r\n";
    for (const auto& [name, value] : m_answer.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (m_close) {
      head += "Connection: close\r\n";
    } else {
      // The truth: how long we wait for the next request and how many more
      // this connection may carry.
      head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(m_o.keepAliveSeconds) +
              ", max=" + std::to_string(m_left) + "\r\n";
    }
    head += "\r\n";
    const bool headOnly = m_request.method == "HEAD";
    m_bodyLeft = headOnly ? 0 : length;
    m_fileAt = m_answer.fileOffset;
    m_out = std::move(head);
    // A body from memory goes out with the head in one write; a download sends the head alone and
    // leaves m_bodyLeft for NextChunk.
    if (!headOnly && !download) {
      m_out += m_answer.body;
      m_bodyLeft = 0;
    }
    m_sent = 0;
    Write();
  }

  void Write() {
    const auto left = m_deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Finish(false);
    // Each write gets ioTimeout or what is left of the deadline, whichever is shorter: with 3
    // seconds left and a limit of 5 it gets 3. The timer covers all of m_out, not its single
    // parts.
    m_stream.expires_after(std::min<Clock::duration>(left, std::chrono::seconds(m_o.ioTimeout)));
    asio::async_write(m_stream, asio::buffer(m_out), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Finish(false);
      self->m_sent += n;
      self->NextChunk();
    });
  }

  // Sends the next piece of a download, read from the file only when the
  // piece before has gone out.
  void NextChunk() {
    if (m_bodyLeft == 0) return Finish(true);
    m_out.resize(static_cast<size_t>(std::min<std::uint64_t>(kChunk, m_bodyLeft)));
    // pread takes its own offset and leaves the descriptor's position alone, so connections
    // sharing one OpenFile do not disturb each other.
    const ssize_t n = ::pread(m_answer.file->Fd(), m_out.data(), m_out.size(), static_cast<off_t>(m_fileAt));
    if (n <= 0) return Finish(false);  // the file shrank under us: cut short, the length tells the client
    m_out.resize(static_cast<size_t>(n));
    m_fileAt += static_cast<std::uint64_t>(n);
    m_bodyLeft -= static_cast<std::uint64_t>(n);
    Write();
  }

  void Finish(bool complete) {
    // Worked out and logged before m_answer is cleared below, since it needs the file offset and
    // the status.
    const std::uint64_t bytes = m_answer.file ? m_fileAt - m_answer.fileOffset : m_answer.body.size();
    if (m_t.handlers.log) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_started).count();
      m_t.handlers.log(m_request, m_answer.status, bytes, ms);
    }
    // Lets go of the file and the send buffer, so an idle connection does not hold them until its
    // next request.
    m_answer = HttpAnswer{};
    m_out.clear();
    m_out.shrink_to_fit();
    if (!complete || m_close) return Close(complete);
    m_first = false;
    ReadNext();
  }

  void Close(bool drain) {
    if (m_state == State::Closing) return;
    m_state = State::Closing;
    beast::error_code ec;
    if (!drain) {
      m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
      m_stream.close();
      return;
    }
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    // One limit for the whole drain: Drain does not renew it, so steady input cannot hold the
    // connection open.
    m_stream.expires_after(kDrainTime);
    Drain();
  }

  void Drain() {
    m_stream.async_read_some(asio::buffer(m_drain), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->m_drained += n;
      if (ec || self->m_drained > kDrainBytes) {
        self->m_stream.close();
        return;
      }
      self->Drain();
    });
  }

  HttpTransport::Impl& m_t;
  const TransportOptions& m_o;
  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::empty_body>> m_parser;
  std::string m_address;
  int m_left;
  bool m_first = true;
  bool m_keepAlive = false;
  bool m_close = false;
  State m_state = State::Idle;
  Clock::time_point m_started = Clock::now();
  Clock::time_point m_deadline{};
  HttpRequest m_request;
  HttpAnswer m_answer;
  std::string m_out;
  std::uint64_t m_sent = 0;
  std::uint64_t m_fileAt = 0;
  std::uint64_t m_bodyLeft = 0;
  size_t m_scan = 0;
  char m_drain[4096];
  size_t m_drained = 0;
};

}  // namespace

void HttpTransport::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors or memory: wait a moment instead of spinning.
      acceptPause.expires_after(std::chrono::milliseconds(50));
      // BeginStop's cancel also lands here; accepting on the closed acceptor then fails, and the
      // check of stopping ends it.
      acceptPause.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    std::string address = peerError ? "" : peer.address().to_string();
    // An IPv4 client on an IPv6 socket is reported in mapped form. The plain form lets it match
    // unlimitedAddresses and share one count with its other connections.
    if (peer.address().is_v6() && peer.address().to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.address().to_v6()).to_string();
    const auto counted = perAddress.find(address);
    // Unlimited addresses skip only the limit per address and still count towards the total. With
    // a limit of 128, the 129th connection from one address is closed without an answer.
    const bool full = open >= options.maxConnections || (!Unlimited(address) && counted != perAddress.end() &&
                                                         counted->second >= options.maxConnectionsPerAddress);
    if (full || peerError) {
      socket.close(peerError);
    } else {
      // Must be owned by a shared_ptr before Start, whose callbacks call shared_from_this; the
      // pending read then becomes the owner.
      std::make_shared<Connection>(*this, std::move(socket), std::move(address))->Start();
    }
    Accept();
  });
}

void HttpTransport::Impl::BeginStop() {
  if (stopping) return;
  stopping = true;
  beast::error_code ec;
  acceptor.close(ec);
  acceptPause.cancel();
  // Copied: a connection may end (and leave the set) while we go through.
  std::vector<std::weak_ptr<Connection>> all;
  for (Connection* c : connections) all.push_back(c->weak_from_this());
  for (auto& weak : all)
    if (auto c = weak.lock()) c->StopIfIdle();
}

HttpTransport::HttpTransport(const TransportOptions& options, TransportHandlers handlers)
    : m(std::make_unique<Impl>(options, std::move(handlers))) {}

HttpTransport::~HttpTransport() = default;

int HttpTransport::Bind() {
  try {
    tcp::resolver resolver(m->io);
    const auto found = resolver.resolve(m->options.host, std::to_string(m->options.port),
                                        tcp::resolver::numeric_service | tcp::resolver::passive);
    if (found.empty()) return -1;
    const tcp::endpoint endpoint = *found.begin();
    m->acceptor.open(endpoint.protocol());
    // Lets a restart bind while connections of the previous run still linger in TIME_WAIT.
    m->acceptor.set_option(asio::socket_base::reuse_address(true));
    m->acceptor.bind(endpoint);
    // A deep queue: a burst of new connections waits instead of being refused.
    m->acceptor.listen(1024);
    return m->acceptor.local_endpoint().port();
  } catch (const boost::system::system_error&) {
    return -1;
  }
}

bool HttpTransport::Run() {
  // False without a Bind before it, and for a second Run, since stopping closed the acceptor.
  if (!m->acceptor.is_open()) return false;
  m->workers.emplace(static_cast<size_t>(std::max(1, m->options.workers)));
  m->Accept();
  // Returns once the acceptor is closed, the connections are gone and no worker holds a guard;
  // join then waits for the threads to end.
  m->io.run();
  m->workers->join();
  return true;
}

void HttpTransport::Stop() {
  // Queued, so BeginStop runs on the connection thread; a Stop before Run is kept and takes effect
  // when the loop starts. A second one finds stopping set and does nothing.
  asio::post(m->io, [impl = m.get()] { impl->BeginStop(); });
}
