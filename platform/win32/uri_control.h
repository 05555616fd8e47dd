// Control of the CreateUri stand-in for tests and tools. Product code never
// includes this header.
#pragma once

namespace platform {

// How CreateUri reads path segments written as "%2e" or "%2e%2e" (either
// case, or mixed with plain dots). A browser engine, and this parser by
// default, resolves them like "." and ".."; the Windows parser leaves them in
// the path. Tests switch to the Windows reading to check that callers do not
// depend on dot segments being resolved for them.
enum class EncodedDotSegments { Resolve, Keep };
void SetEncodedDotSegments(EncodedDotSegments mode);

}  // namespace platform
