// The setup window: the hub that owns the language tables and reaches every subsystem.
//
// CDuiFrameWnd is the one window of the program. It is drawn from the skin carried in the
// executable (ZIPRES 104), applies the localised texts, moves through four states (home
// page, download, installation, finish), turns notifications and timer ticks into
// actions, shows the progress on the bar, the label and the launcher icon, and confirms or
// refuses close requests.
//
// Files, by concept:
//   DuiFrameWndEnvironment.cpp  one-time start-up: work directory, log, language tables,
//                               domain tag
//   DuiFrameWnd.cpp             kit hooks, initialisation, texts, states, progress, tip,
//                               clean-up
//   DuiFrameWndNotify.cpp       notifications, click dispatch, fold/agree/browse, timers
//   DuiFrameWndClose.cpp        the close request
//   DuiFrameWndInstall.cpp      install flow: Install click to the end of the download
//   DuiFrameWndFinish.cpp       silent installation and finish page
//   InstallRequests.cpp         path probe, redirect lookup, small GETs (free functions)
//   InstallerSignature.cpp      the downloaded installer's signature check
//   DuiFrameWndBanner.cpp       carousel: worker, dots, rotation
//   BannerRequests.cpp          carousel GETs and image digests (free functions)
//   DuiFrameWndAnalytics.cpp    analytics start-up and event threads
//
// Threads: everything runs on the UI thread, except that worker threads write
// m_nBannerCount and then m_bImagesReady, and hand every other result to the UI thread
// with PostToUi. The analytics start-up and events run on threads of their own and touch
// no window field.
//
// Seams: the operations that reach the download engine, the installer, the carousel, the
// analytics and the desktop (`StopHttpDownload`, `StartDownloadThread`, `ShellOpen`, ...)
// are virtual, so tests observe the window's own rules without those engines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/AnalyticsSettings.h"
#include "common/EventOrder.h"
#include "common/LanguageManager.h"
#include "download/failure_reason.h"
#include "system/InstallOutcome.h"
#include "system/SilentInstaller.h"
#include "system/TaskbarProgress.h"
#include "uikit/WindowImplBase.h"

namespace ui {
class CEditUI;
class CLabelUI;
class CCheckBoxUI;
class CProgressUI;
}  // namespace ui

// The window's states. m_nWindowState is -1 before the first change.
enum WindowState {
  kWindow_Init = 0,         // home page: Install, licence line, the customise switch
  kWindow_Downloading = 1,  // banner page: carousel, bar and percentage up to the download share
  kWindow_Installing = 2,   // banner page: the bar goes on from the download share to 100
  kWindow_Finish = 3,       // home page with Start instead of Install
};

// Timers of the window.
inline constexpr std::uintptr_t kTimerBanner = 11;           // carousel rotation
inline constexpr std::uintptr_t kTimerInstallProgress = 12;  // progress-file poll
inline constexpr std::uintptr_t kTimerBannersReady = 13;     // carousel worker finished?
inline constexpr unsigned kBannerPeriodMs = 4000;
inline constexpr unsigned kBannersReadyPeriodMs = 1000;
// The skin's banner dots "option_0" to "option_9".
inline constexpr int kBannerDots = 10;

// The wParam of a close request that the program itself decided on: never questioned.
inline constexpr std::uintptr_t kSelfClose = 1000;

// The height of the path panel that the customise switch opens and closes.
inline constexpr int kFoldHeight = 75;

// Names of the files in the work directory.
inline constexpr wchar_t kInstallerFileName[] = L"vexmora-download.exe";
inline constexpr wchar_t kProgressFileName[] = L"temp.progress";

class CDuiFrameWnd;

// The worker threads' way back to the window. Workers hold it by shared ownership; the
// window detaches it when it is destroyed, after which posts are dropped.
class CUiLink : public std::enable_shared_from_this<CUiLink> {
 public:
  explicit CUiLink(CDuiFrameWnd* wnd) : m_pWnd(wnd) {}
  // Runs `task` on the UI thread, unless the window is gone by then. Any thread.
  void Post(std::function<void(CDuiFrameWnd&)> task);
  void Detach();
  // Runs `task` on the calling thread while the window exists; the window cannot go away
  // meanwhile. False once it is gone. For the two fields a worker writes directly.
  bool Run(const std::function<void(CDuiFrameWnd&)>& task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pWnd == nullptr) {
      return false;
    }
    task(*m_pWnd);
    return true;
  }

 private:
  std::mutex m_mutex;
  CDuiFrameWnd* m_pWnd;
};

