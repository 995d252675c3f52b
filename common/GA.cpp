/*
 * Runs the analytics client. A lookup fetches the country code over HTTPS into shared state. Each
 * post waits for its turn and then for any running lookup, copies the settings under the lock,
 * builds the JSON payload and sends it. m_bLookupRunning and m_cvLookup link the lookup to the
 * posts, and ending a turn after its post lets the next post go. The instance and the order are
 * allocated once and never freed.
 */
#include "common/GA.h"

#include <utility>

#include "common/AnalyticsSettings.h"
#include "common/ClientId.h"
#include "common/CountryLookup.h"
#include "common/DownloaderGAJSONStruct.h"
#include "http/WinHttp.h"
#include "log/Log.h"
#include "platform/HostPort.h"
#include "platform/TextConvert.h"
#include "platform/http/RequestOpener.h"
#include "system/StateStore.h"

namespace {

// The longest a post waits for the posts before it: each of them is bounded by the client's
// timeouts and the lookup by its deadline, so this is only a guard against a hang.
constexpr std::chrono::seconds kTurnWaitLimit{60};
// How much longer than the lookup's deadline a post waits for the lookup to end.
constexpr std::chrono::seconds kLookupWaitMargin{5};

// Never destroyed, like the instance: detached event threads may use it while the process
// ends.
CEventOrder& ProcessEventOrder() {
  static CEventOrder* const order = new CEventOrder;
  return *order;
}

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CGA& CGA::Instance() {
  // Never destroyed: event threads may still post while the process ends.
  static CGA* const instance = new CGA(GetStateFolder());
  return *instance;
}

CEventOrder::Turn CGA::TakeTurn() {
  return ProcessEventOrder().Take();
}

CGA::CGA(const std::string& stateFolder) : m_strClientId(LoadClientId(stateFolder)) {}

void CGA::SetCollectUrl(const std::wstring& url) {
  std::lock_guard lock(m_mutex);
  m_strCollectUrl = url;
}

void CGA::SetEventCategory(const std::wstring& category) {
  std::lock_guard lock(m_mutex);
  m_strEventCategory = category;
}

void CGA::SetLookupService(std::string host, std::string secret,
                           std::chrono::milliseconds deadline) {
  std::lock_guard lock(m_mutex);
  m_strLookupHost = std::move(host);
  m_strLookupSecret = std::move(secret);
  m_lookupDeadline = deadline;
}

std::string CGA::CountryCode() const {
  std::lock_guard lock(m_mutex);
  return m_strCountryCode;
}

bool CGA::RequestIpInfo(const std::string& hostSetting, const std::string& secret,
                        std::chrono::milliseconds deadline, std::string& body) {
  namespace http = platform::http;
  // The deadline bounds the body reads through giveUp, and the same value in milliseconds is each
  // of the four client timeouts.
  const auto giveUp = std::chrono::steady_clock::now() + deadline;
  std::string host;
  std::uint16_t port = 0;
  // If the host setting cannot be split, the lookup fails before any request is made; port 443 is
  // used when none is named.
  if (!platform::SplitHostPort(hostSetting, 443, host, port)) {
    return false;
  }
  http::RequestPlan plan;
  plan.host = host;
  plan.port = port;
  // Skips the path's leading slash to form the object name.
  plan.objectName = kLookupPath + 1;
  plan.secure = true;
  plan.userAgent = kLookupUserAgent;
  const int limitMs = static_cast<int>(deadline.count());
  plan.timeouts = {limitMs, limitMs, limitMs, limitMs};
  const std::string stamp = LookupTimeStamp(NowMilliseconds());
  // The token reads the clock again, as the service expects.
  const std::string token = LookupToken(NowMilliseconds() / 1000, secret);
  plan.extraLines = LookupHeaderLines(token, stamp);
  std::unique_ptr<http::HttpRequest> opened;
  if (http::OpenRequest(plan, opened) != http::OpenResult::kOpened || !opened->Send() ||
      !opened->ReceiveResponse()) {
    return false;
  }
  http::HttpRequest& request = *opened;
  // The whole reply is gathered first: a reply that arrives in several pieces is one
  // document.
  char chunk[4096];
  // Reads go on while the body is at most the limit and time remains, so the body can end one
  // chunk past the limit; a zero-byte read ends the reply.
  while (body.size() <= kLookupReplyLimit && std::chrono::steady_clock::now() < giveUp) {
    std::size_t got = 0;
    if (!request.Read(chunk, sizeof chunk, got)) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    body.append(chunk, got);
  }
  // Reached only when the limit was passed or time ran out. An oversized body returns true so the
  // caller can log it, and a timed-out read returns false.
  return body.size() > kLookupReplyLimit;
}

void CGA::FetchIpInfoWithWinHttp() {
  std::string host;
  std::string secret;
  std::chrono::milliseconds deadline{};
  {
    std::lock_guard lock(m_mutex);
    // The flag is set under the same lock the posts use to copy settings, so any post that takes
    // the lock after this point waits for the lookup.
    m_bLookupRunning = true;
    // The code is this lookup's answer, not one left over from an earlier lookup.
    m_strCountryCode.clear();
    host = m_strLookupHost;
    secret = m_strLookupSecret;
    deadline = m_lookupDeadline;
  }
  std::string body;
  std::string country;
  bool hasCountry = false;
  // An empty body, like a failed request, leaves the country code empty and logs nothing.
  if (RequestIpInfo(host, secret, deadline, body) && !body.empty()) {
    if (body.size() > kLookupReplyLimit) {
      LOG_INFO("FetchIp: reply larger than %zu bytes", kLookupReplyLimit);
    } else {
      IpInfoReply reply = ParseIpInfoReply(body);
      switch (reply.outcome) {
        case kIpInfo_ParseError:
          LOG_INFO("FetchIp JSON parse error: %s", std::to_string(reply.parseError).c_str());
          break;
        case kIpInfo_NoData:
          LOG_INFO("FetchIp: Invalid JSON structure");
          break;
        case kIpInfo_DataNotObject:
          LOG_INFO("FetchIp: data is not an object");
          break;
        case kIpInfo_Ok:
          hasCountry = reply.hasCountry;
          country = std::move(reply.countryCode);
          break;
      }
    }
  }
  {
    std::lock_guard lock(m_mutex);
    // Only a usable code is stored; on every other path the code stays cleared. The running flag
    // is dropped and the waiters are woken in every case.
    if (hasCountry) {
      m_strCountryCode = std::move(country);
    }
    m_bLookupRunning = false;
  }
  m_cvLookup.notify_all();
}

bool CGA::SendGACommon(const std::string& name) {
  return SendGACommon(name, TakeTurn());
}

bool CGA::SendGACommon(const std::string& name, CEventOrder::Turn turn) {
  // The post goes ahead whether the wait ended in its turn or at the limit.
  turn.Wait(kTurnWaitLimit);
  std::wstring collectUrl;
  std::wstring category;
  std::string country;
  {
    std::unique_lock lock(m_mutex);
    // Waits at most the lookup deadline plus five seconds; after a timeout the copy takes the
    // current country code, which may be empty.
    m_cvLookup.wait_for(lock, m_lookupDeadline + kLookupWaitMargin,
                        [this] { return !m_bLookupRunning; });
    collectUrl = m_strCollectUrl;
    category = m_strEventCategory;
    country = m_strCountryCode;
  }
  LOG_INFO("tran code guid:%s", m_strClientId.c_str());

  DownloaderGAInfo info;
  info.clientId = m_strClientId;
  info.userIdValue = m_strClientId;
  // The event's label is the client identifier and its ip field is the country code.
  info.events.push_back({name, platform::WideToUtf8(category), m_strClientId, country});
  CJsonDocument doc;
  CDownloaderGAJSONStruct record(info, doc.SharedAllocator());
  const std::string json = ToJsonText(record, doc);

  IHttpBase* base = nullptr;
  if (!CreateHttpClient(kHttpKind_WinHttp, &base) || base == nullptr) {
    return false;
  }
  auto* client = static_cast<CWinHttp*>(base);
  const std::string url = WideToAnsi(collectUrl);
  client->Send(std::string_view(url), kHttpMethod_Post, json,
               std::string_view("Content-Type: application/json; charset=utf-8"));
  const int status = client->StatusCode();
  LOG_INFO("request url: %s", WithoutQueryValue(url, "api_secret").c_str());
  LOG_INFO("request info: %s", json.c_str());
  LOG_INFO("request ret Code: %d", status);
  client->Release();
  // The turn ends only after the response, so the next post is sent after this one. On the early
  // return, the parameter's destructor ends the turn.
  turn.Done();
  return true;
}
