/* Start-up timestamps on standard error, for finding where a start's time
 * goes. Off unless CORVENTA_TRACE_START is set; then each call prints
 *
 *   start: 123.4 ms <what>
 *
 * counted from the process's start. With CORVENTA_TRACE_START=1 that start is
 * the kernel's (to within one clock tick, 10 ms here); a launcher that knows
 * better sets it to its own CLOCK_MONOTONIC reading, in nanoseconds, taken as
 * it started the process, and the times are then exact.
 *
 * C and C++ (the floor programs in bench/ print the same lines). Each
 * translation unit keeps its own reference, all of them the same instant. */
#ifndef CORVENTA_PLATFORM_LINUX_START_TRACE_H_
#define CORVENTA_PLATFORM_LINUX_START_TRACE_H_

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Milliseconds of CLOCK_MONOTONIC at the process's start; negative when the
 * trace is off. Read once per translation unit. */
static inline double CorventaTraceReference(void) {
  static int looked = 0;
  static double reference = -1;
  if (looked) return reference;
  looked = 1;
  const char* value = getenv("CORVENTA_TRACE_START");
  if (!value || !*value) return reference;
  char* end = NULL;
  unsigned long long launched = strtoull(value, &end, 10);
  if (end && *end == '\0' && launched > 1) {
    reference = (double)launched / 1e6;
    return reference;
  }
  /* The kernel's start time of this process, in clock ticks since boot
   * (field 22 of /proc/self/stat), against the boot clock now. */
  FILE* stat = fopen("/proc/self/stat", "r");
  char line[1024] = {0};
  size_t length = stat ? fread(line, 1, sizeof(line) - 1, stat) : 0;
  if (stat) fclose(stat);
  line[length] = '\0';
  const char* rest = strrchr(line, ')');
  unsigned long long ticks = 0;
  if (rest) {
    /* After the name: state is field 3, starttime field 22. */
    int field = 2;
    for (const char* p = rest + 1; *p && field < 22; ++p) {
      if (*p == ' ') {
        ++field;
        if (field == 22) ticks = strtoull(p + 1, NULL, 10);
      }
    }
  }
  struct timespec boot, now;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double bootMs = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
  const double nowMs = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  const double startedMs = (double)ticks * 1e3 / (double)sysconf(_SC_CLK_TCK);
  reference = nowMs - (bootMs - startedMs);
  return reference;
}

static inline void CorventaTraceStart(const char* what) {
  const double reference = CorventaTraceReference();
  if (reference < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = now.tv_sec * 1e3 + now.tv_nsec / 1e6 - reference;
  fprintf(stderr, "start: %.1f ms %s\n", ms, what);
  fflush(stderr);
}

#endif /* CORVENTA_PLATFORM_LINUX_START_TRACE_H_ */
