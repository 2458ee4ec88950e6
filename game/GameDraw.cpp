/*
 * Paints the whole scene afresh on a black ground, the flying objects first and the text over
 * them. Objects are drawn straight from the state, position and frame that the tick and the key
 * handlers leave in them, under the lock that UpdateWorld holds while it changes the lists.
 * Painting also acts on play: a laser or barrier whose time has run out is switched off here.
 */
#include "game/SceenGame.h"
#include "platform/Clock.h"

void CSceenGame::DrawExplosion(CDC& dc, const CSoundObject& obj) {
  // Grows from 2 % to 40 % of the artwork over its frames, toward the right
  // and downward from the object's centre.
  const int f = obj.m_nFrame;
  // Multiplying before dividing keeps the integer result useful: artwork 200 wide at frame 5 gives
  // 200 * 5 / 50 = 20 pixels, while 5 / 50 alone would be 0.
  const int w = m_imgExplosion.GetWidth() * f / 50;
  const int h = m_imgExplosion.GetHeight() * f / 50;
  dc.TransparentBlt(obj.m_x + obj.m_cx / 2, obj.m_y + obj.m_cy / 2, w, h, m_imgExplosion.GetBitmap());
}

void CSceenGame::Draw() {
  if (!m_pWnd) return;
  const RECT client = m_pWnd->GetClientRect();
  CDC* pDC = m_pWnd->GetDC();
  if (!pDC) return;
  CDC& dc = *pDC;

  dc.Rectangle(client, m_brBlack);
  dc.SelectFont(m_pFontSmall);
  dc.SetBkColor(RGB(0, 0, 0));

  if (m_nPhase == PHASE_PLAY || m_nPhase == PHASE_LOST || m_nPhase == PHASE_GAMEOVER || m_nPhase == PHASE_TUTORIAL) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const auto& u : m_arrUfo) {
      if (u->m_nState == kObjAlive) {
        const CImage& img = m_imgUfo[static_cast<size_t>(u->m_nType)];
        dc.TransparentBlt(u->m_x, u->m_y, img.GetWidth(), img.GetHeight(), img.GetBitmap());
      } else if (u->m_nState == kObjExploding) {
        DrawExplosion(dc, *u);
      }
    }
    for (const auto& m : m_arrMisile) {
      if (m->m_nState == kObjAlive) {
        // The sprite sits half its size right of and below the rectangle
        // that hits are measured on.
        dc.TransparentBlt(m->m_x + m->m_cx / 2, m->m_y + m->m_cy / 2, m_imgMisile.GetWidth(), m_imgMisile.GetHeight(),
                          m_imgMisile.GetBitmap());
      } else if (m->m_nState == kObjExploding) {
        DrawExplosion(dc, *m);
      }
    }
    if (m_Fighter.m_nState == kObjAlive) {
      dc.BitBlt(m_Fighter.m_x, m_Fighter.m_y, m_imgFighter.GetBitmap());
    } else if (m_Fighter.m_nState == kObjExploding) {
      DrawExplosion(dc, m_Fighter);
    }

    const DWORD now = GetTickCount();
    if (m_Lazer.m_nState != 0) {
      // The unsigned difference stays right when the tick count wraps to 0 between the shot and
      // this paint.
      if (now - m_Lazer.m_dwFireTime >= m_Lazer.m_dwDuration) {
        m_Lazer.End();
      } else {
        dc.FillRect(RECT{m_Lazer.m_x, m_Lazer.m_y, m_Lazer.m_x + m_Lazer.m_cx, m_Lazer.m_y + m_Lazer.m_cy}, m_brYellow);
      }
    }
    if (m_Baria.m_nState != 0) {
      // UpdateWorld tests the barrier's state and not its age, so an expired barrier goes on
      // blowing up missiles until Lower is called, here or in UseBaria.
      if (now - m_Baria.m_dwOnTime >= m_Baria.m_dwDuration) {
        m_Baria.Lower();
      } else {
        dc.FillRect(RECT{m_Baria.m_x, m_Baria.m_y, m_Baria.m_x + m_Baria.m_cx, m_Baria.m_y + m_Baria.m_cy}, m_brPink);
      }
    }
  }

  if (!m_arrLines.empty()) {
    dc.SelectFont(m_pFontSmall);
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 0, 0));
    // The first line stands at y 10, the next at 60, then 110.
    for (size_t i = 0; i < m_arrLines.size(); ++i) dc.TextOut(10, 10 + 50 * static_cast<int>(i), m_arrLines[i]);
  }
  if (!m_strMessage1.empty()) {
    dc.SelectFont(m_pFontLarge);
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 255, 0));
    dc.TextOut(100, 200, m_strMessage1);
  }
  if (!m_strMessage2.empty()) {
    dc.SelectFont(m_pFontLarge);
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 255, 0));
    dc.TextOut(100, 500, m_strMessage2);
  }
  m_pWnd->ReleaseDC(pDC);
}
