// Whole programs timed side by side: in each round every command runs once,
// the rounds in rotated order (round r starts with command r mod n), with
// standard input, output and error on /dev/null; the wall time of each run
// is from its spawn to its end, and its page faults are the kernel's count
// for it. Printed for each command: the median time in microseconds, the
// median over the rounds of its time over the first command's and over the
// second's, and the median page faults.
//
//   run_times ROUNDS COMMAND [:: COMMAND]...
//
// A command is a program and its arguments, after any NAME=VALUE words that
// are set in its environment (so "87=N lamspec" works, which a shell cannot
// say). Ten rounds before the counted ones warm the caches.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> env;
  std::vector<std::string> argv;
  std::vector<double> times;
  std::vector<double> faults;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool RunOnce(Command& c, posix_spawn_file_actions_t* files, bool keep) {
  std::vector<char*> argv;
  for (std::string& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& set : c.env) replaced |= std::strncmp(*e, set.c_str(), set.find('=') + 1) == 0;
    if (!replaced) env.push_back(*e);
  }
  for (std::string& set : c.env) env.push_back(set.data());
  env.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], files, nullptr, argv.data(), env.data()) != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto end = std::chrono::steady_clock::now();
  if (keep) {
    c.times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    c.faults.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_times ROUNDS COMMAND [:: COMMAND]...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands(1);
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "::") {
      commands.emplace_back();
      continue;
    }
    Command& c = commands.back();
    c.label += (c.label.empty() ? "" : " ") + word;
    if (c.argv.empty() && word.find('=') != std::string::npos && word[0] != '/' && word[0] != '.')
      c.env.push_back(word);
    else
      c.argv.push_back(word);
  }
  for (const Command& c : commands) {
    if (c.argv.empty() || rounds < 1) {
      std::fprintf(stderr, "run_times: an empty command\n");
      return 2;
    }
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const int n = static_cast<int>(commands.size());
  for (int round = -10; round < rounds; ++round) {
    for (int k = 0; k < n; ++k) {
      Command& c = commands[static_cast<std::size_t>(((round + 10) + k) % n)];
      if (!RunOnce(c, &files, round >= 0)) {
        std::fprintf(stderr, "run_times: %s did not run\n", c.label.c_str());
        return 1;
      }
    }
  }
  for (Command& c : commands) {
    std::vector<double> over_first, over_second;
    for (int r = 0; r < rounds; ++r) {
      over_first.push_back(c.times[static_cast<std::size_t>(r)] / commands[0].times[static_cast<std::size_t>(r)]);
      const Command& second = commands[n > 1 ? 1 : 0];
      over_second.push_back(c.times[static_cast<std::size_t>(r)] / second.times[static_cast<std::size_t>(r)]);
    }
    std::printf("%.1f\t%.3f\t%.3f\t%.0f\t%s\n", Median(c.times), Median(over_first), Median(over_second),
                Median(c.faults), c.label.c_str());
  }
  return 0;
}
