// How fast pages are cut into lines and fetched from a local server.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "http/PageLineReader.h"
#include "http/WexHttp.h"
#include "tests/http/TestServers.h"

namespace {

// An HTML-ish page: short tagged lines, some tags spread over two lines.
std::string Page(size_t bytes) {
  std::string page;
  // Entries are appended whole, so the page may end up somewhat longer than the requested size.
  for (int i = 0; page.size() < bytes; ++i) {
    // Entry 0 is a link tag broken by a CRLF, entry 1 is "<td>37</td>"; the split returns at every
    // seventh entry.
    page +=
        (i % 7 == 0) ? "<a\r\nhref=\"/rank/" + std::to_string(i) + "\">" : "<td>" + std::to_string(i * 37) + "</td>";
    page += "\r\n";
  }
  return page;
}

void BM_CutPageIntoLines(benchmark::State& state) {
  const std::string page = Page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> lines;
    PageLineReader reader(lines);
    // Feeds 16 KiB pieces, so a piece can end in the middle of a line or tag, which the reader has
    // to carry over to the next Feed.
    for (size_t pos = 0; pos < page.size(); pos += 16384)
      reader.Feed(page.data() + pos, std::min<size_t>(16384, page.size() - pos));
    reader.Finish();
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CutPageIntoLines)->Arg(64 << 10)->Arg(4 << 20);

void BM_FetchLocalPage(benchmark::State& state) {
  const std::string page = Page(static_cast<size_t>(state.range(0)));
  zctest::HttpServer server;
  // The handler refers to page without copying it; page is declared before server, so it outlives
  // the server thread that the destructor joins.
  server.svr.Get("/p", [&](const httplib::Request&, httplib::Response& r) { r.set_content(page, "text/html"); });
  server.Start();
  for (auto _ : state) {
    // A new connection object per iteration puts its construction and destruction inside the
    // measured time.
    CWexHttpConnect c;
    if (c.GetHttpPage(server.Url("/p"), "", "") != 0) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(c.m_arrPageLines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FetchLocalPage)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
