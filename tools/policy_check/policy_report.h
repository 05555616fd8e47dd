// The report policy-check prints for one URL: how ParseUrl reads it, every
// classification, the navigation decision for each view kind (user-initiated
// and script-started), and the new-window decision for a trusted opener with
// a user gesture. One line per URL, as text or as one JSON object.
#pragma once

#include <string>
#include <string_view>

#include "tools/policy_check/json_text.h"

namespace policy_check {

enum class Format { kText, kJson };

// One line, without the line break.
std::string Report(const std::u16string& url, Format format);

}  // namespace policy_check
