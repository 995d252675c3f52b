/*
 * Formats each call's message, escapes it to one line and writes it through log4cpp's root
 * category, setting the root up on first use. SetUpLocked runs under g_setupLock and registers one
 * appender named LogAppenderName(). Once an appender of that name exists (the rolling file, the
 * standard-error fallback or InitLogOff's NullAppender), every later setup returns at once, so
 * whichever of InitLog, InitLogOff or the first write comes first fixes the destination for the
 * process. A bad level or empty format writes nothing, and a formatting failure writes a fixed
 * fault line in place of the message.
 */
#include "log/Log.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "platform/ExecutablePath.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"

namespace {

constexpr std::size_t kMaxFileSize = 10485760;
constexpr unsigned kBackups = 1;
constexpr const char* kPattern = "%d %m%n ";
constexpr const char* kFaultLine = "***Fatal Error Check,Please Fix it!***";

// Owner-only POSIX permissions: only the owner may read, write or enter the folder, and only the
// owner may read or write the file.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Serializes setup, so two threads writing at once cannot both add an appender.
std::mutex g_setupLock;

// Takes every record and writes none.
class NullAppender : public log4cpp::AppenderSkeleton {
 public:
  // Registered under the logger's own name, so SetUpLocked finds an appender and never opens a
  // file.
  explicit NullAppender(const std::string& name) : AppenderSkeleton(name) {}
  void close() override {}
  bool requiresLayout() const override { return false; }
  // Takes ownership of any layout passed in and deletes it at once, since this appender never
  // formats.
  void setLayout(log4cpp::Layout* layout) override { delete layout; }

