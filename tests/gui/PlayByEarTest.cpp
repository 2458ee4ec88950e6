// A player who only listens walks the whole road of the real program: the
// title, the menu, the tutorial, a game and its player keys, a game played
// to its end, the registration dialog with its area list, and End. It
// presses a key only after hearing what it waits for: a shipped clip found
// in OpenAL Soft's wave output, or a text caught by a speech-dispatcher of
// the test's own. Every step notes the longest stretch in which the player
// heard neither sound nor speech, and none may pass 3 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "WaveRecording.h"
#include "XSession.h"
#include "../speech/PrivateSpeechDispatcher.h"

namespace fs = std::filesystem;

namespace {

// The ear's resolution: loudness is taken over 10 ms blocks.
constexpr double kBlock = 0.01;
// Anything above this is heard: -70 dBFS, 60 dB under the voices, where
// the hum of a UFO far to one side begins.
constexpr float kAudible = 0.0003f;
// Where a clip's own silent ends are cut off, and how loud its first
// block must be in the recording to count as its start.
constexpr float kClipEdge = 0.002f;
// How alike the loudness of a stretch and a clip must be to be that clip;
// other clips and effects stay under 0.9 in the real recording.
constexpr double kSameClip = 0.95;
// How long the player may be left with nothing to hear.
constexpr double kLongestSilence = 3.0;
// A text takes time to be said; the speech service here only writes it
// down, so its length stands for the time (about 15 characters a second).
constexpr double kSpeechSecondsPerChar = 0.066;

// Loudness per block of a clip, as the envelope the ear looks for.
std::vector<float> Envelope(const std::vector<float>& mono, int rate) {
  std::vector<float> env;
  const size_t n = static_cast<size_t>(rate * kBlock);
  for (size_t i = 0; i + n <= mono.size(); i += n) {
    double sum = 0;
    for (size_t j = i; j < i + n; ++j) sum += static_cast<double>(mono[j]) * mono[j];
    env.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(n))));
  }
  return env;
}

struct Clip {
  std::string name;
  std::vector<float> env;  // without the silent ends
  double seconds = 0;
};

Clip LoadClip(const std::string& relative) {
  Clip c;
  c.name = relative;
  const wr::Recording r = wr::Read(std::string(ZC_TEST_BASE_DIR) + "/sound/" + relative + ".zsd");
  c.env = Envelope(r.mono, r.rate);
  while (!c.env.empty() && c.env.back() < kClipEdge) c.env.pop_back();
  size_t lead = 0;
  while (lead < c.env.size() && c.env[lead] < kClipEdge) ++lead;
  c.env.erase(c.env.begin(), c.env.begin() + static_cast<std::ptrdiff_t>(lead));
  c.seconds = static_cast<double>(c.env.size()) * kBlock;
  return c;
}

// What the player hears, on the recording's own clock (seconds from the
// moment the program opened its sound device): OpenAL Soft's wave output,
// read as it grows, and the texts the speech service was given, each
// placed where the recording stood when it arrived.
class Ear {
 public:
  Ear(fs::path wav, fs::path spoken) : m_wav(std::move(wav)), m_spoken(std::move(spoken)) {}

  void Poll() {
    ReadSound();
    ReadSpeech();
  }
  double Now() const { return static_cast<double>(m_left.size()) * kBlock; }

  // Where clip starts at or after from, or nothing. The shape of its
  // loudness must match (correlation), whatever the volume it was played at.
  std::optional<double> Find(const Clip& clip, double from) const {
    const size_t n = clip.env.size();
    if (n == 0) return std::nullopt;
    for (size_t s = Index(from); s + n <= m_mono.size(); ++s)
      if (Matches(clip.env, s)) return static_cast<double>(s) * kBlock;
    return std::nullopt;
  }

  // The first text said at or after from that holds part, with its time.
  std::optional<std::pair<double, std::string>> Said(const std::string& part, double from) const {
    for (const auto& [at, text] : m_texts)
      if (at >= from && text.find(part) != std::string::npos) return std::make_pair(at, text);
    return std::nullopt;
  }
  std::string SaidSince(double from) const {
    std::string all;
    for (const auto& [at, text] : m_texts)
      if (at >= from) all += text + " | ";
    return all;
  }

