/*
 * Supplies the game tests with files to load and with ways to observe sound. TestAssets writes
 * small pictures and tones into a temporary folder, which SharedAssets keeps for the whole run.
 * Timeline notes clips and texts as they appear, building on the queries that read a player's
 * buffers, and AtTimes turns an expected script into the same form, so the two lists can be
 * compared directly.
 */
#include "tests/game/GameTestSupport.h"

#include <unistd.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "game/SceenGame.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundSystem.h"
#include "../shell/TestFiles.h"

namespace fs = std::filesystem;

namespace gt {
namespace {

// At 8000 frames a second, the 800 frames asked for below last 0.1 s.
void WriteWave(const fs::path& path, int frames) { testfiles::WriteWav(path, 8000, frames / 8000.0, 440.0, 12000); }

void WritePicture(const fs::path& path, int w, int h, COLORREF colour, bool blackCorner) {
  wxImage img(w, h, false);
  img.SetRGB(wxRect(0, 0, w, h), GetRValue(colour), GetGValue(colour), GetBValue(colour));
  if (blackCorner) img.SetRGB(0, 0, 0, 0, 0);
  // The format is given explicitly because the extension .zim does not name one.
  img.SaveFile(path.string(), wxBITMAP_TYPE_PNG);
}

}  // namespace

TestAssets::TestAssets(const ArtSizes& s) : sizes(s) {
  // The process id separates test programs running at the same time, the serial number separates
  // folders within one process.
  static int serial = 0;
  const fs::path base =
      fs::temp_directory_path() / ("zc_game_assets_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  dir = base.string();
  fs::create_directories(base / "image");
  {
    wxLogNull quiet;
    // Must come before the pictures are written: wxImage cannot save a PNG until its handler is
    // registered.
    wxInitAllImageHandlers();
    WritePicture(base / "image" / "UFO.zim", s.ufoW, s.ufoH, kUfoColour, true);
    WritePicture(base / "image" / "Fighter.zim", s.fighterW, s.fighterH, kFighterColour, true);
    WritePicture(base / "image" / "misile.zim", s.misileW, s.misileH, kMisileColour, true);
    WritePicture(base / "image" / "Explosion.zim", s.explosionW, s.explosionH, kExplosionColour, false);
  }
  // clang-format off
  std::vector<std::string> names = {"winner", "voice/GameOver", "youlose", "clear", "voice/GetWideLazer",
                                    "voice/PlayerOneUp", "voice/BariaRecovery", "voice/Congratulations",
                                    "voice/Score", "menu/tutorial", "ufo1", "exprosion", "misile", "pinch",
                                    "exprosion2", "kabe", "Lazer1", "Lazer2", "LazerNone", "baria", "barianon"};
  // clang-format on
  for (int i = 1; i <= 10; ++i) names.push_back("stage/" + std::to_string(i));
  for (int i = 1; i <= 13; ++i) names.push_back("text/" + std::to_string(i));
  for (int i = 1; i <= 300; ++i) names.push_back("no/" + std::to_string(i));
  for (const char* n :
       {"keys/help_game", "keys/zero", "keys/nothing", "keys/last_fighter", "keys/end_register", "keys/end_menu"})
    names.emplace_back(n);
  for (int i = 0; i <= 9; ++i) {
    names.push_back("keys/fighters" + std::to_string(i));
    names.push_back("keys/barriers" + std::to_string(i));
  }
  for (int i = 0; i <= 10; ++i) {
    names.push_back("keys/speech" + std::to_string(i));
    names.push_back("keys/effects" + std::to_string(i));
  }
  for (const std::string& n : names) WriteWave(base / "sound" / (n + ".zsd"), 800);
}

TestAssets::~TestAssets() {
  std::error_code ec;
  // With an error code a failed removal is ignored; an exception leaving a destructor would end
  // the program.
  fs::remove_all(dir, ec);
}

const TestAssets& SharedAssets() {
  // Built on the first call and removed when the program exits.
  static TestAssets assets;
  return assets;
}

bool LoopbackReady() {
  // The device is requested once and the answer kept for later calls.
  static const bool ok = snd::UseLoopbackDevice();
  return ok;
}

const SoundBuffer* Buffer(const CSoundPlay& play, int id) {
  // An id outside the table gives null just like an empty slot, and the queries below read both as
  // not playing.
  if (id < 0 || id >= kSoundSlots) return nullptr;
  return play.m_pBuffer[static_cast<size_t>(id)];
}

bool IsPlaying(const CSoundPlay& play, int id) {
  const SoundBuffer* b = Buffer(play, id);
  return b && (b->GetStatus() & DSBSTATUS_PLAYING);
}

bool IsLooping(const CSoundPlay& play, int id) {
  const SoundBuffer* b = Buffer(play, id);
  return b && (b->GetStatus() & DSBSTATUS_LOOPING);
}

std::set<int> PlayingIds(const CSoundPlay& play) {
  std::set<int> ids;
  for (int id = 0; id < kSoundSlots; ++id)
    if (IsPlaying(play, id)) ids.insert(id);
  return ids;
}

Timeline::Timeline(const CSceenGame& game, PauseClock& clock) : t0(clock.m_now), m_game(game), m_clock(clock) {
  m_playing = PlayingIds(game.m_SoundPlay);
  m_msg1 = game.m_strMessage1;
  m_msg2 = game.m_strMessage2;
  // Looks before each pause, so that changes made up to then are listed ahead of it. The hook
  // holds this object's address, and a second timeline on the same clock would replace it.
  m_clock.beforePause = [this](DWORD ms) {
    Look();
    events.push_back("pause " + std::to_string(ms));
  };
}

// Without this the clock would go on calling into a destroyed object.
Timeline::~Timeline() { m_clock.beforePause = nullptr; }

void Timeline::Look() {
  // The difference is unsigned: with t0 set ahead of the clock, nothing may be noted until the
  // clock has caught up.
  const std::string at = std::to_string(m_clock.m_now - t0) + " ";
  auto note = [&](const std::string& e) {
    events.push_back(e);
    timed.push_back(at + e);
  };
  const std::set<int> now = PlayingIds(m_game.m_SoundPlay);
  // Only clips that were silent at the last look are noted, in rising order of id and ahead of the
  // texts. A clip that ends and restarts between two looks goes unnoticed.
  for (int id : now)
    if (!m_playing.count(id)) note("clip " + std::to_string(id));
  m_playing = now;
  // The assignment inside the call stores the new text as known and passes it on to be noted.
  if (m_game.m_strMessage1 != m_msg1) note("msg1 " + (m_msg1 = m_game.m_strMessage1));
  if (m_game.m_strMessage2 != m_msg2) note("msg2 " + (m_msg2 = m_game.m_strMessage2));
}

std::vector<std::string> AtTimes(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  DWORD t = 0;
  for (const std::string& e : events) {
    // A pause only moves the time on: "pause 2000", "msg1 A", "pause 1000", "clip 14" become "2000
    // msg1 A", "3000 clip 14" and "3000 end".
    if (e.rfind("pause ", 0) == 0) {
      t += static_cast<DWORD>(std::stoul(e.substr(6)));
    } else {
      out.push_back(std::to_string(t) + " " + e);
    }
  }
  // Fixes the total length too, so a missing pause at the very end is noticed.
  out.push_back(std::to_string(t) + " end");
  return out;
}

}  // namespace gt
