// A reply that is not a reply envelope at all counts as a failed command:
// the UI shows "failed" until the next report.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "ui/bridge_controller.h"

namespace app {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::FakeEngineHost;

// The fake engine, except that calls of the chosen methods are answered with
// bytes that do not decode as an envelope (later, like any reply).
class GarblingHost final : public toolkit::EngineHost {
 public:
  // Keeps a reference to the fake, so the fake must outlive this host; the test declares the fake
  // first, so it is destroyed last.
  explicit GarblingHost(FakeEngineHost& fake) : fake_(fake) {}

  // Bytes set for a method replace any set earlier for it and answer every later call of that
  // method on the bridge channel, not just the next one.
  void Garble(const std::string& method, std::vector<uint8_t> bytes) {
    garbled_[method] = std::move(bytes);
  }

  // Decodes each outgoing message as a standard method call. A message that does not decode, one
  // on another channel, one whose method was not chosen, or one without a reply callback goes to
  // the fake unchanged. A chosen call is counted and answered from a zero-delay task, so the
  // garbled reply arrives only when the fake runs its due tasks, never inside the send.
  void SendPlatformMessage(const std::string& channel, const uint8_t* data, size_t size,
                           toolkit::BinaryReply reply) override {
    auto call = toolkit::StandardMethodCodec::GetInstance().DecodeMethodCall(data, size);
    auto found = call ? garbled_.find(call->method_name()) : garbled_.end();
    if (channel != corventa::bridge::kChannel || found == garbled_.end() || !reply) {
      fake_.SendPlatformMessage(channel, data, size, std::move(reply));
      return;
    }
    ++garbledReplies;
    // The bytes are copied into the task, so a later Garble for the same method cannot change a
    // reply that is already queued.
    fake_.PostTask(0, [reply = std::move(reply), bytes = found->second] {
      reply(bytes.data(), bytes.size());
    });
  }
  // The remaining overrides forward to the fake, so handlers, frames, clock, task queue, locales,
  // assets, text measuring and drawing all behave as the fake's.
  void SetMessageHandler(const std::string& channel, MessageHandler handler) override {
    fake_.SetMessageHandler(channel, std::move(handler));
  }
  void ScheduleFrame() override { fake_.ScheduleFrame(); }
  uint64_t PostTask(int64_t delay, std::function<void()> task) override {
    return fake_.PostTask(delay, std::move(task));
  }
  void CancelTask(uint64_t id) override { fake_.CancelTask(id); }
  int64_t NowMicroseconds() override { return fake_.NowMicroseconds(); }
  std::vector<std::string> PreferredLocales() override { return fake_.PreferredLocales(); }
  std::string AssetPath(const std::string& path) override { return fake_.AssetPath(path); }
  toolkit::TextMetrics MeasureText(std::string_view utf8,
                                   const toolkit::TextRunStyle& style) override {
    return fake_.MeasureText(utf8, style);
  }
  void SubmitDisplayList(const uint8_t* data, size_t size) override {
    fake_.SubmitDisplayList(data, size);
  }

  // Number of messages answered with garbled bytes; each test case checks that exactly one was.
  int garbledReplies = 0;

 private:
  FakeEngineHost& fake_;
  std::map<std::string, std::vector<uint8_t>> garbled_;
};

// Builds the map that a "state" call carries: the wire phase and the two navigation flags.
EncodableValue Report(const char* phase, bool back, bool forward) {
  return EncodableMap{{"phase", phase}, {"canGoBack", back}, {"canGoForward", forward}};
}

TEST(BridgeMalformedReplyTest, AReplyThatIsNoEnvelopeShowsFailedUntilTheNextReport) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"unknown envelope tag", {2, 0}},
      {"success with trailing bytes", {0, 0, 0}},
      {"success cut short", {0}},
      {"error without its code", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own fake, host, binding and bridge, so no state leaks from one case to
    // the next.
    FakeEngineHost fake;
    GarblingHost host(fake);
    auto binding = toolkit::StartUiLibrary(host, [] {});
    auto bridge = std::make_shared<BridgeController>();
    // Startup work is posted to the queue, so it has to run before the first report is sent.
    bridge->start();
    fake.RunDueTasks();
    // Reaching ready with canGoBack true lets the test show later that a failed command leaves the
    // flags alone.
    fake.SendMethodCall(corventa::bridge::kChannel, "state", Report("ready", true, false));
    fake.RunDueTasks();
    ASSERT_EQ(bridge->phase(), ShellPhase::ready);

    // Garbling only after ready means the earlier traffic was answered normally and only the
    // coming reload gets the bad bytes.
    host.Garble("reload", c.bytes);
    int finished = 0;
    // The completion callback still has to run exactly once when the reply is garbage; finished
    // counts it.
    bridge->invoke("reload", [&] { ++finished; });
    fake.RunDueTasks();
    EXPECT_EQ(host.garbledReplies, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(bridge->phase(), ShellPhase::failed);
    EXPECT_TRUE(bridge->canGoBack()) << "the flags stay as reported";

    // A new report brings the bridge back from failed to ready, here with canGoBack turned false.
    fake.SendMethodCall(corventa::bridge::kChannel, "state", Report("ready", false, false));
    fake.RunDueTasks();
    EXPECT_EQ(bridge->phase(), ShellPhase::ready);
    bridge->dispose();
    binding->Shutdown();
  }
}

}  // namespace
}  // namespace app
