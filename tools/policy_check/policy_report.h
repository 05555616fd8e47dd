// The report policy-check prints for one URL: how ParseUrl reads it, every
// classification, the navigation decision for each view kind (user-initiated
// and script-started), and the new-window decision for a trusted opener with
// a user gesture. One line per URL, as text or as one JSON object.
#pragma once

#include <string>
#include <string_view>

namespace policy_check {

enum class Format { kText, kJson };

// One line, without the line break.
std::string Report(const std::u16string& url, Format format);

// UTF-8 as read from a command line or a file -> UTF-16. Invalid bytes become
// U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

// A JSON string literal, quotes included: '"', '\\' and control characters
// escaped, other text as UTF-8, an unpaired surrogate as its \u escape.
std::string JsonString(std::u16string_view text);

}  // namespace policy_check
