/*
 * Builds a list of URL strings from one seed and writes it out as JSON. Make draws a roll below
 * 100 from a splitmix-style Random and picks a URL family from fixed percentage bands. The chosen
 * builder then draws more values from the same generator for hosts, paths, hex ids and queries.
 * MakePolicyCorpus calls Make count times with one Random, so each entry depends on every draw
 * made before it. PolicyCorpusJson only reads the finished vector.
 */
#include "bench/policy/policy_corpus.h"

#include <cstdio>

#include "corventa/settings.h"

namespace {

// splitmix64: small, and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state on by a fixed step and mixes the result with shifts and multiplies,
  // so adding or removing any draw changes every later value.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces a 64-bit draw to 0..n-1 by remainder, so n must be nonzero. For n = 16, a draw ending
  // in 0x2a gives 42 % 16 = 10.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // The index is drawn below the array's compile-time length N, so only real arrays are accepted,
  // not pointers.
  template <class T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  // The whole generator state, so a copy of Random replays the same sequence from that point.
  uint64_t state_;
};

// Gives exactly `digits` lowercase hex characters, one draw each. Zero digits gives an empty
// string.
std::u16string Hex(Random& random, size_t digits) {
  std::u16string out;
  for (size_t i = 0; i < digits; ++i) out.push_back(u"0123456789abcdef"[random.Below(16)]);
  return out;
}

std::u16string Number(Random& random) {
  // One to six digits, because Below(6) gives 0..5 and one is added.
  return Hex(random, 1 + random.Below(6));
}

const char16_t* const kWords[] = {u"projects", u"board", u"settings", u"files",    u"search",
                                  u"profile",  u"team",  u"reports",  u"calendar", u"inbox",
                                  u"docs",     u"tasks", u"archive",  u"billing",  u"members"};

std::u16string AppPage(Random& random) {
  std::u16string url = AppOriginUrl;
  // Zero to four path segments. At depth 0 the origin comes back with no path.
  const size_t depth = random.Below(5);
  for (size_t i = 0; i < depth; ++i) {
    if (i) url.push_back(u'/');
    // About one segment in three is a hex run of 6 to 25 characters and the rest are words. The
    // slash goes only between segments.
    url += random.Below(3) == 0 ? Hex(random, 6 + random.Below(20)) : random.Pick(kWords);
  }
  // Two of the five outcomes add a query, and the second also adds a fragment. The other three
  // leave the URL without one.
  switch (random.Below(5)) {
    case 0:
      url += u"?view=" + std::u16string(random.Pick(kWords)) + u"&page=" + Number(random);
      break;
    case 1:
      url += u"?q=" + std::u16string(random.Pick(kWords)) + u"+" + Number(random) + u"#card-" +
             Number(random);
      break;
    default:
      break;
  }
  return url;
}

std::u16string Hostile(Random& random) {
  const std::u16string app = AppHost;
  // Cases 0 to 14 return fixed strings. Only 15 reaches the default, which adds eight random hex
  // digits.
  switch (random.Below(16)) {
    case 0:
      return u"https://user:pass@" + app + u"/";
    case 1:
      return u"https://" + app + u".evil.example/login";
    case 2:
      return u"https://evil.example\\@" + app + u"/";
    case 3:
      return u"https://0x7f.1/admin";
    case 4:
      return u"https://[::ffff:127.0.0.1]/";
    case 5:
      return u"javascript:alert(document.cookie)";
    case 6:
      return u"mailto:a@example.com?body=%0D%0Abcc:all@example.com";
    case 7:
      return AppOriginUrl + std::u16string(u"a b");
    case 8:
      return u"https://%61pp%2ecorventa%2ecom/";
    case 9:
      return u"HTTPS://" + app + u":443/a/./b/../c";
    case 10:
      return u"https://xn--app." + app + u"/";
    case 11:
      return u"https://" + std::u16string(StorageApiHost) + std::u16string(StorageApiPrefix) +
             u"%2e%2e/%2e%2e/other-bucket/o/x";
    case 12:
      return u"https://b\u00fccher.example/";
    case 13:
      return std::u16string(u"\t") + AppOriginUrl;
    case 14:
      return u"https://" + app + u":8443/";
    default:
      return u"blob:https://evil.example/" + Hex(random, 8);
  }
}