 protected:
  void _append(const log4cpp::LoggingEvent&) override {}
};

// Frees the buffers made by asprintf, vasprintf and open_wmemstream, which come from malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// "void CDuiFrameWnd::LoadResZipFile()" -> "CDuiFrameWnd::LoadResZipFile"
std::string QualifiedName(std::string_view signature) {
  // With no '(' find gives npos and the whole text is kept. For "int a::b(int)": cut to "int
  // a::b", then after the last space "a::b".
  signature = signature.substr(0, signature.find('('));
  const auto space = signature.rfind(' ');
  if (space != std::string_view::npos) {
    signature.remove_prefix(space + 1);
  }
  return std::string(signature);
}

std::string_view LastPathComponent(std::string_view path) {
  // Both separators count: "src/a\\b.cpp" gives "b.cpp".
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Leaves `priority` untouched and returns false for any other level, so the caller drops the
// record.
bool ToPriority(int level, log4cpp::Priority::Value& priority) {
  switch (level) {
    case kLogDebug:
      priority = log4cpp::Priority::DEBUG;
      return true;
    case kLogInfo:
      priority = log4cpp::Priority::INFO;
      return true;
    case kLogWarn:
      priority = log4cpp::Priority::WARN;
      return true;
    case kLogError:
      priority = log4cpp::Priority::ERROR;
      return true;
    default:
      return false;
  }
}

// A record is one line whatever its arguments hold: line breaks at the end of the message
// are dropped (the record ends the line itself), and every other C0 control, DEL and the C1
// controls (U+0080..U+009F, two bytes in UTF-8) become "\xNN", so a text from outside (an
// address, a server's answer, a file name) can never start a line of its own or move the
// cursor.
std::string EscapeControls(std::string text) {
  static const char kHex[] = "0123456789abcdef";
  // Only trailing breaks are dropped; "a\nb\r\n" becomes "a", then "\x0a", then "b", because the
  // inner break is escaped below.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // 0xC2 followed by 0x80..0x9F is a C1 control in UTF-8. Only the second byte is written
    // escaped, so C2 85 becomes "\x85"; 0xC2 followed by any other byte passes through.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c1) {
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

void Emit(log4cpp::Priority::Value priority, const std::string& line) {
  // Tested before escaping, on the text as formatted.
  if (line.empty()) {
    return;
  }
  log4cpp::Category::getRoot().log(priority, EscapeControls(line));
}

// Requires g_setupLock.
void SetUpLocked(const std::wstring& fileName, const std::wstring& folder) {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  const std::string name = LogAppenderName();
  // This presence check is what makes every later setup a no-op.
  if (root.getAppender(name) != nullptr) {
    return;
  }
  std::string dir = platform::WideToUtf8(folder);
  if (dir.empty()) {
    const std::string exe = platform::ExecutablePath();
    // "/opt/app/tool" gives "/opt/app/Log", and the file name below becomes "tool.log".
    dir = exe.substr(0, exe.rfind('/')) + "/Log";
  }
  std::string file = platform::WideToUtf8(fileName);
  if (file.empty()) {
    file = name + ".log";
  }
  const std::string path = dir + "/" + file;
  // The appender opens the file by name; it is made (or checked) here first, in a folder
  // nobody else can change, so that name cannot become a link before the appender opens it.
  std::string refused;
  platform::PathTrust trust = platform::PrepareFolder(dir, kFolderMode);
  if (trust != platform::PathTrust::kTrusted) {
    refused = "the log folder " + dir + " " + platform::PathTrustText(trust);
  } else {
    // The file is opened once only to create or check it, then closed; the appender reopens it by
    // name.
    const int fd = platform::OpenFileForWriting(path, kFileMode, true, trust);
    if (fd < 0) {
      refused = "the log file " + path + " " + platform::PathTrustText(trust);
    } else {
      ::close(fd);
    }
  }
  std::unique_ptr<log4cpp::Appender> appender;
  if (refused.empty()) {
    appender = std::make_unique<log4cpp::RollingFileAppender>(name, path, kMaxFileSize, kBackups,
                                                              true, kFileMode);
  } else {
    appender = std::make_unique<log4cpp::OstreamAppender>(name, &std::cerr);
  }
  auto layout = std::make_unique<log4cpp::PatternLayout>();
  layout->setConversionPattern(kPattern);
  // Ownership passes to the appender and then to the root by release; the unique_ptrs only guard
  // the steps in between.
  appender->setLayout(layout.release());
  root.addAppender(appender.release());
  // DEBUG is the lowest of the four levels, so every record WriteLog accepts passes.
  root.setPriority(log4cpp::Priority::DEBUG);
  if (!refused.empty()) {
    // Emit, not WriteLog, because WriteLog's EnsureSetUp would lock the non-recursive g_setupLock
    // this thread already holds.
    Emit(log4cpp::Priority::INFO, refused + "; logging to standard error");
  }
}

// A write before InitLog or InitLogOff sets the logger up with the defaults.
void EnsureSetUp() {
  std::lock_guard<std::mutex> lock(g_setupLock);
  SetUpLocked({}, {});
}

void EmitFault(log4cpp::Priority::Value priority, const char* function, const char* file,
               int line) {
  char* text = nullptr;
  const std::string name = QualifiedName(function ? function : "");
  // Built only from the call site, the fixed text and the function name, never from the caller's
  // arguments.
  const int n =
      asprintf(&text, "[%s:%d][%s] %s", std::string(LastPathComponent(file ? file : "")).c_str(),
               line, name.c_str(), kFaultLine);
  std::unique_ptr<char, FreeDeleter> guard(text);
  // If asprintf itself fails, nothing is written.
  if (n >= 0) {
    EnsureSetUp();
    Emit(priority, std::string(text, static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::string LogAppenderName() {
  // A function-local static, computed once with thread-safe initialization. "/usr/bin/tool.bin"
  // gives "tool"; with no '/', npos + 1 wraps to 0 and the whole path is used.
  static const std::string name = [] {
    std::string path = platform::ExecutablePath();
    std::string base = path.substr(path.rfind('/') + 1);
    return base.substr(0, base.find('.'));
  }();
  return name;
}

void InitLog(const std::wstring& fileName, const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_setupLock);
  SetUpLocked(fileName, folder);
}

void InitLogOff() {
  std::lock_guard<std::mutex> lock(g_setupLock);
  log4cpp::Category& root = log4cpp::Category::getRoot();
  if (root.getAppender(LogAppenderName()) == nullptr) {
    // Adds nothing when an appender is already registered, so after InitLog this has no effect.
    root.addAppender(new NullAppender(LogAppenderName()));
  }
}

void WriteLog(const char* function, const char* file, int line, int level, const char* format,
              ...) {
  log4cpp::Priority::Value priority = 0;
  // Level and format are checked before formatting or setup, so a dropped record neither formats
  // nor creates the log.
  if (format == nullptr || *format == '\0' || !ToPriority(level, priority)) {
    return;
  }
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  const int n = vasprintf(&text, format, args);
  va_end(args);
  std::unique_ptr<char, FreeDeleter> guard(text);
  if (n < 0) {
    EmitFault(priority, function, file, line);
    return;
  }
  EnsureSetUp();
  Emit(priority, std::string(text, static_cast<std::size_t>(n)));
}

void WriteLogW(const char* function, const char* file, int line, int level, const wchar_t* format,
               ...) {
  log4cpp::Priority::Value priority = 0;
  if (format == nullptr || *format == L'\0' || !ToPriority(level, priority)) {
    return;
  }
  wchar_t* buffer = nullptr;
  std::size_t size = 0;
  // The stream writes into a malloc'd wide buffer that grows as needed; `buffer` and `size` are
  // only final after fclose, so the stream is closed before either is read.
  std::FILE* stream = open_wmemstream(&buffer, &size);
  if (stream == nullptr) {
    EmitFault(priority, function, file, line);
    return;
  }
  va_list args;
  va_start(args, format);
  const int n = std::vfwprintf(stream, format, args);
  va_end(args);
  std::fclose(stream);
  std::unique_ptr<wchar_t, FreeDeleter> guard(buffer);
  if (n < 0) {
    EmitFault(priority, function, file, line);
    return;
  }
  EnsureSetUp();
  // Converted to UTF-8 before Emit escapes it, so a wide C1 control such as U+0085 becomes C2 85
  // and is written as "\x85".
  Emit(priority, platform::WideToUtf8(std::wstring_view(buffer, size)));
}
