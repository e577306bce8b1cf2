// The view list of the hosts' text settings: "pan,tilt,zoom;pan,tilt,zoom;..."
// for views 1 to 4, and the comma-separated number lists it is made of (the
// element's `circle`, for one).
#ifndef ORU_HOSTS_VIEW_LIST_H
#define ORU_HOSTS_VIEW_LIST_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "default_views.h"

namespace host_kit {

constexpr int kMaxViews = 4;

// Parses exactly `count` comma-separated finite numbers filling the whole
// text (spaces around the numbers allowed).
inline bool ParseNumberList(const std::string& text, int count, double* out) {
  const char* cursor = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const double value = std::strtod(cursor, &end);
    if (end == cursor || !std::isfinite(value)) return false;
    out[i] = value;
    while (*end == ' ') ++end;
    if (i + 1 < count) {
      if (*end != ',') return false;
      ++end;
    }
    cursor = end;
  }
  return *cursor == '\0';
}

// "pan,tilt,zoom;pan,tilt,zoom;..." with one to four views; a final ';' is
// allowed. On a malformed text returns false and leaves *views empty.
inline bool ParseViewList(const std::string& text, std::vector<host_defaults::ViewAngles>* views) {
  views->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    double numbers[3];
    if (!ParseNumberList(text.substr(start, end - start), 3, numbers) ||
        static_cast<int>(views->size()) == kMaxViews) {
      views->clear();
      return false;
    }
    views->push_back({static_cast<float>(numbers[0]), static_cast<float>(numbers[1]), static_cast<float>(numbers[2])});
    start = end + 1;
  }
  return !views->empty();
}

// The list as ParseViewList reads it back, each angle with %g.
inline std::string ViewListText(const std::vector<host_defaults::ViewAngles>& views) {
  std::string text;
  for (size_t v = 0; v < views.size(); ++v) {
    char entry[96];
    std::snprintf(entry, sizeof(entry), "%s%g,%g,%g", v > 0 ? ";" : "", views[v].pan, views[v].tilt, views[v].zoom);
    text += entry;
  }
  return text;
}

} // namespace host_kit

#endif
