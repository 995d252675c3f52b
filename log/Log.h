// The diagnostic log: one rolling file (10 MiB, one backup) written through log4cpp's
// root category with the layout "%d %m%n ".
//
// Every call site uses LOG_INFO / LOG_INFO_W, which fill in the function, file and line.
// Narrow formats are checked by the compiler; a formatting failure found at run time
// writes "***Fatal Error Check,Please Fix it!***" with a "[file:line][function] " prefix.
// Line breaks at the end of a message are dropped and every other control character (C0,
// DEL, C1) is written as "\xNN", so every call writes exactly one line whatever its
// arguments hold. The calls are safe from any thread.
#pragma once

#include <string>

enum LogLevel { kLogDebug = 0, kLogInfo = 1, kLogWarn = 2, kLogError = 3 };

// Sets the logger up once per process; later calls do nothing. Empty arguments take the
// defaults: the folder "Log" beside the executable, the file "<executable name>.log".
// The folder is made (mode 0700) and checked as platform/SafeFiles.h describes, the file
// is created with mode 0600 and never through a symbolic link. When either is refused, the
// log goes to standard error instead, starting with a line that says why.
void InitLog(const std::wstring& fileName, const std::wstring& folder);

// Sets the logger up to write nothing (for tools whose log is optional), so that no later
// call falls back to the folder beside the executable.
void InitLogOff();

// `function` is the caller's function (a compiler signature is reduced to its qualified
// name), `file` its source path. Levels outside kLogDebug..kLogError write nothing.
void WriteLog(const char* function, const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The wide form: wide format and arguments ("%ls" for a wide string); the message is
// written as UTF-8.
void WriteLogW(const char* function, const char* file, int line, int level, const wchar_t* format,
               ...);

// The name the logger's appender is registered under: the executable's file name cut at
// its first '.'.
std::string LogAppenderName();

// The full-width colon (U+FF1A, in UTF-8) that separates a step from its detail in log lines.
#define LOG_COLON "\xEF\xBC\x9A"

#define LOG_INFO(...) WriteLog(__PRETTY_FUNCTION__, __FILE__, __LINE__, kLogInfo, __VA_ARGS__)
#define LOG_INFO_W(...) WriteLogW(__PRETTY_FUNCTION__, __FILE__, __LINE__, kLogInfo, __VA_ARGS__)
