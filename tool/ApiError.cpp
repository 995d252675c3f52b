/*
 * Looks up the text for a failed call's code through `source`, then writes one info log line
 * tagged with the calling thread's kernel id, with the context prefix only when one is given.
 */
#include "tool/ApiError.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "log/Log.h"

void ShowApiError(const char* api, int code, ErrorTextSource source, const char* context) {
  const std::string text = source != nullptr ? source(code) : std::string();
  const int thread = static_cast<int>(::syscall(SYS_gettid));
  if (context != nullptr) {
    WriteLog("ShowApiError", "stdafx", __LINE__, kLogInfo, "[Thread][%d] [%s]call %s fail %d, %s\n",
             thread, context, api, code, text.c_str());
  } else {
    WriteLog("ShowApiError", "stdafx", __LINE__, kLogInfo, "[Thread][%d] call %s fail %d, %s\n",
             thread, api, code, text.c_str());
  }
}
