// The analytics start-up at the end of the window's initialisation: the client identifier,
// the country lookup and the "Open_Downloader" event, synchronously on the UI thread.
//
// It arrives with the analytics work; until then it does nothing.
#include "Window/DuiFrameWnd.h"

void CDuiFrameWnd::StartAnalytics() {}
