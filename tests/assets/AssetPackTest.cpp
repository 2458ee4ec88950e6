// The generated asset pack in the base folder: every file the game asks for
// is there and readable by the game's own loaders, loops play without a
// click, the object sounds can be told apart, and the sprite sizes let the
// rules work.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image/Image.h"
#include "sound/SoundSettings.h"
#include "sound/WaveReader.h"

// The committed window icon must compile as the shell includes it.
#include "assets/zorvexc_icon.xpm"

namespace {

const std::string kBase = ZC_TEST_BASE_DIR;

// Names as the game writes them, below the base folder.
std::vector<std::string> AllSoundNames() {
  std::vector<std::string> names = {
      "\\sound\\menu\\Title.zsd",     "\\sound\\menu\\tutorial.zsd",   "\\sound\\menu\\game.zsd",
      "\\sound\\menu\\NetRecord.zsd", "\\sound\\menu\\Challenger.zsd", "\\sound\\menu\\Country.zsd",
      "\\sound\\menu\\update.zsd",    "\\sound\\menu\\end.zsd",        "\\sound\\opning.zsd",
  };
  // clang-format off
  for (const char* n : {"winner", "youlose", "clear", "voice\\GameOver", "voice\\GetWideLazer",
                        "voice\\PlayerOneUp", "voice\\BariaRecovery", "voice\\Congratulations",
                        "voice\\Score", "ufo1", "exprosion", "exprosion2", "misile", "pinch", "kabe",
                        "Lazer1", "Lazer2", "LazerNone", "baria", "barianon"})
    // clang-format on
    names.push_back(std::string("\\sound\\") + n + ".zsd");
  for (int s = 1; s <= 10; ++s) names.push_back("\\sound\\stage\\" + std::to_string(s) + ".zsd");
  for (int t = 1; t <= 13; ++t) names.push_back("\\sound\\text\\" + std::to_string(t) + ".zsd");
  for (int k = 1; k <= 300; ++k) names.push_back("\\sound\\no\\" + std::to_string(k) + ".zsd");
  // The game's own key clips and what it says after a loss and at the end.
  std::vector<std::string> keys = {"help_game", "zero", "nothing", "last_fighter", "end_register", "end_menu"};
  for (int n = 0; n <= 9; ++n) {
    keys.push_back("fighters" + std::to_string(n));
    keys.push_back("barriers" + std::to_string(n));
  }
  for (int level = 0; level <= 10; ++level) {
    keys.push_back("speech" + std::to_string(level));
    keys.push_back("effects" + std::to_string(level));
  }
  for (const std::string& k : keys) names.push_back("\\sound\\keys\\" + k + ".zsd");
  return names;
}

constexpr size_t kKeyClips = 6 + 20 + 22;

std::string DiskPath(const std::string& name) {
  std::string p = kBase + name;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

struct Clip {
  snd::WaveResult wave;
  std::vector<int> samples;
};

Clip Load(const std::string& name) {
  Clip c;
  auto src = snd::FileSource::Open(DiskPath(name));
  if (!src) return c;
  // The sound cap is ten times the largest clip: every clip fits a tenth.
  EXPECT_LE(src->Size(), snd::MaxClipBytes() / 10) << name << " outgrew the sound cap";
  c.wave = snd::ReadWave(*src, snd::MaxClipBytes());
  const auto& b = c.wave.samples;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    c.samples.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
  return c;
}

TEST(AssetPack, EverySoundIsPlainMono16BitPcmWithSamples) {
  const auto names = AllSoundNames();
  ASSERT_EQ(names.size(), 9u + 20u + 10u + 13u + 300u + kKeyClips);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Clip c = Load(name);
    if (!c.wave.ok) {
      ADD_FAILURE() << (c.wave.message ? c.wave.message : "missing or unreadable");
      continue;
    }
    const auto& f = c.wave.format;
    EXPECT_EQ(f.wFormatTag, 1);  // not WAVE_FORMAT_EXTENSIBLE
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, f.nSamplesPerSec * 2);
    EXPECT_GT(c.samples.size(), 100u);
    EXPECT_EQ(c.wave.samples.size() % 2, 0u);
  }
}

