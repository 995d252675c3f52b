// The analytics hooks: the start-up at the end of the window's initialisation (client
// identifier, country lookup, "Open_Downloader") and the events of the install flow.
//
// They arrive with the analytics work; until then they send nothing.
#include "Window/DuiFrameWnd.h"

void CDuiFrameWnd::StartAnalytics() {}

void CDuiFrameWnd::SendAnalyticsEvent(AnalyticsEventKind) {}
