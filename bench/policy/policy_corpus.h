// A seeded corpus of URLs as the shell meets them, for the policy benchmark
// and for the Node comparison run beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `count` URLs from `seed`: application pages with paths and queries (most of
// them), sign-in and auth handler pages, storage downloads, reCAPTCHA frames,
// outside links, mailto and tel links, and hostile strings. The same seed
// gives the same corpus on every machine.
std::vector<std::u16string> MakePolicyCorpus(size_t count, uint64_t seed);

// The corpus as a JSON array of strings, every character outside printable
// ASCII written as a \u escape (so unpaired surrogates survive).
std::string PolicyCorpusJson(const std::vector<std::u16string>& corpus);
