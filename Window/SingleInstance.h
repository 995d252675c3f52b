// One copy of the setup at a time, and the way a second copy brings the first one forward.
//
//  - The instance lock is an exclusive, non-blocking flock on "<instance name>.lock" in a
//    folder that only the user can write (InstanceRuntimeFolder), held until the object (in
//    practice the process) goes away. No shared, world-writable name is ever used, so no
//    other user can hold the lock first.
//  - The restore channel is a local socket whose name is derived from the window title.
//    The first copy listens on it; a second copy connects and asks for "restore". A copy
//    with another title (another language) finds nobody, so nothing is restored.
#pragma once

#include <functional>
#include <string>
#include <thread>

// The FileDescription of the version record of the executable at `path` ([040904b0]
// only); empty when the file has no record or the record no such entry.
std::wstring GetFileDescription(const std::wstring& path);

// The name that identifies the setup among running processes: the FileDescription of the
// executable at `path`, else its base name (the text after the last "/" and before the
// last "."). Renaming the file therefore does not change it.
std::wstring GetInstanceName(const std::wstring& path);

// The folder that holds the lock and the socket, always one of the effective user's own:
//  - $XDG_RUNTIME_DIR, when it names a folder of that user that nobody else may write;
//  - else, for root, "/run/vexmora-setup";
//  - else (and for root when /run cannot serve) "$XDG_CACHE_HOME/vexmora-setup", with
//    XDG_CACHE_HOME defaulting to "$HOME/.cache".
// A fallback folder is made when missing and used only when UsePrivateFolder accepts it.
// Empty when no folder can be used.
std::string InstanceRuntimeFolder();

// Makes the folder `path` (mode 0700, parents as needed) when it is missing. True when it is
// then a folder, not a link, owned by the effective user; such a folder that others may
// write is tightened to 0700. Another owner, a link or a file is refused.
bool UsePrivateFolder(const std::string& path);

class CInstanceLock {
 public:
  CInstanceLock() = default;
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // True when this object now holds the lock of `instanceName`. False when another holder
  // has it, and also when the lock file cannot be opened (treated the same way: the
  // caller then behaves as a second copy). `error` says why when false. A file of that
  // name that belongs to another user, or a link, is no lock of this user's: it is
  // replaced by a file of the user's own.
  bool Acquire(const std::wstring& instanceName, std::string& error);
  // The lock file's path (after Acquire).
  const std::string& Path() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
};

// The socket path for a window `title` ("vexmora-setup-<hash>.sock" in the runtime folder);
// empty when there is no runtime folder.
std::string RestoreSocketPath(const std::wstring& title);

// Asks the copy whose window has `title` to restore and present it. True when a copy
// listened and confirmed the request; false when nobody listens. Waits at most
// `timeoutMs` for the answer.
bool RequestRestore(const std::wstring& title, int timeoutMs = 3000);

// The first copy's side: a thread that accepts restore requests for `title` and calls
// `onRestore` for each (on the listener thread: hand it to the UI thread from there).
class CRestoreListener {
 public:
  CRestoreListener() = default;
  ~CRestoreListener();
  CRestoreListener(const CRestoreListener&) = delete;
  CRestoreListener& operator=(const CRestoreListener&) = delete;

  // False, with `error` set, when the socket cannot be made or another live process
  // already listens under that name. A socket file left by a copy that died is replaced.
  bool Start(const std::wstring& title, std::function<void()> onRestore, std::string& error);
  // Stops the thread and removes the socket file. Safe to call twice.
  void Stop();

 private:
  void Run();

  std::function<void()> m_onRestore;
  std::string m_path;
  int m_listenFd = -1;
  int m_wakeFds[2] = {-1, -1};
  std::thread m_thread;
};
