// How long quillet takes to end after SIGTERM while a host call waits: a list from a FIFO
// whose writer stays open, a listing into a FIFO whose reader never reads, a key wait, and the
// screen drawn on a terminal that nobody reads (its output already full).
// Every such wait goes through poll() in slices of at most 100 ms, so the time from the
// signal to the exit stays well under that bound plus the quit's own work.
//
//   signal_latency QUILLET [RUNS]
//
// Prints one line per case: "<case> runs <n> min <ms> median <ms> max <ms> exit <code>".
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::exit(2);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

enum class Case { kListFifo, kListingFifo, kKeyWait, kScreenNobodyReads };

// One run: start quillet, let it settle into its wait, send SIGTERM, time the exit.
double one_run(const char* quillet, Case c, int* exit_code) {
  char templ[] = "/tmp/quillet-latency-XXXXXX";
  if (mkdtemp(templ) == nullptr) std::exit(2);
  const std::string dir = templ;
  std::string list_path = dir + "/files.bbs";
  int held = -1;
  if (c == Case::kListFifo) {
    mkfifo(list_path.c_str(), 0600);
    held = open(list_path.c_str(), O_RDWR | O_NONBLOCK);  // a writer that stays
  } else {
    std::string list;
    for (int i = 0; i < 3000; ++i) list += padded("F" + std::to_string(i) + ".ZIP", 13) + "x\r\n";
    write_file(list_path, list);
  }
  if (c == Case::kListingFifo) {
    const std::string listing = dir + "/FILES.LST";
    mkfifo(listing.c_str(), 0600);
    held = open(listing.c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
  }
  // A terminal whose output nobody reads, filled up so the first screen finds no room.
  int terminal = -1;
  std::string terminal_name;
  if (c == Case::kScreenNobodyReads) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) std::exit(2);
    terminal_name = ptsname(terminal);
    held = open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (held < 0 || ioctl(held, TIOCSWINSZ, &size) != 0) std::exit(2);
    const std::string filler(4096, 'x');
    while (write(held, filler.data(), filler.size()) > 0) {
    }
  }
  const std::string keys_path = dir + "/keys";
  mkfifo(keys_path.c_str(), 0600);
  const int keys = open(keys_path.c_str(), O_RDWR | O_NONBLOCK);
  if (c != Case::kKeyWait && c != Case::kScreenNobodyReads) {
    const std::string typed = std::string("\x19") + list_path + "\r\x19" + dir + "/\r";
    if (write(keys, typed.data(), typed.size()) < 0) std::exit(2);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(keys_path.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    const int out = terminal_name.empty() ? null : open(terminal_name.c_str(), O_WRONLY | O_NOCTTY);
    if (in < 0 || null < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    execl(quillet, quillet, static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(400'000);  // long enough to be waiting in the host call
  const double sent = now_ms();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ended = now_ms();
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (held >= 0) close(held);
  if (terminal >= 0) close(terminal);
  close(keys);
  const std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::exit(2);
  return ended - sent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: signal_latency QUILLET [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const struct {
    Case c;
    const char* name;
  } cases[] = {{Case::kListFifo, "list-fifo"},
               {Case::kListingFifo, "listing-fifo"},
               {Case::kKeyWait, "key-wait"},
               {Case::kScreenNobodyReads, "screen-stuck"}};
  for (const auto& k : cases) {
    std::vector<double> ms;
    int code = 0;
    for (int i = 0; i < runs; ++i) ms.push_back(one_run(argv[1], k.c, &code));
    std::sort(ms.begin(), ms.end());
    std::printf("%-13s runs %d min %.1f median %.1f max %.1f exit %d\n", k.name, runs, ms.front(),
                ms[ms.size() / 2], ms.back(), code);
  }
  return 0;
}
