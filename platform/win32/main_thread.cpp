/*
 * Keeps one process-wide record of the window thread's work: a FIFO of MSG records, a table of
 * posted closures keyed by id, timers ordered by due time then id, and a clock that is either real
 * or manual. PostTask stores the closure and queues a kPlatformTaskMessage whose lParam carries
 * its id, and RunPostedTask later looks that id up and runs it. Timers enter the queue, as
 * ordinary posted tasks, only when QueueDueTimers runs; TakeMessage, AdvanceClock and WaitForWork
 * each call it, so a due timer lands behind messages already queued. WaitForWork tries the idle
 * handler first, then the external wait, then jumps or sleeps to the earliest timer.
 */
#include "platform/win32/main_thread.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

struct Timer {
  Microseconds due;
  std::function<void()> task;
};

// The closure table and the timer map are tied by id: timerDue holds each pending timer's due time
// so a cancel can rebuild its map key without a search.
struct MainThread {
  bool manualClock = false;
  Microseconds manualNow = 0;
  std::deque<MSG> queue;
  std::unordered_map<uint64_t, std::function<void()>> tasks;
  uint64_t nextTaskId = 1;
  // Ordered by due time, then by the order they were posted.
  std::map<std::pair<Microseconds, TimerId>, std::function<void()>> timers;
  std::unordered_map<TimerId, Microseconds> timerDue;
  TimerId nextTimerId = 1;
  IdleHandler idle;
  ExternalWait externalWait;
};

MainThread& Thread() {
  // Allocated once and never freed, so calls made while statics are being destroyed still find it.
  static MainThread* thread = new MainThread();
  return *thread;
}

Microseconds RealNow() {
  using namespace std::chrono;
  // Monotonic microseconds from the steady clock's own epoch, unrelated to wall time.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void QueueDueTimers() {
  MainThread& t = Thread();
  Microseconds now = Now();
  // Timers leave from the front of the map, so two due at the same microsecond are posted in id
  // order.
  while (!t.timers.empty() && t.timers.begin()->first.first <= now) {
    auto node = t.timers.extract(t.timers.begin());
    // Once fired, a timer's id leaves timerDue, so a later CancelDelayedTask on it does nothing.
    t.timerDue.erase(node.key().second);
    PostTask(std::move(node.mapped()));
  }
}

}  // namespace

Microseconds Now() {
  MainThread& t = Thread();
  return t.manualClock ? t.manualNow : RealNow();
}

void UseManualClock(Microseconds start) {
  Thread().manualClock = true;
  Thread().manualNow = start;
}

void UseRealClock() {
  Thread().manualClock = false;
}

bool IsManualClock() {
  return Thread().manualClock;
}

void AdvanceClock(Microseconds delta) {
  MainThread& t = Thread();
  // Negative deltas and calls under the real clock are ignored. With manualNow 1000 and a timer
  // due at 1500, AdvanceClock(500) makes 1500 <= 1500, so the timer is queued.
  if (!t.manualClock || delta < 0) return;
  t.manualNow += delta;
  QueueDueTimers();
}

void PostTask(std::function<void()> task) {
  MainThread& t = Thread();
  // Ids start at 1 and only grow; ResetMainThread does not rewind them.
  uint64_t id = t.nextTaskId++;
  t.tasks.emplace(id, std::move(task));
  MSG msg{};
  msg.message = kPlatformTaskMessage;
  msg.lParam = static_cast<LPARAM>(id);
  t.queue.push_back(msg);
}

TimerId PostDelayedTask(Microseconds delay, std::function<void()> task) {
  MainThread& t = Thread();
  TimerId id = t.nextTimerId++;
  // A negative delay counts as zero, but even then the task waits for the next QueueDueTimers
  // rather than being queued here.
  Microseconds due = Now() + (delay < 0 ? 0 : delay);
  t.timers.emplace(std::make_pair(due, id), std::move(task));
  t.timerDue.emplace(id, due);
  return id;
}