std::u16string Make(Random& random) {
  // Bands over 0..99: 50 app pages, 4 blob, 6 sign-in, 4 auth handler, 6 storage, 4 reCAPTCHA, 12
  // outside links, 5 mailto or tel, 1 about:blank and 8 hostile. A roll of 61 passes the checks at
  // 50, 54 and 60 and lands on the auth handler.
  const size_t roll = random.Below(100);
  if (roll < 50) return AppPage(random);
  if (roll < 54) {
    return std::u16string(AppBlobPrefix) + Hex(random, 8) + u"-" + Hex(random, 4) + u"-" +
           Hex(random, 4) + u"-" + Hex(random, 4) + u"-" + Hex(random, 12);
  }
  if (roll < 60) {
    return u"https://" + std::u16string(SignInHost) + u"/o/oauth2/v2/auth?client_id=" +
           Number(random) + u".apps.googleusercontent.com&scope=email%20profile&state=" +
           Hex(random, 16);
  }
  if (roll < 64) {
    return u"https://" + std::u16string(AuthDomainHost) +
           (random.Below(2)
                ? u"/__/auth/handler?apiKey=AIza" + Hex(random, 10) + u"&authType=signInViaPopup"
                : std::u16string(u"/__/auth/iframe?apiKey=AIza") + Hex(random, 10));
  }
  if (roll < 70) {
    // Half go to the storage API with a percent-encoded object path, and half to a cloud storage
    // export.
    if (random.Below(2)) {
      return u"https://" + std::u16string(StorageApiHost) + std::u16string(StorageApiPrefix) +
             u"users%2F" + Hex(random, 8) + u"%2F" + random.Pick(kWords) +
             u".pdf?alt=media&token=" + Hex(random, 8);
    }
    return u"https://" + std::u16string(CloudStorageHost) + std::u16string(CloudStoragePrefix) +
           u"exports/" + Hex(random, 6) + u".zip";
  }
  if (roll < 74) {
    return u"https://" + std::u16string(random.Pick(RecaptchaHosts)) +
           u"/recaptcha/api2/anchor?ar=1&k=6Lc" + Hex(random, 12) + u"&hl=en&v=" + Hex(random, 8);
  }
  if (roll < 86) {
    const char16_t* const hosts[] = {u"www.example.com", u"github.com", u"en.wikipedia.org",
                                     u"docs.corventa.com", u"status.example.net"};
    return u"https://" + std::u16string(random.Pick(hosts)) + u"/" + random.Pick(kWords) + u"/" +
           Number(random);
  }
  if (roll < 91) {
    if (random.Below(2)) {
      return u"mailto:" + std::u16string(random.Pick(kWords)) + u"@corventa.com?subject=Help%20" +
             Number(random);
    }
    return u"tel:+33" + Number(random) + Number(random);
  }
  if (roll < 92) return u"about:blank";
  return Hostile(random);
}

}  // namespace

// A count of 0 returns an empty vector and makes no draws.
std::vector<std::u16string> MakePolicyCorpus(size_t count, uint64_t seed) {
  Random random(seed);
  std::vector<std::u16string> corpus;
  corpus.reserve(count);
  for (size_t i = 0; i < count; ++i) corpus.push_back(Make(random));
  return corpus;
}

std::string PolicyCorpusJson(const std::vector<std::u16string>& corpus) {
  std::string out = "[\n";
  for (size_t i = 0; i < corpus.size(); ++i) {
    out.push_back('"');
    for (char16_t c : corpus[i]) {
      // Only printable ASCII other than the quote and the backslash is copied as is. Everything
      // else, including those two JSON delimiters, becomes an escape.
      if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
        out.push_back(static_cast<char>(c));
      } else {
        char buffer[8];
        std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
        out += buffer;
      }
    }
    // A comma follows every entry but the last, so an empty corpus gives only the two brackets.
    out += i + 1 < corpus.size() ? "\",\n" : "\"\n";
  }
  out += "]\n";
  return out;
}