// "\\sound\\no\\12.zsd" -> "no/12": the clip names of assets/paused_clips.txt.
std::string ClipName(std::string name) {
  name = name.substr(std::string("\\sound\\").size());
  name.resize(name.size() - std::string(".zsd").size());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool IsSpeech(const std::string& clip) {
  for (const char* dir : {"menu/", "voice/", "stage/", "text/", "no/", "keys/"})
    if (clip.rfind(dir, 0) == 0) return true;
  return false;
}

double Seconds(const Clip& c) { return static_cast<double>(c.samples.size()) / c.wave.format.nSamplesPerSec; }

// Speech keeps what lies above 5 kHz (s, f, th), and every voice is as loud
// as the others: peaks near -1 dBFS.
TEST(AssetPack, SpeechIsStoredAt22050HzOrMoreAndPeaksNearMinusOneDb) {
  int voices = 0;
  for (const std::string& name : AllSoundNames()) {
    const std::string clip = ClipName(name);
    if (!IsSpeech(clip)) continue;
    SCOPED_TRACE(clip);
    const Clip c = Load(name);
    ASSERT_TRUE(c.wave.ok);
    ++voices;
    EXPECT_GE(c.wave.format.nSamplesPerSec, 22050u);
    int peak = 0;
    for (int v : c.samples) peak = std::max(peak, std::abs(v));
    const double db = 20 * std::log10(peak / 32768.0);
    EXPECT_NEAR(db, -1.0, 0.3);
  }
  EXPECT_EQ(voices, 8 + 6 + 10 + 13 + 300 + static_cast<int>(kKeyClips));
}

// After a lost fighter the count of those left is said at once, and the
// stage is named three seconds later: the count must be over by then.
TEST(AssetPack, TheCountAfterALossEndsBeforeTheStageIsNamed) {
  std::vector<std::string> clips = {"keys/last_fighter"};
  for (int n = 2; n <= 9; ++n) clips.push_back("keys/fighters" + std::to_string(n));
  for (const std::string& clip : clips) {
    const Clip c = Load("\\sound\\" + clip + ".zsd");
    ASSERT_TRUE(c.wave.ok) << clip;
    EXPECT_LE(Seconds(c), 2.5) << clip;
  }
}

// The game starts a clip, pauses a second and starts the next one without
// waiting: the clips listed for that must be over with time to spare.
TEST(AssetPack, ClipsThatAPauseFollowsEndWithin950Ms) {
  std::ifstream list(std::string(ZC_SOURCE_DIR) + "/assets/paused_clips.txt");
  ASSERT_TRUE(list) << "assets/paused_clips.txt";
  std::vector<std::string> patterns;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') patterns.push_back(line);
  ASSERT_FALSE(patterns.empty());

  const auto names = AllSoundNames();
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    int matched = 0;
    for (const std::string& name : names) {
      const std::string clip = ClipName(name);
      if (fnmatch(pattern.c_str(), clip.c_str(), FNM_PATHNAME) != 0) continue;
      ++matched;
      const Clip c = Load(name);
      ASSERT_TRUE(c.wave.ok) << clip;
      EXPECT_LE(Seconds(c), 0.950) << clip;
    }
    EXPECT_GT(matched, 0) << "the pattern names no clip of the game";
  }
}

// A loop is clean when it starts and ends close to silence and the step from
// its last sample back to its first is no bigger than the steps inside it.
TEST(AssetPack, LoopingClipsJoinWithoutAClick) {
  for (const char* name : {"\\sound\\opning.zsd", "\\sound\\youlose.zsd", "\\sound\\ufo1.zsd", "\\sound\\misile.zsd",
                           "\\sound\\pinch.zsd", "\\sound\\Lazer1.zsd", "\\sound\\Lazer2.zsd", "\\sound\\baria.zsd"}) {
    SCOPED_TRACE(name);
    const Clip c = Load(name);
    ASSERT_GT(c.samples.size(), 2u);
    const auto& s = c.samples;
    int maxStep = 0;
    for (std::size_t i = 1; i < s.size(); ++i) maxStep = std::max(maxStep, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(std::abs(s.front()), 3277);  // 10 % of full scale
    EXPECT_LE(std::abs(s.back()), 3277);
    EXPECT_LE(std::abs(s.front() - s.back()), maxStep);
  }
}

// Playback pitch of a falling object: Hz = 1.1 x y x scale / H, over the
// file's own rate (H = 570).
double Pitch(double scale, int y, const Clip& c) { return 1.1 * y * scale / 570.0 / c.wave.format.nSamplesPerSec; }

TEST(AssetPack, FallingObjectsStayInAPleasantPitchRange) {
  const Clip ufo = Load("\\sound\\ufo1.zsd");
  const Clip misile = Load("\\sound\\misile.zsd");
  ASSERT_TRUE(ufo.wave.ok && misile.wave.ok);
  // UFOs sweep from y = 80 down to the fighter's row; missiles vanish below 470.
  EXPECT_GE(Pitch(100000, 80, ufo), 0.3);
  EXPECT_LE(Pitch(100000, 530, ufo), 2.5);
  EXPECT_GE(Pitch(140000, 80, misile), 0.3);
  EXPECT_LE(Pitch(140000, 470, misile), 2.5);
}

// Zero crossings per second: a rough measure of how high a sound is.
double CrossingRate(const Clip& c) {
  int n = 0;
  for (std::size_t i = 1; i < c.samples.size(); ++i) n += (c.samples[i - 1] < 0) != (c.samples[i] < 0);
  return n * static_cast<double>(c.wave.format.nSamplesPerSec) / c.samples.size();
}

// Share of 5 ms windows that are near silence: the gaps of a beeping sound.
double GapShare(const Clip& c) {
  const std::size_t win = c.wave.format.nSamplesPerSec / 200;
  int peak = 1;
  for (int v : c.samples) peak = std::max(peak, std::abs(v));
  int gaps = 0, windows = 0;
  for (std::size_t i = 0; i + win <= c.samples.size(); i += win, ++windows) {
    int m = 0;
    for (std::size_t j = i; j < i + win; ++j) m = std::max(m, std::abs(c.samples[j]));
    gaps += m < peak / 50;
  }
  return windows ? static_cast<double>(gaps) / windows : 0.0;
}

// Several of these play at once; a player tells them apart by ear: the UFO
// hums low and steadily, the missile whistles high and steadily, the warning
// beeps on and off.
TEST(AssetPack, UfoMissileAndWarningSoundDifferent) {
  const Clip ufo = Load("\\sound\\ufo1.zsd");
  const Clip misile = Load("\\sound\\misile.zsd");
  const Clip pinch = Load("\\sound\\pinch.zsd");
  ASSERT_TRUE(ufo.wave.ok && misile.wave.ok && pinch.wave.ok);
  // Heard at the same height (pitches apply; the warning keeps its own rate).
  const int y = 300;
  const double ufoHz = CrossingRate(ufo) * Pitch(100000, y, ufo);
  const double misileHz = CrossingRate(misile) * Pitch(140000, y, misile);
  EXPECT_GT(misileHz, 2.5 * ufoHz);
  EXPECT_EQ(GapShare(ufo), 0.0);
  EXPECT_EQ(GapShare(misile), 0.0);
  EXPECT_GE(GapShare(pinch), 0.2);
}

class AssetImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { static wxInitializer init; }

  static CImage LoadImage(const char* name) {
    CImage img;
    img.Load(kBase + name);
    return img;
  }
};