  // Sound at a level above the threshold through [from, from + seconds).
  bool SoundThroughout(double from, double seconds) const {
    const size_t a = Index(from), b = Index(from + seconds);
    if (b > m_mono.size() || b <= a) return false;
    for (size_t i = a; i < b; ++i)
      if (m_mono[i] < kAudible) return false;
    return true;
  }

  // Where a voice starts at or after from: a loud block after a moment
  // with nothing as loud (music and hums stay well under voices), allowing
  // the voice 50 ms to rise.
  std::optional<double> VoiceStart(double from) const {
    constexpr float kVoice = 0.1f, kUnder = 0.05f;
    constexpr size_t kBefore = 30, kRise = 5;
    for (size_t i = std::max(Index(from), kBefore); i < m_mono.size(); ++i) {
      if (m_mono[i] < kVoice) continue;
      if (std::all_of(m_mono.begin() + static_cast<std::ptrdiff_t>(i - kBefore),
                      m_mono.begin() + static_cast<std::ptrdiff_t>(i - kRise), [](float v) { return v < kUnder; }))
        return static_cast<double>(i) * kBlock;
    }
    return std::nullopt;
  }

  // Whether nothing was heard for seconds on end within [from, to).
  bool QuietWithin(double from, double to, double seconds) const {
    size_t run = 0;
    for (size_t i = Index(from); i < std::min(Index(to), m_mono.size()); ++i) {
      run = m_mono[i] < kAudible ? run + 1 : 0;
      if (static_cast<double>(run) * kBlock >= seconds) return true;
    }
    return false;
  }

  // Left and right loudness over the last seconds.
  std::pair<double, double> Sides(double seconds) const {
    const size_t b = m_left.size(), a = b > Index(seconds) ? b - Index(seconds) : 0;
    double l = 0, r = 0;
    for (size_t i = a; i < b; ++i) l += m_left[i], r += m_right[i];
    const double n = static_cast<double>(std::max<size_t>(1, b - a));
    return {l / n, r / n};
  }

  // The longest stretch within [from, to) with no block above the threshold
  // and no text being said.
  double LongestSilence(double from, double to) const {
    std::vector<bool> heard(m_mono.size(), false);
    for (size_t i = 0; i < m_mono.size(); ++i) heard[i] = m_mono[i] >= kAudible;
    for (const auto& [at, text] : m_texts) {
      const size_t a = Index(at), b = std::min(heard.size(), Index(at + kSpeechSecondsPerChar * text.size()) + 1);
      for (size_t i = a; i < b; ++i) heard[i] = true;
    }
    size_t run = 0, longest = 0;
    for (size_t i = Index(from); i < std::min(Index(to), heard.size()); ++i) {
      run = heard[i] ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    return static_cast<double>(longest) * kBlock;
  }

 private:
  static size_t Index(double t) { return t <= 0 ? 0 : static_cast<size_t>(std::lround(t / kBlock)); }

  bool Matches(const std::vector<float>& env, size_t s) const {
    const size_t n = env.size();
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) mx += env[i], my += m_mono[s + i];
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    // The clip must stand out: its first block is heard.
    if (m_mono[s] < kClipEdge) return false;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
      const double dx = env[i] - mx, dy = m_mono[s + i] - my;
      sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
    }
    return sxx > 0 && syy > 0 && sxy / std::sqrt(sxx * syy) > kSameClip;
  }

  // The wave output is 16-bit stereo at 44.1 kHz (our alsoft.conf).
  void ReadSound() {
    std::ifstream in(m_wav, std::ios::binary);
    if (!in) return;
    if (m_dataAt == 0) {
      char head[4096];
      in.read(head, sizeof head);
      const std::string h(head, static_cast<size_t>(in.gcount()));
      const size_t data = h.find("data");
      if (data == std::string::npos || data + 8 > h.size()) return;
      m_dataAt = data + 8;
      m_offset = m_dataAt;
      in.clear();
    }
    in.seekg(static_cast<std::streamoff>(m_offset));
    std::vector<char> bytes(1 << 20);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    constexpr size_t kFrame = 4, kFrames = static_cast<size_t>(44100 * kBlock);
    const size_t blocks = got / (kFrame * kFrames);
    for (size_t b = 0; b < blocks; ++b) {
      double l = 0, r = 0;
      for (size_t f = 0; f < kFrames; ++f) {
        std::int16_t s[2];
        std::memcpy(s, &bytes[(b * kFrames + f) * kFrame], kFrame);
        const double ls = s[0] / 32768.0, rs = s[1] / 32768.0;
        l += ls * ls, r += rs * rs;
      }
      m_left.push_back(static_cast<float>(std::sqrt(l / kFrames)));
      m_right.push_back(static_cast<float>(std::sqrt(r / kFrames)));
      m_mono.push_back(static_cast<float>(std::sqrt((l + r) / (2.0 * kFrames))));
    }
    m_offset += blocks * kFrame * kFrames;
  }

  void ReadSpeech() {
    std::ifstream in(m_spoken, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(m_spokenBytes));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return;
    m_spokenBytes += text.size();
    m_texts.emplace_back(Now(), text);
  }

  fs::path m_wav, m_spoken;
  size_t m_dataAt = 0, m_offset = 0, m_spokenBytes = 0;
  std::vector<float> m_left, m_right, m_mono;
  std::vector<std::pair<double, std::string>> m_texts;
};

