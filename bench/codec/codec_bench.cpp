// The standard method codec on the bridge's two hot messages: the host's
// "state" report and a command from the UI (null arguments).
#include <benchmark/benchmark.h>

#include "platform/toolkit/standard_codec.h"

namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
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

// The target: encoding plus decoding the state report under 200 ns.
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

}  // namespace

BENCHMARK_MAIN();
