/*
 * Checks the overlap test of a sound object, how it registers and plays sounds, and the lookup of
 * volumes by file name. The overlap and volume tests work on plain values; the playing test
 * renders through the loopback output and measures the left channel, so that one object's sound
 * can be told from another's.
 */
#include <gtest/gtest.h>

#include "platform/Gdi.h"
#include "platform/Message.h"
#include "sound/SoundObject.h"
#include "sound/SoundVolume.h"
#include "SoundEnv.h"
#include "WaveFile.h"

namespace {

TEST(SoundObject, HitTestCountsTouchingEdgesAsOverlap) {
  CSoundObject o;
  o.m_x = 10;
  o.m_y = 20;
  o.m_cx = 30;
  o.m_cy = 40;  // covers x 10..40, y 20..60
  struct Case {
    int left, top, right, bottom;
    bool hit;
  };
  // The box 40,60..50,70 shares only the corner point 40,60 and still hits; with the left edge at
  // 41 there is no overlap.
  const Case cases[] = {
      {0, 0, 100, 100, true}, {40, 60, 50, 70, true},  {0, 0, 10, 20, true},   {41, 20, 50, 60, false},
      {0, 20, 9, 60, false},  {10, 61, 40, 70, false}, {10, 0, 40, 19, false}, {20, 30, 25, 35, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(o.HitTest(c.left, c.top, c.right, c.bottom), c.hit)
        << c.left << "," << c.top << "," << c.right << "," << c.bottom;
  }
  // A zero-sized object is its corner point.
  o.m_cx = o.m_cy = 0;
  EXPECT_TRUE(o.HitTest(10, 20, 10, 20));
  EXPECT_TRUE(o.HitTest(0, 0, 10, 20));
  EXPECT_FALSE(o.HitTest(11, 20, 30, 30));
}

// A suite cannot mix TEST and TEST_F, so the tests that need the loopback output have a suite name
// of their own.
class SoundObjectTest : public zt::LoopbackTest {};

TEST_F(SoundObjectTest, InitTakesTheWindowAndRegistersSoundsUnderItsOwnIds) {
  plat::OffscreenWnd wnd(640, 480);
  zt::TempDir dir;
  dir.Write("ufo.zsd", zt::Wave16(zt::Sine(440, zt::kRate, zt::kRate, 0.5), zt::kRate));
  CSoundObject a;
  EXPECT_EQ(a.m_SoundPlay.m_nDevice, SOUND_DEVICE_3D);
  a.Init(&wnd, dir.path());
  EXPECT_EQ(a.m_pWnd, &wnd);
  EXPECT_EQ(a.m_nClientWidth, 640);
  EXPECT_EQ(a.m_nClientHeight, 480);
  EXPECT_EQ(a.m_SoundPlay.m_nDevice, SOUND_DEVICE_PAN);
  EXPECT_EQ(a.AddSound("/ufo"), 0);
  // A missing file still takes the next id; the failure shows only when it is played.
  EXPECT_EQ(a.AddSound("/missing"), 1);
  EXPECT_EQ(a.m_nSoundCount, 2);
  EXPECT_EQ(a.m_SoundPlay.m_arrFiles[0], dir.path() + "/ufo.zsd");
  EXPECT_TRUE(a.m_SoundPlay.PlaySound(0, DSBPLAY_LOOPING));
  EXPECT_FALSE(a.m_SoundPlay.PlaySound(1, 0));

  {
    CSoundObject b;
    b.Init(&wnd, dir.path());
    EXPECT_EQ(b.AddSound("/ufo"), 0);  // its own player, its own id 0
    EXPECT_TRUE(b.m_SoundPlay.PlaySound(0, DSBPLAY_LOOPING));
    // Both objects loop their own id 0 here, so stopping a's must leave b's sounding.
    a.m_SoundPlay.StopSound(0);
    EXPECT_GT(zt::Rms(snd::RenderLoopback(4800), 0), 0.1);
  }
  // b's destruction stopped its sound; a's is stopped too.
  EXPECT_EQ(zt::Rms(snd::RenderLoopback(4800), 0), 0.0);
}

TEST(SoundVolume, LooksNamesUpWithoutCaseAndGivesAttenuation) {
  CSoundVolume v;
  EXPECT_EQ(v.GetFileVolume("ufo1.zsd"), -1);
  v.m_arrNames = {"ufo1.zsd", "Beep.zsd", "quiet.zsd"};
  // The entries are unsigned, so -300 is stored wrapped; it comes back as -300, while 600 comes
  // back as -600.
  v.m_arrValues = {600, 0, static_cast<unsigned>(-300)};
  EXPECT_EQ(v.GetFileVolume("UFO1.ZSD"), -600);  // positive numbers attenuate
  EXPECT_EQ(v.GetFileVolume("beep.zsd"), 0);
  EXPECT_EQ(v.GetFileVolume("Quiet.zsd"), -300);
  EXPECT_EQ(v.GetFileVolume("other.zsd"), -1);
  EXPECT_EQ(v.m_arrNames[1], "BEEP.ZSD");  // the table keeps the upper-case form
  EXPECT_TRUE(g_SoundVolume.m_arrNames.empty());
}

}  // namespace