void CancelDelayedTask(TimerId id) {
  MainThread& t = Thread();
  auto it = t.timerDue.find(id);
  if (it == t.timerDue.end()) return;
  t.timers.erase(std::make_pair(it->second, id));
  t.timerDue.erase(it);
}

bool RunPostedTask(const MSG& msg) {
  // Only a window-less message with this number is a task; the same number sent to a window goes
  // to that window.
  if (msg.message != kPlatformTaskMessage || msg.hwnd != nullptr) return false;
  MainThread& t = Thread();
  auto it = t.tasks.find(static_cast<uint64_t>(msg.lParam));
  // An unknown id is still reported as handled, so DispatchMessageW does not pass it on.
  if (it == t.tasks.end()) return true;
  // The closure leaves the table before it runs, so the task may post or run other tasks freely.
  std::function<void()> task = std::move(it->second);
  t.tasks.erase(it);
  if (task) task();
  return true;
}

void PostQueuedMessage(const MSG& msg) {
  Thread().queue.push_back(msg);
}

void PostQueuedMessageFirst(const MSG& msg) {
  Thread().queue.push_front(msg);
}

std::optional<MSG> TakeMessage(const MessageFilter& matches, bool remove) {
  QueueDueTimers();
  MainThread& t = Thread();
  for (auto it = t.queue.begin(); it != t.queue.end(); ++it) {
    // An empty filter accepts every message; with remove unset the match stays queued.
    if (matches && !matches(*it)) continue;
    MSG msg = *it;
    if (remove) t.queue.erase(it);
    return msg;
  }
  return std::nullopt;
}

bool WaitForWork() {
  MainThread& t = Thread();
  if (t.idle) {
    // Keep the handler alive while it runs: it may replace itself.
    IdleHandler idle = t.idle;
    // A true result means work may have arrived and the caller looks again.
    if (idle()) return true;
  }
  if (t.externalWait && !t.manualClock) {
    Microseconds timeout = -1;
    if (!t.timers.empty())
      timeout = std::max<Microseconds>(0, t.timers.begin()->first.first - RealNow());
    ExternalWait wait = t.externalWait;
    wait(timeout);
    QueueDueTimers();
    return true;
  }
  if (t.timers.empty()) return false;
  Microseconds due = t.timers.begin()->first.first;
  if (t.manualClock) {
    // The manual clock jumps to the earliest due time, never backwards.
    if (due > t.manualNow) t.manualNow = due;
  } else {
    Microseconds wait = due - RealNow();
    if (wait > 0) {
      // One nanosleep, not a loop: a signal (Ctrl+C) cuts it short so the
      // loop can react; the caller simply asks again.
      timespec span{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
      nanosleep(&span, nullptr);
    }
  }
  QueueDueTimers();
  return true;
}

size_t DropQueuedMessages(const MessageFilter& matches) {
  MainThread& t = Thread();
  size_t before = t.queue.size();
  std::erase_if(t.queue, [&](const MSG& m) {
    bool task = m.message == kPlatformTaskMessage && m.hwnd == nullptr;
    return !task && matches && matches(m);
  });
  return before - t.queue.size();
}

void SetIdleHandler(IdleHandler handler) {
  Thread().idle = std::move(handler);
}

void SetExternalWait(ExternalWait wait) {
  Thread().externalWait = std::move(wait);
}

size_t QueuedCount() {
  return Thread().queue.size();
}

size_t PendingTimerCount() {
  return Thread().timers.size();
}

// The external wait and both id counters survive a reset.
void ResetMainThread() {
  MainThread& t = Thread();
  t.queue.clear();
  t.tasks.clear();
  t.timers.clear();
  t.timerDue.clear();
  t.idle = nullptr;
  t.manualClock = false;
  t.manualNow = 0;
}

}  // namespace platform
