// The setup's entry point. It reads no command line.
#include <cstdio>

#include "Window/DuiFrameWnd.h"
#include "log/Log.h"
#include "platform/TextConvert.h"

int main() {
  CDuiFrameWnd window;
  window.InitEnvironment();
  LOG_INFO_W(L"Setup started, work directory %ls", window.WorkDirectory().c_str());
  std::printf("work directory: %s\nwindow title: %s\nlanguage: %s\n",
              platform::WideToUtf8(window.WorkDirectory()).c_str(),
              platform::WideToUtf8(window.GetWindowTitle()).c_str(),
              platform::WideToUtf8(window.Language().GetLanguage()).c_str());
  return 0;
}
