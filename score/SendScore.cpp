#include "score/SendScore.h"

#include "http/WexHttp.h"
#include "platform/System.h"
#include "score/Utf8Text.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A marker counts only after the first character of its line.
bool HasMarker(const std::string& line, const char* marker) {
  const size_t pos = line.find(marker);
  return pos != std::string::npos && pos > 0;
}

}  // namespace

std::string ScoreServerBase() {
  std::string base = plat::Setting("ZORVEX_SCORE_SERVER", ZC_SCORE_SERVER_DEFAULT);
  // "https://host/" is how people write a host; the paths added to it begin
  // with "/" already.
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string BuildScoreUrl(const std::string& strAria, const std::string& strName, int nLevel, int nScore) {
  return ScoreServerBase() + "/game/zorvex/GameSet.asp" + "?aria=" + PercentEncode(strAria) +
         "&name=" + PercentEncode(strName) + "&mode=0" + "&level=" + std::to_string(nLevel) +
         "&score=" + std::to_string(nScore);
}

std::string ScoreAnswerFromPage(const std::vector<std::string>& arrPageLines) {
  std::string result;
  bool inside = false;
  for (const std::string& raw : arrPageLines) {
    if (HasMarker(raw, "DATA_START")) {
      inside = true;
      continue;
    }
    if (HasMarker(raw, "DATA_END")) break;
    if (!inside) continue;
    size_t end = raw.size();
    while (end > 0 && IsBlank(raw[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsBlank(raw[begin])) ++begin;
    std::string line;
    line.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
      if (raw.compare(i, 3, "<P>") == 0) {
        line += '\n';
        i += 2;
      } else {
        line += raw[i];
      }
    }
    if (!line.empty()) result += line + "\r\n";
  }
  if (result.empty()) result = "Err";
  return result;
}

std::string SendScore(const std::string& strAria, const std::string& strName, int nLevel, int nScore) {
  CWexHttpConnect connect;
  // The fetch's own result and error text are not needed: whatever went
  // wrong, the page holds no answer and the player sees "Err".
  connect.GetHttpPage(BuildScoreUrl(strAria, strName, nLevel, nScore), "", "");
  return AnswerForMessageBox(ScoreAnswerFromPage(connect.m_arrPageLines));
}

std::string AnswerForMessageBox(const std::string& strAnswer) {
  // The toolkit shows a text that is not UTF-8 as an empty box.
  return Utf8Lenient(strAnswer);
}