// Analytics events of the install flow.
enum AnalyticsEventKind {
  kAnalytics_StartInstall = 0,         // "Downloader_Start_Install"
  kAnalytics_DownloaderInstalled = 1,  // "Downloader_Installed"
  kAnalytics_InstalledSucceed = 2,     // "Installed_Succeed"
};

// Thread routine that posts one event of the install flow in `turn`; any other kind counts
// as kAnalytics_StartInstall.
void AnalyticsEventThreadProc(AnalyticsEventKind kind, CEventOrder::Turn turn);

class CDuiFrameWnd : public ui::WindowImplBase {
 public:
  CDuiFrameWnd();
  ~CDuiFrameWnd() override;
  CDuiFrameWnd(const CDuiFrameWnd&) = delete;
  CDuiFrameWnd& operator=(const CDuiFrameWnd&) = delete;

  // --- Start-up (DuiFrameWndEnvironment.cpp)
  // Work directory, log, language tables. Only the first call acts; later calls return
  // at once. The flag belongs to the window object (a process has one window), so tests
  // that build several windows get each one initialised.
  void InitEnvironment();
  // Unpacks the language package (RCDATA 105) into the work directory's "language/",
  // overwriting edited copies. False when that folder is refused (see EnvironmentError).
  bool LoadResZipFile();
  // Why the start-up refused the work directory (a symbolic link, a folder that another
  // user owns or may write): the setup must not run then. Empty when all is well.
  const std::string& EnvironmentError() const { return m_strEnvironmentError; }
  // Reads the domain tag (RCDATA 106: at most 255 bytes, up to the first zero byte) into
  // the language tables, with every CR LF pair removed.
  void LoadDomainFile();
  // STR_MESSAGEBOX_TITLE: the caption of the window and of every message box.
  std::wstring GetWindowTitle() const;

  // --- Kit hooks
  std::wstring GetWindowClassName() const override { return L"DUIMainFrame"; }
  std::wstring GetSkinFolder() override { return L""; }
  // Runs InitEnvironment (the language decides the direction), then "duilib_rtl.xml" in
  // right-to-left languages, else "duilib.xml".
  std::wstring GetSkinFile() override;
  ui::SkinSource GetResourceType() const override { return ui::SkinSource::kZipResource; }
  std::uint32_t GetResourceID() const override { return 104; }
  // Window icon (ICON 101), InitData, InitTaskbar, StartAnalytics.
  void InitWindow() override;
  // "setfocus" of the path field opens the folder dialog and moves the focus to Browse;
  // then the message map: "click", "selectchanged", "textchanged".
  void Notify(ui::TNotifyUI& msg) override;
  // The click dispatch by sender name, then the kit's default handling.
  void OnClick(ui::TNotifyUI& msg) override;
  // The close rules (DuiFrameWndClose.cpp); true lets the window be destroyed.
  bool OnClose(std::uintptr_t wParam) override;
  // Timers 11, 12 and 13.
  void OnTimer(std::uintptr_t id) override;

  // --- Initialisation
  // Fields, domain tag, texts, control references, kWindow_Init, the start-up log lines.
  void InitData();
  // Texts of the controls from the language tables and their initial states; the
  // download address.
  void InitControlTexts();
  // Names that screen readers give the image-only controls (minimise, close, the banner
  // dots), in the user's language.
  void InitAccessibleNames();
  // Creates the launcher progress once and sets it to normal.
  void InitTaskbar();

  // --- States and display
  // Records `state` and runs its entry actions (nothing when it is the current state;
  // without "switch" only the record changes).
  void UpdateWindowSate(WindowState state);
  // Shows `percent`, held to 0..100, on the bar (mirrored: 100 - percent), the label and the
  // launcher icon, and returns the launcher to the normal state.
  void UpdateProgress(int percent);
  // Gives the keyboard focus to the control `name` when it is shown and enabled: Install on
  // the home page, Start on the finish page.
  void FocusControl(const wchar_t* name);
  // Shows `text` as the red path error (and opens the path panel), or hides it when empty.
  void ShowTip(const std::wstring& text);
  // A message box owned by the window, titled with the window title, mirrored in
  // right-to-left languages, its buttons in the window's language. Returns the answer
  // (ui::IDYES, ...).
  int ShowMessageBox(const std::wstring& text, unsigned type);
  // `text`, and below it on a line of its own why it failed, when the reason has a text.
  std::wstring WithReason(std::wstring text, const dl::failure_reason& reason) const;

  // --- Handlers
  void OnSelectChanged(ui::TNotifyUI& msg);
  void OnTextChanged(ui::TNotifyUI& msg);
  // Opens or closes the path panel: the client height grows or shrinks by kFoldHeight.
  void OnFoldChanged();
  // Install is enabled exactly while the licence box is ticked.
  void OnAgreeChanged();
  // The folder dialog; a chosen folder goes into the path field and clears the tip.
  void OnBrowse();

