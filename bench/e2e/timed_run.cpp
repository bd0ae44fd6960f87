// Runs one command the way the end-to-end benchmark needs it and prints its wall time and peak
// resident memory: "<seconds> <max RSS in KiB> <exit code>".
//
//   timed_run DIR INPUT COMMAND ARGS...
//
// The child runs in DIR with standard input from INPUT ("-" for /dev/null) and standard output
// and error to /dev/null, so neither a terminal nor a pipe reader slows it down.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: timed_run DIR INPUT COMMAND ARGS...\n");
    return 2;
  }
  const char* input = argv[2][0] == '-' && argv[2][1] == '\0' ? "/dev/null" : argv[2];
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(argv[1]) != 0) _exit(126);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double secs = static_cast<double>(end.tv_sec - start.tv_sec) +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", secs, ru.ru_maxrss, code);
  return 0;
}
