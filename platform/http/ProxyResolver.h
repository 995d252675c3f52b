// The proxy decision for one request address, shared by every part of the setup that
// speaks HTTP: a program's own choice (SetProxyOverride) first, then the desktop's proxy
// resolver (GIO, which follows the desktop's settings and automatic configuration), then
// the environment. Safe from any thread; it may wait for the desktop's resolver, so it
// never runs on the UI thread.
#pragma once

#include <optional>
#include <string>

#include "platform/http/ProxyDecision.h"

namespace platform::http {

ProxyDecision ResolveProxy(const std::string& url);

// A program's choice that replaces the lookup: a proxy address ("http://host:port"), or an
// empty text for direct connections; nullopt restores the lookup. Returns false (and
// changes nothing) for an address that is no usable HTTP proxy.
bool SetProxyOverride(std::optional<std::string> proxyUrl);

}  // namespace platform::http
