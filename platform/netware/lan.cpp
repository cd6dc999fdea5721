/*
 * Opens the store behind a Lan and holds small conversions: wildcard matching, the busy-wait text,
 * DOS dates and volume path keys.
 */
#include "netware/lan.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace internal {

// Bindery wildcards: '*' any run of characters, '?' any one.
bool WildMatch(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      // The pattern left after the stars needs at least one character, so an empty rest is not
      // tried. For *.TXT and A.TXT the try at A fails and the one at the dot matches.
      for (const char* rest = name; *rest; ++rest) {
        if (WildMatch(pattern, rest)) return true;
      }
      return false;
    }
    if (!*name) return false;
    if (*pattern != '?' && *pattern != *name) return false;
  }
  return *name == 0;
}

}  // namespace internal

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return WildMatch(pattern.c_str(), name.c_str());
}

int BusyWaitFromText(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  // The negated test refuses NaN as well as zero and negatives; *end refuses trailing text, as in
  // 5s.
  if (*end || !(seconds > 0) || seconds > 3600) return 0;
  // 0 would mean the default, so 0.0004 seconds, which truncates to 0 ms, becomes 1.
  return std::max(1, int(seconds * 1000));
}

void PackHostTime(std::int64_t seconds, u16* date, u16* time) {
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // The packed year counts from 1980, so earlier times become 1 January 1980, 00:00. 15 March 2024
  // packs as 44 << 9 | 3 << 5 | 15, which is 586Fh.
  if (year < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  *date = u16((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  *time = u16(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

std::string VolumePath::Key() const {
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key += '\\';
    key += part;
  }
  return key;
}

// --- Lan.

std::int64_t Lan::DataVersion() { return store_->DataVersion(); }

bool Lan::Batch(const std::function<void()>& body) { return store_->Transact(true, body); }

Lan::Lan(std::unique_ptr<Store> store)
    : store_(std::move(store)), listings_(std::make_unique<HostListings>()) {}
Lan::~Lan() = default;

std::unique_ptr<Lan> Lan::Open(const std::string& path, bool create, std::string* error,
                               int busy_wait_ms) {
  std::unique_ptr<Store> store = Store::Open(path, create, error, busy_wait_ms);
  if (!store) return nullptr;
  return std::unique_ptr<Lan>(new Lan(std::move(store)));
}

}  // namespace netware
