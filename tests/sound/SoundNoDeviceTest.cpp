// A machine without any sound output: the players stay silent and nothing
// else changes, with no message.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Gdi.h"
#include "platform/Message.h"
#include "sound/SoundObject.h"
#include "WaveFile.h"

namespace {

// Before main: OpenAL reads its driver list once, at its first use.
struct NoDrivers {
  NoDrivers() { setenv("ALSOFT_DRIVERS", "no-such-driver", 1); }
} g_noDrivers;

TEST(NoSoundDevice, PlayersStaySilentAndSayNothing) {
  plat::MessageCapture messages;
  zt::TempDir dir;
  dir.Write("ufo.zsd", zt::Wave16(zt::Ramp(100), 22050));
  plat::OffscreenWnd wnd(320, 200);

  CSoundPlay menu;
  menu.AddSoundFile(dir.path() + "/ufo.zsd", 0);
  EXPECT_FALSE(menu.CreateDevice(&wnd));
  EXPECT_FALSE(menu.PlaySound(0, 0));
  EXPECT_EQ(menu.m_pBuffer[0], nullptr);
  menu.SetVolume(0, -100);
  menu.StopSound(0);

  CSoundObject ufo;
  ufo.Init(&wnd, dir.path());
  EXPECT_EQ(ufo.m_nClientWidth, 320);
  EXPECT_EQ(ufo.AddSound("/ufo"), 0);
  EXPECT_FALSE(ufo.m_SoundPlay.PlaySound(0, DSBPLAY_LOOPING));
  ufo.m_SoundPlay.SetPan(0, 100);
  ufo.m_SoundPlay.SetFrequency(0, 20000);
  EXPECT_EQ(ufo.m_SoundPlay.m_pBuffer[0], nullptr);
  EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
