/*
 * Returns the proxy decision for one request address, in a fixed order. A program override set by
 * SetProxyOverride is returned as it stands. Otherwise the desktop resolver's answers are used,
 * filtered by the environment's no_proxy list. Otherwise the environment variables decide. The
 * override is the only shared state, and it is read and written under one mutex.
 */
#include "platform/http/ProxyResolver.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

std::mutex g_overrideLock;
std::optional<ProxyDecision> g_override;

std::vector<std::string> AskDesktop(const std::string& url) {
  std::vector<std::string> answers;
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (resolver == nullptr) {
    return answers;
  }
  GError* error = nullptr;
  // No cancellable object is passed, so the call blocks until the resolver answers. A failure is
  // dropped after its error is freed and gives no answers.
  gchar** list = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  // A null list ends the loop at once, leaving no answers.
  for (gchar** item = list; item != nullptr && *item != nullptr; ++item) {
    answers.emplace_back(*item);
  }
  g_strfreev(list);
  return answers;
}

}  // namespace

ProxyDecision ResolveProxy(const std::string& url) {
  {
    // The lock covers only the override. It is released before the desktop lookup, which may
    // block.
    std::lock_guard<std::mutex> guard(g_overrideLock);
    if (g_override) {
      return *g_override;
    }
  }
  const std::optional<ProxyTarget> target = ParseProxyTarget(url);
  if (!target) {
    // An address without a scheme or a usable host goes direct.
    return ProxyDecision{std::nullopt, "none"};
  }
  if (std::optional<ProxyDecision> desktop = DecideFromDesktop(AskDesktop(url))) {
    // The desktop's own exemptions were applied by its resolver; the environment's list is
    // honoured too, so a host exempted anywhere is reached directly.
    const char* exempt = std::getenv("no_proxy");
    if (exempt == nullptr || *exempt == '\0') {
      exempt = std::getenv("NO_PROXY");
    }
    if (exempt != nullptr && NoProxyMatches(exempt, *target)) {
      return ProxyDecision{std::nullopt, "no_proxy"};
    }
    return *desktop;
  }
  return DecideFromEnvironment(*target, [](const char* name) { return std::getenv(name); });
}

// The address is parsed before the lock is taken, so a refused address returns false with the
// previous override untouched. An empty text gives a "program" decision with no proxy, and nullopt
// clears the override.
bool SetProxyOverride(std::optional<std::string> proxyUrl) {
  std::optional<ProxyDecision> decision;
  if (proxyUrl) {
    decision.emplace();
    decision->source = "program";
    if (!proxyUrl->empty()) {
      decision->proxy = ParseProxyUrl(*proxyUrl);
      if (!decision->proxy) {
        return false;
      }
    }
  }
  std::lock_guard<std::mutex> guard(g_overrideLock);
  g_override = std::move(decision);
  return true;
}

}  // namespace platform::http
