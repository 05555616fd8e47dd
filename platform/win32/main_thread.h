// The window thread's queue and clock, shared by the stand-ins.
//
// Posted window messages and the stand-ins' own work (toolkit tasks, browser
// completion handlers and events) travel through one FIFO, so they keep their
// order, and are run by whatever message loop is pumping: the program's own,
// or a nested one inside MessageBoxW or a dialog. Delayed work waits on the
// Machine clock, which tests replace with a manual one.
//
// Stand-ins, tests and tools only: product code never includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/win32/win32_types.h"

namespace platform {

using Microseconds = int64_t;

// --- Clock -----------------------------------------------------------------
Microseconds Now();
// Switches to a manual clock starting at `start`; time moves only through
// AdvanceClock (or, when the loop is idle, to the next due timer).
void UseManualClock(Microseconds start = 0);
void UseRealClock();
bool IsManualClock();
// Manual clock: moves time forward; timers that fall due are queued in order.
void AdvanceClock(Microseconds delta);

// --- Work for the window thread --------------------------------------------
// The message that carries a posted task through the queue. It is private to
// the stand-ins; DispatchMessageW runs the task.
inline constexpr UINT kPlatformTaskMessage = 0xC0DE;

// Runs `task` later, from the message loop, never inside the caller.
void PostTask(std::function<void()> task);

using TimerId = uint64_t;
// Runs `task` from the message loop once the clock has advanced by `delay`.
TimerId PostDelayedTask(Microseconds delay, std::function<void()> task);
// A timer that has not yet fallen due is dropped; otherwise nothing happens.
void CancelDelayedTask(TimerId id);

// Runs the task carried by a kPlatformTaskMessage message; false otherwise.
bool RunPostedTask(const MSG& msg);

// --- The queue, for the message loop ---------------------------------------
// Appends a posted window message (PostMessageW, PostQuitMessage).
void PostQueuedMessage(const MSG& msg);
// Puts a message at the head of the queue: TranslateMessage's characters,
// which must follow their key-down before any later input.
void PostQueuedMessageFirst(const MSG& msg);

using MessageFilter = std::function<bool(const MSG&)>;

// Queues the timers that are due, then returns the first queued message that
// `matches` accepts (tasks included), removing it when `remove` is set.
std::optional<MSG> TakeMessage(const MessageFilter& matches, bool remove);

// Removes every queued message that `matches` accepts (the messages of a
// window being destroyed); returns how many. Tasks are never dropped.
size_t DropQueuedMessages(const MessageFilter& matches);

// When nothing is ready, the loop asks for more work in this order: the idle
// handler (tests and the simulator drive the program from it; it returns
// false when it has nothing more to do), then the next timer (a manual clock
// jumps to it, the real clock sleeps until it, or until a signal arrives).
// Returns false when nothing can ever arrive.
bool WaitForWork();

using IdleHandler = std::function<bool()>;
void SetIdleHandler(IdleHandler handler);

// A desktop's own event source (a display backend's event loop). Under the
// real clock, once the idle handler has nothing to do, WaitForWork hands the
// wait to it: it blocks until one of its events arrives or `timeout` (the
// time until the next timer; -1 when no timer is pending) has passed, runs
// what arrived (which only posts messages and tasks) and returns. Empty
// removes it; ResetMainThread keeps it.
using ExternalWait = std::function<void(Microseconds timeout)>;
void SetExternalWait(ExternalWait wait);

// Number of messages and tasks waiting, and timers pending (for tests).
size_t QueuedCount();
size_t PendingTimerCount();

// Drops everything queued and every timer, and goes back to the real clock.
void ResetMainThread();

}  // namespace platform
