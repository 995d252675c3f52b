// CGA: the analytics client. One process-wide object carries what every event needs besides
// its name: the machine's client identifier (common/ClientId.h), the country code from the
// maker's lookup service, the collection address and the event category. Each event is one
// HTTPS POST of a small JSON document (common/DownloaderGAJSONStruct.h) to the collection
// endpoint.
//
// Threads: the start-up (setters, lookup, the first event) runs on a worker of its own and
// the events on threads of their own, so every member is read and written under the lock.
// An event posted while the lookup runs waits for its end (bounded by its deadline), and
// posts leave in the order of their turns (common/EventOrder.h).
//
// Log lines (function "CGA::SendGACommon" / "CGA::FetchIpInfoWithWinHttp"):
//   "tran code guid:%s", "request url: %s" (the "api_secret" value left out),
//   "request info: %s" (the JSON text), "request ret Code: %d" (0 when no response came);
//   for a lookup reply that cannot be used, one of "FetchIp JSON parse error: %s",
//   "FetchIp: Invalid JSON structure", "FetchIp: data is not an object" or
//   "FetchIp: reply larger than 65536 bytes". No secret and no token is ever logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/EventOrder.h"

inline constexpr char kEvent_OpenDownloader[] = "Open_Downloader";
inline constexpr char kEvent_StartInstall[] = "Downloader_Start_Install";
inline constexpr char kEvent_DownloaderInstalled[] = "Downloader_Installed";
inline constexpr char kEvent_InstalledSucceed[] = "Installed_Succeed";

class CGA {
 public:
  // The process's instance, made on first use with the identifier of the state folder
  // (GetStateFolder) and kept until the process ends.
  static CGA& Instance();
  // The order every post of the process keeps. Take a turn at the moment an event happens.
  static CEventOrder::Turn TakeTurn();

  // An instance with the identifier found or made below `stateFolder` (tests; the program
  // uses Instance()).
  explicit CGA(const std::string& stateFolder);
  CGA(const CGA&) = delete;
  CGA& operator=(const CGA&) = delete;

  void SetCollectUrl(const std::wstring& url);
  void SetEventCategory(const std::wstring& category);
  // The lookup service: "host", "host:port" or "[v6]:port" (port 443 when none is named),
  // its secret and the longest the whole lookup may take.
  void SetLookupService(std::string host, std::string secret, std::chrono::milliseconds deadline);

  // Asks the lookup service for the country code of the machine's public address. On
  // success the country code holds it; on any failure it is empty.
  void FetchIpInfoWithWinHttp();

  // Posts one event in its turn (a turn taken now when none is given). True when an HTTP
  // client could be made for the post, whatever the HTTP outcome.
  bool SendGACommon(const std::string& name);
  bool SendGACommon(const std::string& name, CEventOrder::Turn turn);
  bool SendOpenDownloader() { return SendGACommon(kEvent_OpenDownloader); }
  bool SendStartInstall() { return SendGACommon(kEvent_StartInstall); }
  bool SendDownloaderInstalled() { return SendGACommon(kEvent_DownloaderInstalled); }
  bool SendInstalledSucceed() { return SendGACommon(kEvent_InstalledSucceed); }

  const std::string& ClientId() const { return m_strClientId; }
  std::string CountryCode() const;

 private:
  // Runs the lookup request and returns the reply body (at most kLookupReplyLimit + 1
  // bytes); false when no reply arrived.
  bool RequestIpInfo(const std::string& host, const std::string& secret,
                     std::chrono::milliseconds deadline, std::string& body);

  mutable std::mutex m_mutex;
  std::condition_variable m_cvLookup;
  std::wstring m_strCollectUrl;
  std::wstring m_strEventCategory;
  const std::string m_strClientId;  // fixed at construction
  std::string m_strCountryCode;
  std::string m_strLookupHost;
  std::string m_strLookupSecret;
  std::chrono::milliseconds m_lookupDeadline{15000};
  bool m_bLookupRunning = false;
};
