/*
 * Turns platform locale strings into Locale values. Parse strips a POSIX encoding or modifier and
 * splits on '-' and '_'. It then accepts a two- or three-letter language, an optional four-letter
 * script and a two-letter or three-digit region, normalising their case. Retired language codes
 * are mapped to their replacements by CanonicalLanguageCode. PlatformLocaleFrom parses only the
 * first preferred locale, and ToLanguageTag joins the parts back with '-'.
 */
#include "platform/toolkit/framework/locale.h"

#include <array>
#include <utility>

namespace toolkit {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  // An empty string fails every test, so an empty part never counts as letters or digits.
  return !s.empty();
}

// Language codes retired by ISO 639 and the codes that replaced them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kReplacedLanguages{{
    {"in", "id"},
    {"iw", "he"},
    {"ji", "yi"},
    {"jw", "jv"},
    {"mo", "ro"},
    {"aam", "aas"},
    {"kgm", "plu"},
    {"lmm", "rmx"},
    {"mwj", "vaj"},
    {"myt", "mry"},
    {"sca", "hle"},
    {"tl", "fil"},
}};

}  // namespace

std::string CanonicalLanguageCode(std::string_view code) {
  std::string lower;
  // Lowercased before the lookup, so "IW" becomes "iw" and then "he".
  for (char c : code) lower.push_back(Lower(c));
  for (const auto& [old, now] : kReplacedLanguages) {
    if (lower == old) return std::string(now);
  }
  return lower;
}

Locale Locale::Parse(std::string_view tag) {
  // POSIX forms carry an encoding or modifier after '.' or '@'.
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Using <= gives a trailing separator an empty last part, and an empty tag one empty part, so
  // `parts` is never empty. "en_US.UTF-8" gives ["en", "US"].
  while (start <= tag.size()) {
    size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    parts.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  Locale locale;
  if (parts.empty()) return locale;
  std::string_view language = parts[0];
  // Only two- and three-letter codes name a language in practice; "C",
  // "POSIX" and the like mean the user has not chosen one.
  bool validLanguage = AllOf(language, IsAlpha) && language.size() >= 2 && language.size() <= 3;
  if (!validLanguage) return locale;
  locale.languageCode = CanonicalLanguageCode(language);
  size_t i = 1;
  // "zh-hant-tw" yields script "Hant" and country "TW"; without a four-letter part the region is
  // looked for at index 1.
  if (i < parts.size() && parts[i].size() == 4 && AllOf(parts[i], IsAlpha)) {
    std::string script;
    for (size_t k = 0; k < 4; ++k)
      script.push_back(k == 0 ? Upper(parts[i][k]) : Lower(parts[i][k]));
    locale.scriptCode = script;
    ++i;
  }
  if (i < parts.size()) {
    std::string_view region = parts[i];
    // Other region forms are ignored, so "es-4190" keeps only the language, and any parts after
    // the region are dropped.
    if (region.size() == 2 && AllOf(region, IsAlpha)) {
      locale.countryCode = {Upper(region[0]), Upper(region[1])};
    } else if (region.size() == 3 && AllOf(region, IsDigit)) {
      locale.countryCode = std::string(region);
    }
  }
  return locale;
}

std::string Locale::ToLanguageTag() const {
  std::string tag = languageCode;
  if (!scriptCode.empty()) tag += "-" + scriptCode;
  if (!countryCode.empty()) tag += "-" + countryCode;
  return tag;
}

Locale PlatformLocaleFrom(const std::vector<std::string>& preferredLocales) {
  // An empty preference list gives the default Locale; later preferences are never consulted.
  if (preferredLocales.empty()) return Locale{};
  return Locale::Parse(preferredLocales.front());
}

}  // namespace toolkit
