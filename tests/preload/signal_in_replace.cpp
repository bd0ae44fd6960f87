// Loaded into a whole run (LD_PRELOAD) to send the run SIGTERM at one exact moment of putting
// a new file in place of an old one, where a signal from outside lands only by luck:
//   QUILLET_SIGNAL_IN=fsync     inside the first fsync() of a regular file: the new file is
//                               being flushed, the rename is still to come;
//   QUILLET_SIGNAL_IN=renameat  inside the first renameat(), just before the rename is made:
//                               the rename itself goes ahead, as it would on the host.
#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool signal_now(const char* call) {
  static bool sent = false;
  const char* when = std::getenv("QUILLET_SIGNAL_IN");
  if (sent || when == nullptr || std::strcmp(when, call) != 0) return false;
  sent = true;
  return true;
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && signal_now("fsync")) raise(SIGTERM);
  return real(fd);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto real =
      reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
  if (signal_now("renameat")) raise(SIGTERM);
  return real(from_dir, from, to_dir, to);
}
