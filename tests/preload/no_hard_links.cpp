// Loaded into a whole run (LD_PRELOAD) to stand for a file system that makes no hard links, as
// FAT and many network shares do: link() and linkat() fail with EPERM, as Linux answers there.
#include <cerrno>

extern "C" int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}
