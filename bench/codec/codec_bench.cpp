// The standard method codec on the bridge's two hot messages: the host's
// "state" report and a command from the UI (null arguments); and the decoder
// on the most expensive 64 KB messages we could construct, which must each
// decode or be rejected within a millisecond.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/toolkit/standard_codec.h"

namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::StandardCodec;
using toolkit::StandardMethodCodec;

EncodableValue StateReport() {
  return EncodableMap{{"phase", "loading"}, {"canGoBack", false}, {"canGoForward", true}};
}

void BM_EncodeStateReport(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  EncodableValue report = StateReport();
  for (auto _ : state) {
    auto bytes = codec.EncodeMethodCall("state", &report);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodeStateReport);

void BM_DecodeStateReport(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  EncodableValue report = StateReport();
  auto bytes = codec.EncodeMethodCall("state", &report);
  for (auto _ : state) {
    auto call = codec.DecodeMethodCall(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(call.get());
  }
}
BENCHMARK(BM_DecodeStateReport);

// Target: encoding plus decoding the state report within 100 ns.
void BM_EncodeDecodeStateReport(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  EncodableValue report = StateReport();
  for (auto _ : state) {
    auto bytes = codec.EncodeMethodCall("state", &report);
    auto call = codec.DecodeMethodCall(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(call.get());
  }
}
BENCHMARK(BM_EncodeDecodeStateReport);

void BM_EncodeMethodCall(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  for (auto _ : state) {
    auto bytes = codec.EncodeMethodCall("repairCache", nullptr);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodeMethodCall);

void BM_DecodeMethodCall(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  auto bytes = codec.EncodeMethodCall("repairCache", nullptr);
  for (auto _ : state) {
    auto call = codec.DecodeMethodCall(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(call.get());
  }
}
BENCHMARK(BM_DecodeMethodCall);

void BM_EncodeDecodeSuccessEnvelope(benchmark::State& state) {
  const auto& codec = StandardMethodCodec::GetInstance();
  for (auto _ : state) {
    auto bytes = codec.EncodeSuccessEnvelope();
    auto reply = codec.DecodeEnvelope(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(reply.has_value());
  }
}
BENCHMARK(BM_EncodeDecodeSuccessEnvelope);

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes Int32(uint32_t v) {
  return {3, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A map whose only key is the next map, `levels` deep, ending in null.
Bytes KeyChain(int levels) {
  Bytes key = {0};
  for (int i = 0; i < levels; ++i) {
    Bytes map = {13, 1};
    Append(map, key);
    map.push_back(0);
    key = std::move(map);
  }
  return key;
}

constexpr size_t kMessageSize = 64 * 1024;

// A success envelope holding a list (or a map, each item a key with a null
// value) of as many items from `item` as fit in 64 KB.
Bytes Envelope(uint8_t type, const std::function<Bytes(uint32_t)>& item) {
  std::vector<Bytes> items;
  size_t total = 1 + 1 + 5;  // tag, type, 32-bit count
  for (uint32_t i = 0;; ++i) {
    Bytes next = item(i);
    if (type == 13) next.push_back(0);
    if (total + next.size() > kMessageSize) break;
    total += next.size();
    items.push_back(std::move(next));
  }
  Bytes out = {0, type};
  StandardCodec::WriteSize(items.size(), &out);
  for (const auto& next : items) Append(out, next);
  return out;
}

void DecodeEnvelope(benchmark::State& state, const Bytes& message) {
  const auto& codec = StandardMethodCodec::GetInstance();
  for (auto _ : state) {
    auto reply = codec.DecodeEnvelope(message.data(), message.size());
    benchmark::DoNotOptimize(reply.has_value());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
  state.SetLabel(std::to_string(message.size()) + " bytes");
}

// Keys that sort before every key so far, sharing a nested prefix: each
// takes a search of the whole tree, and every comparison walks the prefix.
void BM_DecodeWorst64K_DescendingNestedKeys(benchmark::State& state) {
  static const Bytes message = Envelope(13, [](uint32_t i) {
    Bytes key = {12, 2};
    Append(key, KeyChain(4));
    Append(key, Int32(1000000 - i));
    return key;
  });
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_DescendingNestedKeys);

void BM_DecodeWorst64K_DescendingIntKeys(benchmark::State& state) {
  static const Bytes message = Envelope(13, [](uint32_t i) { return Int32(1000000 - i); });
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_DescendingIntKeys);

// The same nested key over and over: each replaces the last entry.
void BM_DecodeWorst64K_EqualNestedKeys(benchmark::State& state) {
  static const Bytes message = Envelope(13, [](uint32_t) { return KeyChain(20); });
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_EqualNestedKeys);

// The most values per byte: one allocation-free value each, 56 bytes in memory.
void BM_DecodeWorst64K_ListOfNulls(benchmark::State& state) {
  static const Bytes message = Envelope(12, [](uint32_t) { return Bytes{0}; });
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_ListOfNulls);

// The most allocations per byte: a map node for every four bytes.
void BM_DecodeWorst64K_ListOfOneEntryMaps(benchmark::State& state) {
  static const Bytes message = Envelope(12, [](uint32_t) { return Bytes{13, 1, 0, 0}; });
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_ListOfOneEntryMaps);

// Rejected at the last byte, after everything before it has decoded.
void BM_DecodeWorst64K_RejectedAtTheEnd(benchmark::State& state) {
  static const Bytes message = [] {
    Bytes bytes = Envelope(13, [](uint32_t i) { return Int32(1000000 - i); });
    bytes.back() = 5;  // no such type
    return bytes;
  }();
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeWorst64K_RejectedAtTheEnd);

// The fuzzer's find: maps keyed by maps, which once took seconds.
void BM_DecodeNestedMapKeysReproducer(benchmark::State& state) {
  static const Bytes message = [] {
    std::ifstream file(CODEC_CORPUS_DIR "/nested-map-keys.bin", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }();
  if (message.empty()) {
    state.SkipWithError("reproducer not found");
    return;
  }
  DecodeEnvelope(state, message);
}
BENCHMARK(BM_DecodeNestedMapKeysReproducer);

}  // namespace

BENCHMARK_MAIN();