class PlayByEar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_x.ok()) << "needs an X display (run under xvfb-run -a)";
    ASSERT_TRUE(m_speech.Ready()) << "speech-dispatcher did not start";
    std::string t = (fs::temp_directory_path() / "zc-ear-XXXXXX").string();
    m_tmp = mkdtemp(t.data());
    std::ofstream(m_tmp / "alsoft.conf") << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\n"
                                            "sample-type = int16\n[wave]\nfile = "
                                         << (m_tmp / "out.wav").string() << "\n";
    m_ear = std::make_unique<Ear>(m_tmp / "out.wav", m_speech.Spoken());
  }
  void TearDown() override {
    // What the player heard stays for a look when the walk failed.
    if (HasFailure()) {
      std::error_code ec;
      fs::copy_file(m_speech.Spoken(), m_tmp / "spoken.txt", ec);
      std::printf("recording and speech kept in %s\n", m_tmp.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(m_tmp, ec);
  }

  // Listens until found gives a time, for at most seconds of the wall clock.
  std::optional<double> Await(const std::function<std::optional<double>()>& found, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
      m_ear->Poll();
      if (auto t = found()) return t;
      xs::Pause(50);
    }
    m_ear->Poll();
    return found();
  }
  std::optional<double> AwaitClip(const Clip& clip, double from, double seconds = 15) {
    return Await([&] { return m_ear->Find(clip, from); }, seconds);
  }
  std::optional<double> AwaitText(const std::string& part, double from, double seconds = 15) {
    return Await(
        [&]() -> std::optional<double> {
          if (auto s = m_ear->Said(part, from)) return s->first;
          return std::nullopt;
        },
        seconds);
  }

  // Listens for a while, doing nothing else.
  void Listen(double seconds) {
    Await([] { return std::optional<double>(); }, seconds);
  }

  // The moment a key is pressed, on the recording's clock.
  double Press(KeySym key) {
    m_ear->Poll();
    const double at = m_ear->Now();
    m_x.Tap(key, 40);
    return at;
  }

  // A step from the player's action to what it waited for: the longest
  // silence in between is what the player sat through.
  void Step(const std::string& name, double from, double to) {
    m_steps.push_back({name, from, to, m_ear->LongestSilence(from, to)});
    const StepRecord& s = m_steps.back();
    std::printf("%-40s %7.2f s to %7.2f s, longest silence %.2f s\n", s.name.c_str(), s.from, s.to, s.longest);
    std::fflush(stdout);
  }

  // From the menu's first item: Down to "Game" and Enter. The stage is
  // named, then play begins with the first UFO's hum (faint at first, far
  // to the left). Returns when play began.
  std::optional<double> StartGame(const Clip& stageOne, const std::string& which) {
    Press(XK_Down);
    const double chosen = Press(XK_Return);
    const auto named = AwaitClip(stageOne, chosen, 20);
    EXPECT_TRUE(named) << which << ": no stage announcement";
    if (!named) return std::nullopt;
    Step(which + ": stage announced", chosen, *named);
    const double said = *named + stageOne.seconds;
    const auto play = Await(
        [&]() -> std::optional<double> {
          for (double t = said + 1.0; t + 1.0 <= m_ear->Now(); t += 0.1)
            if (m_ear->SoundThroughout(t, 1.0)) return t;
          return std::nullopt;
        },
        20);
    EXPECT_TRUE(play) << which << ": play did not begin (no UFO heard)";
    if (play) Step(which + ": announced to play", said, *play);
    return play;
  }

  // The program's window other than its main one, or 0.
  Window OtherWindow(int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      for (Window w : m_x.MappedWindows(m_prog.pid))
        if (w != m_win) return w;
      xs::Pause(100);
    }
    return 0;
  }

  struct StepRecord {
    std::string name;
    double from, to, longest;
  };

  speechtest::PrivateSpeechDispatcher m_speech;
  xs::Display m_x;
  xs::Program m_prog;
  Window m_win = 0;
  fs::path m_tmp;
  std::unique_ptr<Ear> m_ear;
  std::vector<StepRecord> m_steps;
};

