// Locales as the framework reports them to UI code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct Locale {
  // Canonical language code: lower case, deprecated ISO 639 codes replaced
  // ("iw" -> "he"). "und" when undetermined.
  std::string languageCode = "und";
  std::string scriptCode;   // "Latn", or empty
  std::string countryCode;  // "CA", "419", or empty

  // Parses a language tag such as "fr-CA", "zh_Hant_TW" or "fr_CA.UTF-8".
  // Anything that does not start with a two- or three-letter language code
  // gives the undetermined locale.
  static Locale Parse(std::string_view tag);
  // "fr-CA", "und".
  std::string ToLanguageTag() const;
  friend bool operator==(const Locale&, const Locale&) = default;
};

// Replaces a deprecated ISO 639 language code by its current one; other
// codes come back lower-cased and otherwise unchanged.
std::string CanonicalLanguageCode(std::string_view code);

// The platform locale: the first of the user's preferred locales, or the
// undetermined locale when there is none.
Locale PlatformLocaleFrom(const std::vector<std::string>& preferredLocales);

}  // namespace toolkit
