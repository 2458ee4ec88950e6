#include <cstdint>

#include "game/SceenGame.h"
#include "platform/Clock.h"

namespace {

// What each step shows, read out by text clip step + 1. The wording is the
// recorded clips' own, spellings and leading blanks included.
struct TutorialText {
  const char* lines[3];
};
constexpr TutorialText kSteps[kTutorialSteps] = {
    {{"You control [The fighter]", " and shoot down a UFO.", ""}},
    {{"The UFO appears from the left.", "", ""}},
    {{"When the UFO arrives at the right-side end,", "the UFO go to the left,And the UFO approaches.", ""}},
    {{"When there is a UFO to the left than a fighter,", " You hear a sound from the left speaker.", ""}},
    {{"When there is a UFO to the right than a fighter,", " You hear a sound from a right speaker.", ""}},
    {{"When You are in right above,", " You push the space key, ", " and please shoot it down with a laser."}},
    {{"[The fighter] moves with right and left key.", "", ""}},
    {{"The UFO may appear from the right", "Plural UFO may appear.", ""}},
    {{"When a UFO goes down to the bottom,", " [The fighter] is destroyed.", ""}},
    {{"The UFO shoots a missile.", " When [The fighter] crashes into a missile,", "it is destroyed."}},
    {{"[The fighter] is three planes..", "", ""}},
    {{"You can make a barrier for two seconds,", "when You push the Z key.", ""}},
    {{"The barrier can prevent a missile.", "", ""}},
};

}  // namespace

void CSceenGame::TutorialStep() {
  const DWORD t = GetTickCount();
  // Compared as signed values: a step that falls due after the counter has
  // wrapped past zero still waits for its time.
  if (static_cast<std::int32_t>(m_dwTutorialNext) > static_cast<std::int32_t>(t)) return;
  if (m_nTutorialStep > kTutorialSteps - 1) {
    m_nResult = GAME_END_MENU;
    return;
  }
  CUfo* first = m_arrUfo.empty() ? nullptr : m_arrUfo.front().get();
  const TutorialText& text = kSteps[m_nTutorialStep];
  SetLines(text.lines[0], text.lines[1], text.lines[2]);
  switch (m_nTutorialStep) {
    case 1:
      SpawnUfo(true);
      break;
    case 8:
      if (first) first->m_y = 50;
      break;
    case 9:
      if (first) FireMissile(first->m_x, first->m_y);
      break;
    default:
      break;
  }
  Say(m_SoundPlay, m_nTextVoice[static_cast<size_t>(m_nTutorialStep)]);
  ++m_nTutorialStep;
  m_dwTutorialNext = GetTickCount() + 6000;
}
