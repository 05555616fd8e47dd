// "xn--" host labels for the URL parser. Internal to the Win32 stand-in.
#pragma once

#include <string_view>

namespace platform::uri {

// True when `label` (lower case, starting with "xn--") is one a browser
// loads: its remainder is canonical Punycode (RFC 3492) of a label that
// holds at least one non-ASCII code point, does not itself start with "xn--",
// does not start with a mark, is in NFC, and holds only code points that IDNA
// processing keeps as they are. The check is stricter than a browser's where
// the full Unicode tables would be needed: symbols (emoji too), right-to-left
// scripts, characters IDNA treats as deviations (such as U+00DF) and code
// points newer than the table are refused (see uri_idna_table.py); a label
// longer than 63 characters, which no DNS name can hold, is refused too.
bool IsValidAceLabel(std::u16string_view label);

}  // namespace platform::uri