  // --- Clean-up
  // Ends the installer's temporary process and deletes the installer and the progress
  // file. Missing files are fine.
  void CleanupInstaller();
  // Ends the running "vexmora-download.tmp" process, found by name. Virtual so that tests
  // on a shared machine do not end another run's installer.
  virtual void KillSilentInstallProcess();

  // --- Install flow (DuiFrameWndInstall.cpp): Install click to the end of the download.
  virtual void OnClickInstall();
  // Starts one download attempt on a worker thread. False, doing nothing, when either
  // argument is empty.
  virtual bool StartDownloadThread(const std::wstring& url, const std::wstring& target);
  // Stops the running download (the download driver's stop).
  virtual void StopHttpDownload();
  // Reactions to the download worker, on the UI thread.
  void OnDownloadProgress(int percent);
  // The preparation worker's results: too little space, or ready to download.
  void OnNotEnoughSpace(std::uint64_t requiredMB);
  void OnDownloadPrepared();
  // `failure` says why a failed download failed.
  void OnDownloadEnd(int result, const dl::failure_reason& failure = {});
  void DownloadFailed(const dl::failure_reason& failure = {});
  // The downloaded installer failed its signature check (it is deleted already): Retry
  // downloads it again, Cancel closes the window. `failure` says why.
  void VerifyFailed(const dl::failure_reason& failure = {});
  void DownloadSuccess();
  // The verified installer of the last successful download, held open until the clean-up
  // (null: none). StartInstallExe runs exactly this file.
  void HoldInstaller(std::shared_ptr<HeldInstaller> installer) {
    m_pInstaller = std::move(installer);
  }

  // --- Silent installation and finish (DuiFrameWndFinish.cpp).
  virtual void StartInstallExe();
  virtual void InstallExeFinish();
  virtual void OnClickStart();
  virtual void ReadInstallProgress();
  void WriteDomainFile();
  void StartProgressTimer();
  // The installation did not complete (`outcome` is not kCompleted; `reason` goes to the
  // log): a box says whether the installer could not be started or did not finish its work,
  // with the line of `failure` below; Retry runs it again, Cancel closes the window.
  void InstallFailed(InstallOutcome outcome, const std::string& reason,
                     const dl::failure_reason& failure = {});

  // --- Injectable facts of the install flow (tests; the defaults ask the system).
  // Free space of the file system holding `path`, in MB.
  using DiskFreeQuery = std::function<bool(const std::wstring& path, std::uint64_t& freeMB)>;
  void SetDiskFreeQuery(DiskFreeQuery query) { m_fnDiskFree = std::move(query); }
  // The maker's public key for installer signatures; unset: the settings' "SigningPublicKey".
  void SetSigningPublicKey(std::optional<std::string> key) { m_optSigningKey = std::move(key); }
  std::string SigningPublicKey() const;

  // --- Analytics (DuiFrameWndAnalytics.cpp). UI thread.
  // Takes the event's turn now and posts it on a thread of its own; nothing when analytics
  // is off.
  virtual void SendAnalyticsEvent(AnalyticsEventKind kind);
  // The analytics settings; unset: those of the settings record.
  void SetAnalyticsSettings(std::optional<AnalyticsSettings> settings) {
    m_optAnalytics = std::move(settings);
  }
  AnalyticsSettings AnalyticsConfig() const;

  // --- Carousel (DuiFrameWndBanner.cpp).
  // Starts BannerImageWorker on a detached thread: the service's image list into the
  // cache folder, then the count and the ready flag.
  void StartBannerImageWorker();
  // First tick of timer 13 after the worker finished: the dots, the first image, timer 11.
  virtual void OnBannersReady();
  // Shows cached image `n` (from 1) on the control named `banner` and selects its dot.
  // False, changing nothing, when there is no such control, n is beyond a known count, or
  // the file is missing or no readable picture.
  bool ShowBannerImage(int n, const std::wstring& banner);
  // Timer 11: the next image, or image 1 after the last one or a missing one.
  virtual void ShowNextBanner();
  // A dot click: image `index` at once, shown for a full period.
  virtual void JumpToBanner(int index);
  // The carousel request address; unset: the language tables' address.
  void SetCarouselUrl(std::optional<std::wstring> url) { m_optCarouselUrl = std::move(url); }
  std::wstring CarouselUrl() const;
  // "<work directory>language/<language>/", which holds the images "pr_<n>.png".
  std::wstring BannerCacheFolder() const;
  int CurrentBanner() const { return m_nCurBanner; }
  // Carousel workers of this process that have not returned yet. A program (or test) that
  // ends soon after a window closed waits for none left, so no worker outlives main.
  static int RunningBannerWorkers();
  // Analytics threads (the start-up and the event threads) that have not returned yet; a
  // test that ends soon after a window closed waits for none left.
  static int RunningAnalyticsWorkers();
  // Waits until no analytics thread runs, at most `limit`; true when none runs.
  static bool WaitForAnalyticsWorkers(std::chrono::milliseconds limit);

