// The stand-in's process entry, run as a real process: the command line and
// the desktop defaults reach the program's entry point, and its exit code
// becomes the process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct ProbeRun {
  std::string output;
  int exitCode = -1;
};

ProbeRun RunProbe(std::vector<std::string> args, std::vector<std::string> env) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No terminal anywhere: the probe has no parent console.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, ENTRY_PROBE_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  ProbeRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) run.output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

TEST(ProcessEntry, HandsTheWindowsCommandLineAndTheDesktopToTheEntryPoint) {
  // "two words" must come back as one argument; ED A0 80 is a lone
  // surrogate (U+D800) in its three-byte form.
  ProbeRun run =
      RunProbe({"/opt/Corventa App/corventa", "one", "two words", "\xED\xA0\x80", "\xC3\xA9"},
               {"LANG=fr_CA.UTF-8", "HOME=/home/someone", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.exitCode, 7);
  const std::string expected =
      "instance=1 previous=0 show=10\n"
      // one "two words" <D800> é
      "cmdline=006f 006e 0065 0020 0022 0074 0077 006f 0020 0077 006f 0072 0064 0073 0022 0020 "
      "d800 0020 00e9\n"
      "arg=006f 006e 0065\n"
      "arg=0074 0077 006f 0020 0077 006f 0072 0064 0073\n"
      "arg=d800\n"
      "arg=00e9\n"
      "language=0c0c\n"
      "attach=0\n"
      // /home/someone/.local/share
      "appdata=002f 0068 006f 006d 0065 002f 0073 006f 006d 0065 006f 006e 0065 002f 002e 006c "
      "006f 0063 0061 006c 002f 0073 0068 0061 0072 0065\n";
  EXPECT_EQ(run.output, expected);
}

TEST(ProcessEntry, NoArgumentsAndAnUndeterminedLanguage) {
  ProbeRun run = RunProbe({"corventa"}, {"LANG=C", "XDG_DATA_HOME=/srv/d"});
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_NE(run.output.find("cmdline=\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("arg="), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("language=0409\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("appdata=002f 0073 0072 0076 002f 0064\n"), std::string::npos)
      << run.output;
}

}  // namespace