TEST_F(AssetImages, SpritesLoadAndTheirSizesLetTheRulesWork) {
  const CImage ufo = LoadImage("\\image\\UFO.zim");
  const CImage fighter = LoadImage("\\image\\Fighter.zim");
  const CImage misile = LoadImage("\\image\\misile.zim");
  const CImage explosion = LoadImage("\\image\\Explosion.zim");
  ASSERT_FALSE(ufo.IsNull());
  ASSERT_FALSE(fighter.IsNull());
  ASSERT_FALSE(misile.IsNull());
  ASSERT_FALSE(explosion.IsNull());

  const int H = 570;
  const int uh = ufo.GetHeight(), fh = fighter.GetHeight();
  // (a) A UFO row cannot slip past the fighter: the rows start at 80, drop
  // by twice the UFO height at each side, and some row's closed range meets
  // the fighter's.
  EXPECT_GE(fh, uh);
  const int fighterTop = H - fh - 10, fighterBottom = H - 10;
  bool rowMeetsFighter = false;
  for (int y = 80; y <= fighterBottom; y += 2 * uh) rowMeetsFighter |= y + uh >= fighterTop;
  EXPECT_TRUE(rowMeetsFighter);
  // (b) A falling missile reaches the fighter before it vanishes at H - 100.
  EXPECT_GE(fh + misile.GetHeight(), 100);
  // (c) The fastest UFO (53 px a tick) cannot step over the fighter.
  EXPECT_GT(ufo.GetWidth() + fighter.GetWidth(), 53);

  EXPECT_EQ(explosion.GetWidth(), 100);
  EXPECT_EQ(explosion.GetHeight(), 100);
}

// Keyed sprites need both: black to see through, and artwork that is not.
TEST_F(AssetImages, KeyedSpritesHaveSeeThroughAndVisiblePixels) {
  for (const char* name : {"\\image\\UFO.zim", "\\image\\misile.zim", "\\image\\Explosion.zim"}) {
    SCOPED_TRACE(name);
    const CImage img = LoadImage(name);
    ASSERT_FALSE(img.IsNull());
    const auto& px = img.GetBitmap().pixels;
    const auto keyed = std::count(px.begin(), px.end(), 0u);
    EXPECT_GT(keyed, 0);
    EXPECT_GT(static_cast<long>(px.size()) - keyed, static_cast<long>(px.size()) / 10);
  }
}

TEST_F(AssetImages, WindowIconIsA32PixelPictureWithTransparency) {
  wxImage icon(zorvexc_icon_xpm);
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetWidth(), 32);
  EXPECT_EQ(icon.GetHeight(), 32);
  EXPECT_TRUE(icon.HasMask());
}

}  // namespace
