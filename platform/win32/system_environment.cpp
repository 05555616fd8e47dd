// Environment variables and the user's display language.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/win32/system.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace platform::desktop_detail {

// Only ASCII a–z are folded to upper case, so "Path" matches "PATH" while other letters must match
// exactly. Names of different lengths never match.
bool SameVariableName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace platform::desktop_detail

namespace {

using platform::desktop_detail::SameVariableName;
using platform::desktop_detail::State;

// A linear search returning an iterator into State().environment. Because SetEnvironmentValue
// updates a matching entry instead of adding one, at most one entry matches.
auto FindVariable(std::u16string_view name) {
  auto& env = State().environment;
  return std::find_if(env.begin(), env.end(),
                      [&](const auto& entry) { return SameVariableName(entry.first, name); });
}

}  // namespace

// For example, with value "abc", a size of 3 returns 4 and copies nothing. A size of 4 copies
// "abc" plus the terminator and returns 3.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto it = FindVariable(name);
  if (it == State().environment.end()) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string& value = it->second;
  // A null buffer only measures, whatever the size. A size equal to the length is too small,
  // because the terminator needs one more unit.
  if (!buffer || value.size() >= size) {
    // Too small: the size needed, terminator included.
    return static_cast<DWORD>(value.size() + 1);
  }
  value.copy(buffer, value.size());
  buffer[value.size()] = 0;
  // An empty value returns 0 like a failure; the last error tells them apart.
  if (value.empty()) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  // The name must be non-null, non-empty and free of '='. "A=B" is refused.
  if (!name || !*name || std::u16string_view(name).find(u'=') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (value) {
    platform::desktop::SetEnvironmentValue(name, value);
  } else {
    // Removing a name that is not set still succeeds.
    platform::desktop::UnsetEnvironmentValue(name);
  }
  return TRUE;
}

LANGID GetUserDefaultUILanguage() {
  const auto& languages = State().languages;
  // Uses only the first preferred language. With none, the empty tag falls through to en-US,
  // 0x0409.
  return platform::LangIdFromTag(languages.empty() ? std::string_view() : languages.front());
}

namespace platform {
namespace {

struct LanguageEntry {
  const char* language;
  WORD primary;
};

// Primary language identifiers of the languages a Windows display can use.
constexpr LanguageEntry kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"vi", 0x2A}, {"eu", 0x2D}, {"hi", 0x39}, {"ga", 0x3C}, {"ms", 0x3E},
    {"gl", 0x56},
};

struct RegionEntry {
  const char* tag;
  LANGID id;
};

// Regional forms whose sublanguage is not the language's default.
constexpr RegionEntry kRegions[] = {
    {"fr-fr", 0x040C}, {"fr-be", 0x080C}, {"fr-ca", 0x0C0C}, {"fr-ch", 0x100C}, {"fr-lu", 0x140C},
    {"fr-mc", 0x180C}, {"en-us", 0x0409}, {"en-gb", 0x0809}, {"en-au", 0x0C09}, {"en-ca", 0x1009},
    {"en-nz", 0x1409}, {"en-ie", 0x1809}, {"en-za", 0x1C09}, {"en-in", 0x4009}, {"de-de", 0x0407},
    {"de-ch", 0x0807}, {"de-at", 0x0C07}, {"de-lu", 0x1007}, {"de-li", 0x1407}, {"es-es", 0x0C0A},
    {"es-mx", 0x080A}, {"es-ar", 0x2C0A}, {"es-us", 0x540A}, {"pt-br", 0x0416}, {"pt-pt", 0x0816},
    {"zh-cn", 0x0804}, {"zh-tw", 0x0404}, {"zh-hk", 0x0C04}, {"zh-sg", 0x1004}, {"it-it", 0x0410},
    {"it-ch", 0x0810}, {"nl-nl", 0x0413}, {"nl-be", 0x0813}, {"sv-se", 0x041D}, {"sv-fi", 0x081D},
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// For example, "fr_CA.UTF-8" gives "fr-CA" and "en_US@euro" gives "en-US". Empty, "C" and "POSIX"
// give "". The language must be two or three letters, and it is lower-cased.
std::string LanguageTagFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  size_t end = locale.find_first_of(".@");
  std::string_view name = locale.substr(0, end);
  if (name.empty() || name == "C" || name == "POSIX") return "";
  size_t underscore = name.find('_');
  std::string_view language = name.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3) return "";
  for (char c : language) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return "";
  }
  std::string tag = Lower(language);
  if (underscore != std::string_view::npos) {
    std::string_view region = name.substr(underscore + 1);
    // A region that is empty, longer than three characters or not alphanumeric is dropped and the
    // language kept, so "pt_BRAZ" gives "pt".
    bool valid = !region.empty() && region.size() <= 3;
    for (char c : region) valid = valid && std::isalnum(static_cast<unsigned char>(c));
    if (valid) {
      tag += '-';
      for (char c : region) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return tag;
}

// Case and '_' versus '-' are ignored. An exact regional match wins, then the primary language
// with SUBLANG_DEFAULT, then en-US. "fr-CA" gives 0x0C0C. "fr-SN" is not listed, so "fr" gives
// MAKELANGID(0x0C, 1), which is 0x040C. "xx" gives 0x0409.
LANGID LangIdFromTag(std::string_view tag) {
  constexpr LANGID kFallback = 0x0409;  // en-US, what Windows falls back to
  std::string lower = Lower(tag);
  std::replace(lower.begin(), lower.end(), '_', '-');
  for (const auto& region : kRegions) {
    if (lower == region.tag) return region.id;
  }
  // With no '-', find returns npos and the whole tag is taken as the language.
  std::string language = lower.substr(0, lower.find('-'));
  for (const auto& entry : kLanguages) {
    if (language == entry.language) return MAKELANGID(entry.primary, SUBLANG_DEFAULT);
  }
  return kFallback;
}

std::vector<std::string> UserPreferredLocales() {
  const auto& languages = desktop_detail::State().languages;
  // An empty list reports en-US, matching GetUserDefaultUILanguage's fallback.
  if (languages.empty()) return {"en-US"};
  return languages;
}

namespace desktop {

// A match keeps its stored name, case included, and its position. A new name is appended.
void SetEnvironmentValue(std::u16string_view name, std::u16string_view value) {
  auto it = FindVariable(name);
  if (it != desktop_detail::State().environment.end()) {
    it->second = std::u16string(value);
  } else {
    desktop_detail::State().environment.emplace_back(std::u16string(name), std::u16string(value));
  }
}

void UnsetEnvironmentValue(std::u16string_view name) {
  auto it = FindVariable(name);
  if (it != desktop_detail::State().environment.end())
    desktop_detail::State().environment.erase(it);
}

void ClearEnvironment() {
  desktop_detail::State().environment.clear();
}

std::optional<std::u16string> EnvironmentValue(std::u16string_view name) {
  auto it = FindVariable(name);
  if (it == desktop_detail::State().environment.end()) return std::nullopt;
  return it->second;
}

void SetUserLanguages(std::vector<std::string> tags) {
  desktop_detail::State().languages = std::move(tags);
}

void SetUserLanguage(std::string tag) {
  // An empty tag clears the list, so the en-US fallbacks apply.
  if (tag.empty()) {
    SetUserLanguages({});
  } else {
    SetUserLanguages({std::move(tag)});
  }
}

}  // namespace desktop
}  // namespace platform
