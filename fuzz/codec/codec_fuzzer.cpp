// Feeds arbitrary bytes to the method-call and reply-envelope decoders.
// Whatever decodes must re-encode to bytes that decode again, and encoding
// must settle after one round: the first encoding narrows 64-bit integers
// that fit 32 bits, which can move such map keys in the sorted key order, so
// the canonical form is the second encoding, which must then be stable.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/toolkit/standard_codec.h"

namespace {

using toolkit::MethodReply;
using toolkit::StandardMethodCodec;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Reencode(const MethodReply& reply) {
  const auto& codec = StandardMethodCodec::GetInstance();
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      return codec.EncodeSuccessEnvelope(&reply.result);
    case MethodReply::Kind::kError:
      return codec.EncodeErrorEnvelope(reply.errorCode, reply.errorMessage, &reply.errorDetails);
    case MethodReply::Kind::kNotImplemented:
      return {};
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codec = StandardMethodCodec::GetInstance();

  if (auto call = codec.DecodeMethodCall(data, size)) {
    auto once = codec.EncodeMethodCall(*call);
    auto again = codec.DecodeMethodCall(once.data(), once.size());
    Check(again != nullptr);
    auto canonical = codec.EncodeMethodCall(*again);
    auto third = codec.DecodeMethodCall(canonical.data(), canonical.size());
    Check(third != nullptr);
    Check(codec.EncodeMethodCall(*third) == canonical);
  }

  if (auto reply = codec.DecodeEnvelope(data, size)) {
    auto once = Reencode(*reply);
    auto again = codec.DecodeEnvelope(once.data(), once.size());
    Check(again.has_value());
    auto canonical = Reencode(*again);
    auto third = codec.DecodeEnvelope(canonical.data(), canonical.size());
    Check(third.has_value());
    Check(Reencode(*third) == canonical);
  }
  return 0;
}
