/*
 * Builds every HTML answer as one string: the three score lists, the reply to a registration, and
 * plain messages. Each page starts with Head, takes in the links from OtherLists and ends with
 * kTail. The list functions turn their rows into table cells, work out the page count and hand
 * both to ListPage, which sets the shared layout. Text is escaped where it enters the markup, by
 * HtmlEscape or, for a registration's message, by a loop with looser rules. The functions share
 * only constants, so calls don't depend on one another.
 */
#include "server/Pages.h"

#include <ctime>

namespace {

// Head puts this inside each page, so no second request is needed for the style. Class n
// right-aligns number columns and must be set on both the header cell and its data cells.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1em auto;max-width:48em;padding:0 .5em;line-height:1.4}"
    "table{border-collapse:collapse;width:100%}"
    "caption{text-align:left;font-weight:bold;padding:.3em 0}"
    "th,td{border-bottom:1px solid #999;padding:.3em .4em;text-align:left}"
    "td.n,th.n{text-align:right}"
    "nav a{display:inline-block;padding:.5em .7em;margin:.2em}"
    "ul.menu li{margin:.3em 0}";

// Leaves body and html open; the caller must append kTail. The title is escaped here, so pass it
// as plain text.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         HtmlEscape(title) + " - ZorvexC</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

constexpr char kTail[] = "</body>\n</html>\n";

// Links between the three lists, so a reader can move on without the game;
// the list on show (data, or -1 for none) is marked as the current one.
std::string OtherLists(int current = -1) {
  std::string html = "<nav aria-label=\"Score lists\"><ul class=\"menu\">";
  for (auto [data, text] : {std::pair<int, const char*>{1, "NetRecord: best scores of all time"},
                            {0, "NewChallenger: latest registrations"},
                            {2, "NetCountry: areas ranked"}}) {
    // The number in the link is compared with current; -1 equals none of 0, 1 and 2, so no entry
    // is marked.
    html += "<li><a href=\"GameResult.asp?data=" + std::to_string(data) + "\"" +
            (data == current ? " aria-current=\"page\"" : "") + ">" + text + "</a></li>";
  }
  return html + "</ul></nav>\n";
}

std::string Paging(int data, std::int64_t page, std::int64_t pages) {
  std::string html = "<nav aria-label=\"Pages\"><p>";
  // The ampersand is written as an entity because the link stands inside an HTML attribute; the
  // browser requests a plain one.
  auto link = [data](std::int64_t p, const char* rel, const char* text) {
    return std::string(" <a href=\"GameResult.asp?data=") + std::to_string(data) + "&amp;page=" + std::to_string(p) +
           "\" rel=\"" + rel + "\">" + text + "</a>";
  };
  // On page 2 of 3 this gives links to 1 and 1, and the next line links to 3 and 3. The first page
  // gets no backward links and the last no forward ones.
  if (page > 1) html += link(1, "first", "First page") + link(page - 1, "prev", "Previous page");
  if (page < pages) html += link(page + 1, "next", "Next page") + link(pages, "last", "Last page");
  return html + "</p></nav>\n";
}

std::string When(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Converts to UTC, so the text doesn't depend on the server's time zone; 0 shows as 1970-01-01
  // 00:00 UTC. The result goes into the caller's own tm, so concurrent requests share no buffer.
  gmtime_r(&t, &tm);
  // With a four-digit year each format takes 20 characters plus the closing zero.
  char iso[32], shown[32];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M UTC", &tm);
  return std::string("<time datetime=\"") + iso + "\">" + shown + "</time>";
}

// Takes plain text, not markup: tags passed in would show as text.
std::string Td(const std::string& text) { return "<td>" + HtmlEscape(text) + "</td>"; }
// A player's name, in whichever direction its own letters read.
std::string TdName(const std::string& text) { return "<td dir=\"auto\">" + HtmlEscape(text) + "</td>"; }
std::string TdNumber(std::int64_t n) { return "<td class=\"n\">" + std::to_string(n) + "</td>"; }

// The lists, then the page: heading, a one-line summary and the paging
// links come before the table, so a screen reader hears where it is and
// how to move on before the rows begin.
std::string ListPage(const std::string& title, const std::string& caption, const std::string& headers,
                     const std::string& body, std::int64_t total, const char* unit, int data, std::int64_t page,
                     std::int64_t pages) {
  // Title and caption are escaped here, but headers, body and unit go in as they are, so callers
  // must build body from escaped cells.
  std::string html = Head(title) + OtherLists(data) + "<main>\n<h1>" + HtmlEscape(title) + "</h1>\n";
  // The total covers the whole list, not this page's rows: a page without rows in a list that has
  // some still gets its summary and an empty table.
  if (total == 0) {
    html += "<p>No scores have been registered yet.</p>\n";
  } else {
    html += "<p>" + std::to_string(total) + " " + unit + ", page " + std::to_string(page) + " of " +
            std::to_string(pages) + ".</p>\n";
    if (pages > 1) html += Paging(data, page, pages);
    html += "<table>\n<caption>" + HtmlEscape(caption) + "</caption>\n<thead><tr>" + headers +
            "</tr></thead>\n<tbody>\n" + body + "</tbody>\n</table>\n";
  }
  return html + "</main>\n" + kTail;
}

std::string PageCaption(const std::string& what, std::int64_t page, std::int64_t pages) {
  if (pages <= 1) return what;
  return what + ", page " + std::to_string(page) + " of " + std::to_string(pages);
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Works byte by byte; UTF-8 letters beyond ASCII contain none of these five bytes and pass
  // unchanged. Escaping a text twice would turn an ampersand into "&amp;amp;".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Rounds up: with 50 to a page, 100 rows give 149 / 50 = 2 and 101 give 150 / 50 = 3. pageSize
// must be above zero.
std::int64_t PageCount(std::int64_t total, int pageSize) { return total <= 0 ? 1 : (total + pageSize - 1) / pageSize; }

std::string RegistrationPage(bool stored, const std::string& message) {
  const std::string title = stored ? "Score registered" : "Score not registered";
  // The game reads the lines between the two marker lines; the markers sit
  // inside comments so that the page reads well in a browser too.
  // The game shows these lines as they stand, so only what HTML cannot
  // hold as text is escaped, and "<P>" stays the paragraph break.
  std::string line;
  for (size_t i = 0; i < message.size(); ++i) {
    // Must be tested before the single "<" below, which would otherwise escape the break. Near the
    // end compare looks at fewer characters and simply finds no match. "A<P>B<3" becomes
    // "A<P>B&lt;3"; a lower-case "<p>" is escaped.
    if (message.compare(i, 3, "<P>") == 0) {
      line += "<P>";
      // The loop's own step adds the third character.
      i += 2;
    } else if (message[i] == '<') {
      line += "&lt;";
    } else if (message[i] == '>') {
      line += "&gt;";
    } else if (message[i] == '&') {
      line += "&amp;";
    } else {
      line += message[i];
    }
  }
  return Head(title) + OtherLists() + "<main>\n<h1>" + title + "</h1>\n<!-- DATA_START -->\n" + line +
         "\n<!-- DATA_END -->\n</main>\n" + kTail;
}

std::string BestPage(const Rows<ScoreRow>& rows, std::int64_t page, int pageSize) {
  std::string body;
  // Rows appear in the order given, with the rank they carry; the cells must keep the order of the
  // headers below.
  for (const ScoreRow& r : rows.rows)
    body += "<tr>" + TdNumber(r.rank) + TdName(r.name) + Td(r.aria) + TdNumber(r.score) + "<td>" + When(r.when) +
            "</td></tr>\n";
  const std::int64_t pages = PageCount(rows.total, pageSize);
  return ListPage("NetRecord", PageCaption("Best scores of all time", page, pages),
                  "<th scope=\"col\" class=\"n\">Rank</th><th scope=\"col\">Name</th><th scope=\"col\">Area</th>"
                  "<th scope=\"col\" class=\"n\">Score</th><th scope=\"col\">Registered</th>",
                  body, rows.total, "scores", 1, page, pages);
}

std::string LatestPage(const Rows<ScoreRow>& rows, std::int64_t page, int pageSize) {
  std::string body;
  // No rank cell here, since this list is ordered by arrival.
  for (const ScoreRow& r : rows.rows)
    body += "<tr>" + TdName(r.name) + Td(r.aria) + TdNumber(r.score) + "<td>" + When(r.when) + "</td></tr>\n";
  const std::int64_t pages = PageCount(rows.total, pageSize);
  return ListPage("NewChallenger", PageCaption("Latest registrations, newest first", page, pages),
                  "<th scope=\"col\">Name</th><th scope=\"col\">Area</th>"
                  "<th scope=\"col\" class=\"n\">Score</th><th scope=\"col\">Registered</th>",
                  body, rows.total, "latest scores", 0, page, pages);
}

std::string AriasPage(const Rows<AriaRow>& rows, std::int64_t page, int pageSize) {
  std::string body;
  // The name is the area's best player, so it gets its own text direction, while the area is a
  // plain cell.
  for (const AriaRow& r : rows.rows)
    body += "<tr>" + TdNumber(r.rank) + Td(r.aria) + TdName(r.name) + TdNumber(r.score) + TdNumber(r.registrations) +
            "</tr>\n";
  const std::int64_t pages = PageCount(rows.total, pageSize);
  return ListPage("NetCountry", PageCaption("Areas ranked by their best score", page, pages),
                  "<th scope=\"col\" class=\"n\">Rank</th><th scope=\"col\">Area</th>"
                  "<th scope=\"col\">Best player</th><th scope=\"col\" class=\"n\">Best score</th>"
                  "<th scope=\"col\" class=\"n\">Scores registered</th>",
                  body, rows.total, "areas", 2, page, pages);
}

std::string MessagePage(const std::string& title, const std::string& text) {
  // Both texts are fully escaped, so a "<P>" here would show as typed, unlike in RegistrationPage.
  return Head(title) + OtherLists() + "<main>\n<h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(text) +
         "</p>\n</main>\n" + kTail;
}
