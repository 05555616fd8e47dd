/*
 * Drives the widget framework through WidgetTester to check state lifetime, frame timing and
 * teardown. A Model notifier feeds a ListenableBuilder whose builder picks the widget to show, so
 * each Set changes the tree at the next Pump. Probe and its state write init, update and dispose
 * events into a shared Log and count their builds in the shown text, which makes a state that was
 * kept visible. PostFrameProbe checks post-frame callbacks against both the first frame and a
 * state removed before that frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/testing/widget_tester.h"
#include "platform/toolkit/framework/widgets.h"

namespace toolkit {
namespace {

using testing::WidgetTester;

// A notifier tests can poke.
class Model : public ChangeNotifier {
 public:
  int value = 0;
  // Listeners are notified at once, but the rebuild waits for the next frame.
  void Set(int v) {
    value = v;
    NotifyListeners();
  }
};

// Logs its life cycle; shows a text with a build counter.
struct Log {
  // Shared by the test and the widgets, so events outlive the states that wrote them.
  std::vector<std::string> events;
};

class Probe final : public StatefulWidget {
 public:
  // The key defaults to empty, so two Probes without keys match each other by type alone.
  Probe(std::shared_ptr<Log> log, std::string label, std::string key = {})
      : StatefulWidget(std::move(key)), log(std::move(log)), label(std::move(label)) {}
  std::shared_ptr<StateBase> CreateState() const override;
  std::shared_ptr<Log> log;
  std::string label;
};

class ProbeState final : public State<Probe> {
 public:
  void InitState() override { widget().log->events.push_back("init " + widget().label); }
  // widget() already returns the new widget here, so the log reads "update b" and not "update a".
  void DidUpdateWidget(const Widget&) override {
    widget().log->events.push_back("update " + widget().label);
  }
  WidgetPtr Build(BuildContext&) override {
    // The counter lives in the state, so it keeps counting across updates and starts again at 1 in
    // a new state.
    ++builds;
    return Make<Text>(widget().label + " #" + std::to_string(builds));
  }
  void Dispose() override { widget().log->events.push_back("dispose " + widget().label); }
  int builds = 0;
};

std::shared_ptr<StateBase> Probe::CreateState() const {
  return std::make_shared<ProbeState>();
}

TEST(ComponentTreeTest, StateSurvivesRebuildsUntilItsWidgetChangesTypeOrKey) {
  auto log = std::make_shared<Log>();
  auto model = std::make_shared<Model>();
  WidgetTester tester;
  tester.RunApp(Make<ListenableBuilder>(model, [log, model](BuildContext&) -> WidgetPtr {
    switch (model->value) {
      case 0:
        return Make<Probe>(log, "a");
      case 1:
        return Make<Probe>(log, "b");  // same type and key: updated in place
      case 2:
        return Make<Probe>(log, "c", "other");  // new key: replaced
      default:
        return Make<Text>("gone");  // new type: replaced
    }
  }));
  tester.Pump();
  EXPECT_EQ(tester.FindText("a #1").size(), 1u);

  model->Set(1);
  tester.Pump();
  EXPECT_EQ(tester.FindText("b #2").size(), 1u) << "the state (and its counter) was kept";

  model->Set(2);
  tester.Pump();
  EXPECT_EQ(tester.FindText("c #1").size(), 1u);

  model->Set(3);
  tester.Pump();
  EXPECT_EQ(tester.FindText("gone").size(), 1u);
  // "dispose b" is logged because the state still holds the "b" widget when the new key replaces
  // it. "gone" is a Text, so no update or init follows.
  EXPECT_EQ(log->events,
            (std::vector<std::string>{"init a", "update b", "dispose b", "init c", "dispose c"}));
}

TEST(ComponentTreeTest, NotificationsRebuildOnlyAtTheNextFrameAndOnceForMany) {
  auto model = std::make_shared<Model>();
  int builds = 0;
  WidgetTester tester;
  tester.RunApp(Make<ListenableBuilder>(model, [&builds, model](BuildContext&) -> WidgetPtr {
    ++builds;
    return Make<Text>("value " + std::to_string(model->value));
  }));
  tester.Pump();
  ASSERT_EQ(builds, 1);
  model->Set(1);
  model->Set(2);
  // Two notifications have run, but nothing is rebuilt until the frame they requested is pumped.
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(tester.host().frameRequested());
  tester.Pump();
  // A single rebuild covers both changes and shows the latest value.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(tester.FindText("value 2").size(), 1u);
  // The laid-out lines follow the new text, not the old one.
  EXPECT_EQ(tester.TextLines("value 2").at(0).at(0).text, "value 2");
}

TEST(ComponentTreeTest, ShutdownDisposesStatesAndStopsListening) {
  auto log = std::make_shared<Log>();
  auto model = std::make_shared<Model>();
  WidgetTester tester;
  tester.RunApp(Make<ListenableBuilder>(
      model, [log](BuildContext&) -> WidgetPtr { return Make<Probe>(log, "x"); }));
  tester.Pump();
  EXPECT_TRUE(model->HasListeners());
  // Shutdown disposes the state and removes the builder's listener from the model.
  tester.Shutdown();
  EXPECT_EQ(log->events, (std::vector<std::string>{"init x", "dispose x"}));
  EXPECT_FALSE(model->HasListeners());
}

// Registers a post-frame callback in InitState that records whether the
// state was still mounted when it ran.
class PostFrameProbe final : public StatefulWidget {
 public:
  explicit PostFrameProbe(std::shared_ptr<Log> log) : log(std::move(log)) {}
  std::shared_ptr<StateBase> CreateState() const override;
  std::shared_ptr<Log> log;
};

class PostFrameProbeState final : public State<PostFrameProbe> {
 public:
  void InitState() override {
    // The callback holds only a weak reference, so it does not keep the state alive and can tell
    // when it was disposed.
    std::weak_ptr<StateBase> weak = weak_from_this();
    auto log = widget().log;
    context().binding().AddPostFrameCallback([weak, log] {
      auto self = weak.lock();
      log->events.push_back(self && self->mounted() ? "after frame: mounted" : "after frame: gone");
    });
  }
  WidgetPtr Build(BuildContext& context) override {
    // frameCount() + 1 names the frame being built: during RunApp it reads 0, which gives "build
    // in frame 1".
    widget().log->events.push_back("build in frame " +
                                   std::to_string(context.binding().frameCount() + 1));
    return Make<SizedBox>(10, 10);
  }
};

std::shared_ptr<StateBase> PostFrameProbe::CreateState() const {
  return std::make_shared<PostFrameProbeState>();
}

TEST(ComponentTreeTest, PostFrameCallbackRunsOnceAfterTheFirstFrame) {
  auto log = std::make_shared<Log>();
  WidgetTester tester;
  tester.RunApp(Make<PostFrameProbe>(log));
  EXPECT_EQ(log->events, (std::vector<std::string>{"build in frame 1"}));
  // The callback runs after the first drawn frame, and the second frame does not run it again.
  tester.DrawFrame();
  tester.DrawFrame();
  EXPECT_EQ(log->events, (std::vector<std::string>{"build in frame 1", "after frame: mounted"}));
}

TEST(ComponentTreeTest, PostFrameCallbackSeesAStateRemovedBeforeTheFrame) {
  auto log = std::make_shared<Log>();
  WidgetTester tester;
  tester.RunApp(Make<PostFrameProbe>(log));
  // Replacing the root before any frame disposes the state. The callback still runs, but finds the
  // state gone.
  tester.binding().AttachRootWidget(Make<SizedBox>(1, 1));
  tester.DrawFrame();
  EXPECT_EQ(log->events.back(), "after frame: gone");
}

}  // namespace
}  // namespace toolkit
