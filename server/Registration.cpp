/*
 * Turns a registration query into a score that may be stored, or into one sentence saying why not,
 * and words the standing of a stored score. CheckRegistration first makes sure each expected key
 * comes exactly once, then checks the numbers, the area and last the name, stopping at the first
 * problem. For the name, IsUtf8 must accept the bytes before CodePoints splits them, since
 * CodePoints checks no encoding itself. The functions share no state, so calls need no lock.
 */
#include "server/Registration.h"

#include <charconv>
#include <vector>

#include "aria/AriaList.h"

namespace {

// The number as the game writes it ("%d"): an optional minus and digits.
// Too many digits count as a number no game can reach.
enum class Number { Ok, NotNumber, TooBig };
// Writes value only for Ok; in the other cases the caller's variable keeps what it held.
Number ParseNumber(const std::string& text, long long& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // A lone "-" leaves no digits and so is not a number, like empty text.
  const char* digits = (begin != end && *begin == '-') ? begin + 1 : begin;
  if (digits == end) return Number::NotNumber;
  for (const char* p = digits; p != end; ++p)
    if (*p < '0' || *p > '9') return Number::NotNumber;
  // Fifteen digits always fit a long long, so the conversion below cannot overflow and its result
  // needs no check. Leading zeros count as digits too.
  if (end - digits > 15) return Number::TooBig;
  std::from_chars(begin, end, value);
  return Number::Ok;
}

// The code points of text already known to be UTF-8.
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    // The lead byte alone tells the length. For C3 A9 it is 2: C3 gives 3, and shifting by 6 and
    // adding the low six bits of A9 (0x29) makes 0xE9.
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// C0, DEL and C1.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Marks, embeddings, overrides and isolates: each makes the text around it
// read in another order than it is stored, so a name could show as
// something else than it is.
bool IsDirectionControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Spaces of every kind, zero-width and other invisible format characters,
// and combining marks (which only change the character before them).
bool IsInvisible(char32_t cp) {
  // Both ends of a span belong to it. Spans may overlap, as any match is enough.
  struct Span {
    char32_t first, last;
  };
  static constexpr Span kInvisible[] = {
      {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x0300, 0x036F},   {0x034F, 0x034F},
      {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x1AB0, 0x1AFF},
      {0x1DC0, 0x1DFF}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F},   {0x20D0, 0x20FF},
      {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Span& s : kInvisible)
    if (cp >= s.first && cp <= s.last) return true;
  return false;
}

std::string Rank(std::int64_t rank, std::int64_t total) {
  return "number " + std::to_string(rank) + " of " + std::to_string(total);
}

}  // namespace

// characters ends as the number of code points, not bytes. When the answer is false it holds only
// those before the bad sequence.
bool IsUtf8(const std::string& text, size_t& characters) {
  characters = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++characters) {
    const unsigned char c = s[i];
    size_t length;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Leads C0 and C1 could only start overlong forms, so the range begins at C2 and two-byte
      // forms need no check for that later.
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes would be
    // read.
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The lead byte cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate
    // 0xD800, and F4 90 80 80 to 0x110000, one past the last code point.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

CheckedScore CheckRegistration(const QueryParams& query, const RegistrationLimits& limits) {
  CheckedScore out;
  // Returns a copy of out whose score is still unset, which is how callers tell a refusal from a
  // checked score.
  auto fail = [&out](std::string problem) {
    out.problem = "Not registered: " + std::move(problem);
    return out;
  };
  // The lookups below dereference find without a test; they rely on each key being there exactly
  // once. Keys not listed here are ignored.
  for (const char* key : {"aria", "name", "mode", "level", "score"}) {
    const size_t count = query.count(key);
    if (count == 0) return fail(std::string("the ") + key + " value is missing.");
    if (count > 1) return fail(std::string("the ") + key + " value is given more than once.");
  }
  long long mode = 0, level = 0, score = 0;
  struct NumberField {
    const char* key;
    long long* value;
  };
  for (const NumberField& f :
       {NumberField{"mode", &mode}, NumberField{"level", &level}, NumberField{"score", &score}}) {
    const Number parsed = ParseNumber(query.find(f.key)->second, *f.value);
    if (parsed == Number::NotNumber) return fail(std::string("the ") + f.key + " value is not a number.");
    // With -1, a mode of twenty digits gets the answer "the mode must be 0" instead of being
    // called not a number.
    if (parsed == Number::TooBig) *f.value = -1;  // out of every range below
  }
  if (mode != 0) return fail("the mode must be 0.");
  if (level != 0 && level != 1) return fail("the level must be 0 or 1.");
  // The game counts 10 for each UFO shot down.
  if (score <= 0 || score > limits.maxScore || score % 10 != 0) return fail("no game can reach that score.");

  const std::string& aria = query.find("aria")->second;
  if (!IsAria(aria)) return fail("the area is not one of the game's areas.");

  const std::string& name = query.find("name")->second;
  size_t characters = 0;
  if (!IsUtf8(name, characters)) return fail("the name is not UTF-8 text.");
  if (name.empty()) return fail("the name is empty.");
  bool visible = false;
  for (const char32_t cp : CodePoints(name)) {
    // Direction marks such as 0x200E also lie in the invisible spans. Testing for them first
    // refuses the name even when it has visible characters as well.
    if (IsControl(cp)) return fail("the name holds control characters.");
    if (IsDirectionControl(cp)) return fail("the name holds characters that change the direction of text.");
    if (!IsInvisible(cp)) visible = true;
  }
  // Spaces, zero-width characters and marks alone show as nothing, or as
  // whatever stands next to them on the page.
  if (!visible) return fail("the name has no visible character.");
  // Counted in code points: with a limit of 32, a name of 32 two-byte letters passes although it
  // takes 64 bytes.
  if (characters > static_cast<size_t>(limits.maxNameChars))
    return fail("the name is longer than " + std::to_string(limits.maxNameChars) + " characters.");

  // The casts lose nothing: level is 0 or 1, and score is no higher than maxScore, itself an int.
  out.score = NewScore{aria, name, static_cast<int>(level), static_cast<int>(score)};
  return out;
}

// s.aria goes into the text as it stands, so s should be a score that CheckRegistration let
// through.
std::string StandingText(const NewScore& s, const Standing& st) {
  std::string text = "Your score of " + std::to_string(s.score) + " is " + Rank(st.rank, st.total) + " overall.";
  text += "<P>";
  if (s.aria == "Secret") {
    text += "It is " + Rank(st.ariaRank, st.ariaTotal) + " among players who keep their area secret.";
  } else {
    text += "It is " + Rank(st.ariaRank, st.ariaTotal) + " in " + s.aria + ".";
  }
  text += "<P>";
  // No earlier best is a case of its own, not a best of 0. With 200 before, a score of 250 is a
  // new best, 200 equals it, and 150 leaves it at 200.
  if (!st.previousBest) {
    text += "It is your first registered score, and so your personal best.";
  } else if (s.score > *st.previousBest) {
    text += "It is a new personal best; your best before was " + std::to_string(*st.previousBest) + ".";
  } else if (s.score == *st.previousBest) {
    text += "It equals your personal best.";
  } else {
    text += "Your personal best is still " + std::to_string(*st.previousBest) + ".";
  }
  return text;
}
