// The banner carousel on the download page.
//
// The timers and the dot clicks already reach these operations; the carousel itself
// arrives with its own work. Until then OnBannersReady only stops the readiness timer, and
// ShowNextBanner and JumpToBanner do nothing.
#include "Window/DuiFrameWnd.h"

void CDuiFrameWnd::OnBannersReady() {
  KillTimer(kTimerBannersReady);
}

void CDuiFrameWnd::ShowNextBanner() {}

void CDuiFrameWnd::JumpToBanner(int) {}