TEST_F(PlayByEar, TheWholeRoadLeavesNoStepSilentForMoreThanThreeSeconds) {
  const Clip title = LoadClip("menu/Title"), gameItem = LoadClip("menu/game"), tutorialItem = LoadClip("menu/tutorial"),
             endItem = LoadClip("menu/end"), firstStep = LoadClip("text/1"), stageOne = LoadClip("stage/1"),
             scoreWord = LoadClip("voice/Score"), oneFighter = LoadClip("keys/fighters1"),
             threeBarriers = LoadClip("keys/barriers3"), gameOver = LoadClip("voice/GameOver"),
             registers = LoadClip("keys/end_register");

  // One fighter: the game ends at its first loss (about a minute in).
  ASSERT_TRUE(m_prog.Start(std::string(ZC_TEST_BASE_DIR) + "/ZorvexC", ZC_TEST_BASE_DIR,
                           {"XDG_CONFIG_HOME=" + (m_tmp / "config").string(), "ALSOFT_DRIVERS=wave",
                            "ALSOFT_CONF=" + (m_tmp / "alsoft.conf").string(), "ZORVEX_SCORE_SERVER=http://127.0.0.1:9",
                            "ZORVEX_FIGHTERS=1", "NO_AT_BRIDGE=1"}));
  m_win = m_x.FindWindow(m_prog.pid, 15000);
  ASSERT_NE(m_win, 0u) << "no window appeared";
  m_x.Focus(m_win);

  // The title voice greets the player.
  auto heard = AwaitClip(title, 0, 20);
  ASSERT_TRUE(heard) << "no title voice";
  Step("title", 0, *heard);
  Listen(2.0 + title.seconds);  // let it be said

  // The menu says the item on every release.
  double at = Press(XK_Down);
  heard = AwaitClip(gameItem, at);
  ASSERT_TRUE(heard) << "Down did not say \"Game\"";
  Step("menu: Down", at, *heard);
  at = Press(XK_Up);
  heard = AwaitClip(tutorialItem, at);
  ASSERT_TRUE(heard) << "Up did not say \"Tutorial\"";
  Step("menu: Up", at, *heard);

  // The tutorial: its announcement, then its first step read out; Escape
  // leaves it for a fresh menu that greets the player again.
  at = Press(XK_Return);
  heard = AwaitClip(firstStep, at, 20);
  ASSERT_TRUE(heard) << "the tutorial's first step was not heard";
  Step("tutorial started", at, *heard);
  at = Press(XK_Escape);
  heard = AwaitClip(title, at);
  ASSERT_TRUE(heard) << "no title voice after leaving the tutorial";
  Step("tutorial left", at, *heard);

  // A game: the stage is announced, and the player keys answer once play
  // has begun.
  ASSERT_TRUE(StartGame(stageOne, "game"));
  const struct {
    KeySym key;
    const Clip* answer;
    const char* name;
  } keys[] = {{XK_s, &scoreWord, "S"},
              {XK_f, &oneFighter, "F"},
              {XK_b, &threeBarriers, "B"},
              {XK_l, &stageOne, "L"},
              {XK_r, &stageOne, "R"}};
  for (const auto& k : keys) {
    at = Press(k.key);
    heard = AwaitClip(*k.answer, at, 5);
    EXPECT_TRUE(heard) << k.name << " was not answered during play";
    if (heard) Step(std::string("key ") + k.name + " during play", at, *heard);
    Listen(1.5);  // let the answer be said
  }
  at = Press(XK_Escape);
  heard = AwaitClip(title, at);
  ASSERT_TRUE(heard) << "Escape did not lead back to the menu";
  Step("Escape back to the menu", at, *heard);

  // A game to its end: one UFO shot down by ear, for a score to register,
  // then the player waits in the middle for the others to come down.
  const auto ufo = StartGame(stageOne, "game again");
  ASSERT_TRUE(ufo);
  // The first UFO comes from the left; as it passes above the fighter its
  // hum sounds from the middle, and a hit silences it for a moment.
  bool hit = false;
  int shots = 0;
  bool armed = true;
  for (int i = 0; i < 800 && !hit && shots < 6; ++i) {
    m_ear->Poll();
    const auto [l, r] = m_ear->Sides(0.1);
    const double ratio = std::min(l, r) / std::max(std::max(l, r), 1e-9);
    if (!armed && ratio < 0.5) armed = true;
    if (armed && std::max(l, r) > 5 * kClipEdge && ratio > 0.85) {
      const double shot = Press(XK_space);
      ++shots;
      armed = false;
      Listen(1.6);
      hit = m_ear->QuietWithin(shot + 0.3, shot + 1.6, 0.3);
    } else {
      xs::Pause(30);
    }
  }
  ASSERT_TRUE(hit) << "no UFO was heard shot down in " << shots << " shots";
  heard = AwaitClip(gameOver, *ufo, 120);
  ASSERT_TRUE(heard) << "the game did not end (no game-over voice)";
  Step("play until game over", *ufo, *heard);
  const double over = *heard;
  heard = AwaitClip(registers, over, 10);
  ASSERT_TRUE(heard) << "the next step after game over was not said (or there is no score to register: no UFO hit)";
  Step("game over to the next step", over, *heard);
  Listen(registers.seconds + 0.5);

  // Space: the registration dialog speaks for itself.
  at = Press(XK_space);
  heard = AwaitText("Register your score", at, 15);
  ASSERT_TRUE(heard) << "the registration dialog said nothing: " << m_ear->SaidSince(at);
  Step("Space to the registration dialog", at, *heard);
  // Without a window manager nothing gives the new window the keyboard.
  const Window dialog = OtherWindow(5000);
  ASSERT_NE(dialog, 0u);
  xs::Pause(300);
  m_x.Focus(dialog);
  at = Press(XK_Tab);
  heard = AwaitText("Aria, list", at, 10);
  ASSERT_TRUE(heard) << "the area list did not say itself: " << m_ear->SaidSince(at);
  Step("Tab to the area list", at, *heard);
  // Letters typed quickly jump to the area that starts with them: "UK" is
  // two letters away, where the arrows would take 183 presses.
  at = Press(XK_u);
  m_x.Tap(XK_k, 40);
  heard = AwaitText("UK", at, 10);
  EXPECT_TRUE(heard) << "typing U, K did not reach UK: " << m_ear->SaidSince(at);
  if (heard) Step("type-ahead in the area list", at, *heard);
  // Escape closes the dialog as it goes down; its release reaches the new
  // menu, which says its item over the title voice: a voice is heard.
  at = Press(XK_Escape);
  m_x.Focus(m_win);
  heard = Await([&] { return m_ear->VoiceStart(at); }, 15);
  ASSERT_TRUE(heard) << "closing the dialog did not lead back to the menu";
  Step("Escape from the dialog to the menu", at, *heard);

  // End, once the title has been said.
  Listen(title.seconds + 0.5);
  for (int i = 0; i < 5; ++i) Press(XK_Down);
  Listen(1.5);  // the voices of the items passed over end
  at = Press(XK_Down);
  heard = AwaitClip(endItem, at);
  EXPECT_TRUE(heard) << "\"End\" was not said";
  if (heard) Step("menu: Down to End", at, *heard);
  Press(XK_Return);
  EXPECT_EQ(m_prog.Wait(15000), 0) << "End did not end the program";

  // The exceptions: quiet that the game's announcement schedule itself
  // holds (every clip and pause of it is kept as it is). Choosing Tutorial
  // or Game cuts the menu's voice short as the menu goes; the tutorial
  // speaks its name 1 s in and its first step 6 s in; a stage is named 3 s
  // in and play (the first UFO's hum) begins 8 s in.
  const std::map<std::string, double> allowed = {
      {"tutorial started", 4.5},        {"game: stage announced", 3.5},         {"game again: stage announced", 3.5},
      {"game: announced to play", 4.5}, {"game again: announced to play", 4.5},
  };
  for (const StepRecord& s : m_steps) {
    const auto exception = allowed.find(s.name);
    const double limit = exception == allowed.end() ? kLongestSilence : exception->second;
    EXPECT_LE(s.longest, limit) << s.name << " left the player " << s.longest << " s in silence";
  }
}

}  // namespace