  // --- Analytics start-up (DuiFrameWndAnalytics.cpp), at the end of the initialisation:
  // decides whether analytics runs, takes the turn of "Open_Downloader" and starts the
  // worker that sets the analytics client up, looks the country up and posts that event.
  // Returns at once.
  virtual void StartAnalytics();

  // --- Desktop services, virtual so tests keep the desktop out.
  // Opens a web address in the user's browser.
  virtual bool ShellOpen(const std::wstring& target);

  // --- Read access for the entry point and tests
  const std::wstring& WorkDirectory() const { return m_strWorkDir; }
  const LanguageManager& Language() const { return m_LanguageManager; }
  int GetWindowState() const { return m_nWindowState; }
  const std::wstring& InstallPath() const { return m_strInstallPath; }
  const std::wstring& DownloadUrl() const { return m_strDownloadUrl; }
  void SetDownloadUrl(const std::wstring& url) { m_strDownloadUrl = url; }
  // Further addresses of the installer (the address table's STR_DOWN_MIRRORS), used beside
  // the download address and in its place when it fails.
  const std::vector<std::wstring>& DownloadMirrors() const { return m_vecDownloadMirrors; }
  void SetDownloadMirrors(std::vector<std::wstring> mirrors) {
    m_vecDownloadMirrors = std::move(mirrors);
  }
  // The alternative address whose redirect names the installer's; unset: the address
  // table's (GetDownloadUrlEx).
  void SetDownloadUrlEx(std::optional<std::wstring> url) { m_optDownloadUrlEx = std::move(url); }
  const std::wstring& ProgressFile() const { return m_strProgressFile; }
  std::wstring InstallerFile() const { return m_strWorkDir + kInstallerFileName; }
  bool IsAskingToClose() const { return m_bAskingToClose; }

 protected:
  std::wstring m_strWorkDir;
  std::wstring m_strInstallPath;
  std::wstring m_strDownloadUrl;
  std::vector<std::wstring> m_vecDownloadMirrors;
  std::wstring m_strProgressFile;
  int m_nWindowState = -1;
  ui::CEditUI* m_pEditPath = nullptr;
  ui::CLabelUI* m_pLabelTip = nullptr;
  ui::CCheckBoxUI* m_pChkFold = nullptr;
  ui::CLabelUI* m_pLabelProgress = nullptr;
  ui::CProgressUI* m_pProgress = nullptr;
  std::unique_ptr<CTaskbarProgress> m_pTaskbar;
  LanguageManager m_LanguageManager;
  int m_nDownloadRatio = 90;
  int m_nReadFileTimeout = 1500;
  int m_nCurBanner = 0;
  // Written by the carousel worker: the count first, then the flag (release). The UI
  // thread reads the count only after it has seen the flag (acquire).
  std::atomic<int> m_nBannerCount{-1};
  std::atomic<bool> m_bImagesReady{false};
  std::shared_ptr<CUiLink> m_pUiLink;
  // From the Install click until the preparation worker has handed over: a close request
  // answered No then leaves the start of the download to that worker.
  bool m_bPreparingDownload = false;
  DiskFreeQuery m_fnDiskFree;
  std::optional<std::string> m_optSigningKey;
  std::optional<std::wstring> m_optCarouselUrl;
  std::optional<std::wstring> m_optDownloadUrlEx;

  // The carousel worker's body (any thread but the UI thread): fills `folder` from the
  // service at `url`, decodes the pictures of at most `maxPixels` for the window's image
  // cache, then writes the count and the ready flag while the window exists.
  static void BannerImageWorker(std::shared_ptr<CUiLink> link, std::wstring url,
                                std::wstring folder, std::uint64_t maxPixels);

  std::shared_ptr<HeldInstaller> m_pInstaller;
  std::optional<AnalyticsSettings> m_optAnalytics;
  // Set by StartAnalytics; UI thread only (the install worker gets a copy).
  bool m_bAnalyticsOn = false;

 private:
  bool m_bEnvironmentReady = false;
  std::string m_strEnvironmentError;
  // Set while the close question is open: its nested main loop may deliver another close
  // request, which is then ignored. UI thread only.
  bool m_bAskingToClose = false;
};
