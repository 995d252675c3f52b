// An environment variable set (or, with null, removed) for an object's life; the value it
// had before, or its absence, comes back when the object goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace testing_support {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
      m_old = old;
    }
    Set(value);
  }
  ScopedEnv(std::string name, const std::string& value)
      : ScopedEnv(std::move(name), value.c_str()) {}
  ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // A new value (null: removed) until the object goes.
  void Set(const char* value) {
    value != nullptr ? ::setenv(m_name.c_str(), value, 1) : ::unsetenv(m_name.c_str());
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// No proxy from the environment for the object's life: the proxy variables the HTTP layer
// reads are removed, and come back afterwards.
class ScopedNoProxyEnv {
 private:
  ScopedEnv m_variables[5] = {{"http_proxy", nullptr},
                              {"https_proxy", nullptr},
                              {"HTTPS_PROXY", nullptr},
                              {"all_proxy", nullptr},
                              {"ALL_PROXY", nullptr}};
};

}  // namespace testing_support
