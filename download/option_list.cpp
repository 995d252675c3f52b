/*
 * Keeps key and value pairs in insertion order with duplicates allowed; each lookup scans them in
 * order and gives the first match's value, or null when none matches.
 */
#include "download/option_list.h"

#include <algorithm>

#include "platform/TextTools.h"

namespace dl {

void option_list::insert(std::string key, std::string value) {
  m_items.emplace_back(std::move(key), std::move(value));
}

const std::string* option_list::find(std::string_view key) const {
  for (const auto& [k, v] : m_items) {
    if (k == key) {
      return &v;
    }
  }
  return nullptr;
}

const std::string* option_list::find_nocase(std::string_view key) const {
  for (const auto& [k, v] : m_items) {
    if (platform::EqualsNoCase(k, key)) {
      return &v;
    }
  }
  return nullptr;
}

// A stored empty value is returned as is; fallback applies only when the key is absent.
std::string option_list::get(std::string_view key, std::string_view fallback) const {
  const std::string* value = find(key);
  return value ? *value : std::string(fallback);
}

std::size_t option_list::remove(std::string_view key) {
  // Erases every item with this key, not just the first, and returns how many.
  return std::erase_if(m_items, [&](const value_type& item) { return item.first == key; });
}

}  // namespace dl
