#include "platform/listing_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/destination.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/write_all.h"

namespace quillet::platform {
namespace {

int errno_or_eio() {
  return errno ? errno : EIO;
}

// Copies `from` into the new file `to` (made exclusively, never through a link) with the mode
// and, for root, the owner of `old`, flushed to the disk. 0 or the host's errno.
int copy_file(FileSystem& files, const std::string& from, const std::string& to,
              const struct stat& old) {
  Handle in = -1, out = -1;
  if (files.open_path(from, O_RDONLY, &in) != kOk) return errno_or_eio();
  if (files.open_path(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, &out) != kOk) {
    const int err = errno_or_eio();
    files.close(in);
    return err;
  }
  int err = 0;
  char block[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (files.read(in, block, sizeof block, &got) != kOk) {
      err = errno_or_eio();
      break;
    }
    if (got == 0) break;
    for (std::size_t done = 0; done < got;) {
      std::size_t wrote = 0;
      if (files.write(out, block + done, got - done, &wrote) != kOk) {
        err = errno_or_eio();
        break;
      }
      if (wrote == 0) {  // nothing written and no error: a full disk
        err = ENOSPC;
        break;
      }
      done += wrote;
    }
    if (err) break;
  }
  if (!err && files.set_mode(to, old.st_mode & 07777) != kOk) err = errno_or_eio();
  if (!err && ::geteuid() == 0 && files.set_owner(to, old.st_uid, old.st_gid) != kOk) {
    err = errno_or_eio();
  }
  if (!err && files.sync(out) != kOk) err = errno_or_eio();
  files.close(in);
  if (files.close(out) != kOk && !err) err = errno_or_eio();
  return err;
}

}  // namespace

std::string temporary_name(const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  return dir + "/.quillet-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".lst";
}

std::string keep_backup(FileSystem& files, const std::string& target, const struct stat& old,
                        std::string_view what) {
  const std::string backup = target + "~";
  const std::string temp = temporary_name(host_dirname(target));
  const auto failed = [&](int err) {
    files.remove_path(temp);
    return "cannot keep the previous " + std::string(what) + " as " + backup + ": " +
           std::strerror(err);
  };
  if (files.link_path(target, temp) != kOk) {
    // A file system without hard links (or one that refuses this one) gets a copy instead.
    if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      return failed(errno_or_eio());
    if (const int err = copy_file(files, target, temp, old); err != 0) return failed(err);
  }
  if (files.rename_path(temp, backup) != kOk) return failed(errno_or_eio());
  return {};
}

int ListingReplacement::open(const std::string& path, Handle* out, std::string_view known_as) {
  discard();
  handle_ = -1;
  in_place_ = path.empty();
  refused_link_.clear();
  read_only_mode_.clear();
  if (path.empty()) {
    if (closed_at_start(STDOUT_FILENO)) {  // /dev/null stands in for it
      errno = EBADF;
      return kInvalidHandle;
    }
    if (const int rc = files_.duplicate(STDOUT_FILENO, out); rc != kOk) return rc;
    handle_ = *out;
    return kOk;
  }
  // A link on any part of the path is followed to the file it names, which the listing replaces
  // (the link stays); it is accepted only from the user running quillet or the owner of the
  // directory holding it.
  Destination d;
  if (const int rc = files_.find_destination(path, &d); rc != kOk) {
    refused_link_ = d.refused_link;
    return rc;
  }
  target_ = d.path;
  const struct stat& st = d.st;
  if (d.exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Opened without waiting, so a FIFO nobody reads is refused at once; the writes wait for
    // room as the host table's writes do.
    in_place_ = true;
    if (const int rc = files_.open_path(target_, O_WRONLY | O_NONBLOCK | O_NOCTTY, out);
        rc != kOk) {
      return errno == ENXIO ? kAccessDenied : rc;
    }
    handle_ = *out;
    return kOk;
  }
  if (d.exists && !S_ISREG(st.st_mode)) {  // a directory, a socket, a block device
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return kAccessDenied;
  }
  if (d.exists && is_read_only(st)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    read_only_mode_ = mode;
    errno = EACCES;
    return kAccessDenied;
  }
  // An existing listing the user may not write is refused.
  if (d.exists) {
    if (const int rc = files_.check_access(target_, W_OK); rc != kOk) return rc;
  }
  // The temporary file is the user's alone while an old listing's mode waits for the commit;
  // a new listing takes 0666 less the umask.
  const unsigned mode = d.exists ? 0600 : 0666;
  const std::string stands_for = known_as.empty() ? path : std::string(known_as);
  std::string temp;
  int rc = kOk;
  // A name still taken (a leftover of an earlier process of the same number) makes another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(host_dirname(target_));
    rc = files_.create_new(temp, mode, stands_for, out);
    if (rc == kOk || errno != EEXIST) break;
  }
  if (rc != kOk) return rc;
  temp_ = temp;
  handle_ = *out;
  // Locked while this run owns it: a later run removes only a temporary listing whose lock it
  // can take, one that a killed run left.
  if (const int lock_rc = files_.lock(handle_); lock_rc != kOk) {
    const int err = errno;
    discard();
    files_.close(handle_);
    handle_ = -1;
    errno = err;
    return lock_rc;
  }
  return kOk;
}

ListingReplacement::Outcome ListingReplacement::commit(bool backup, int write_error) {
  if (temp_.empty()) return {};  // in place: already written
  int err = write_error;
  if (!err && handle_ >= 0 && files_.sync(handle_) != kOk) err = errno_or_eio();
  struct stat old {};
  bool had_old = false;
  if (!err) {
    if (files_.status_of(target_, true, &old) == kOk) {
      had_old = true;
      // The listing keeps its permission bits, and its owner when root may give it back.
      if (files_.set_mode(temp_, old.st_mode & 07777) != kOk) err = errno_or_eio();
      if (!err && ::geteuid() == 0 && files_.set_owner(temp_, old.st_uid, old.st_gid) != kOk) {
        err = errno_or_eio();
      }
    } else if (errno != ENOENT) {
      err = errno_or_eio();
    }
  }
  // A listing that could not be written whole is a failed write; one that cannot take the
  // place of its target (a name too long, a directory gone) could not be put there.
  if (err) {
    discard();
    return {Failed::kWrite, err, ""};
  }
  if (backup && had_old && S_ISREG(old.st_mode)) {
    if (std::string failed = keep_backup(files_, target_, old, what_); !failed.empty()) {
      discard();
      return {Failed::kBackup, 0, std::move(failed)};
    }
  }
  if (files_.rename_path(temp_, target_) != kOk) {
    err = errno_or_eio();
    discard();
    return {Failed::kPlace, err, ""};
  }
  temp_.clear();
  // The rename reaches the disk only with its directory. The listing is in place either way.
  Handle dir = -1;
  if (files_.open_path(host_dirname(target_), O_RDONLY | O_DIRECTORY, &dir) == kOk) {
    files_.sync(dir);
    files_.close(dir);
  }
  return {};
}

int DosListing::create_listing(std::string_view dos_name, Handle* out) {
  std::string path;
  if (const int rc = files_.host_path(dos_name, true, &path); rc != kOk) return failed(rc);
  if (path.empty()) {  // never standard output
    errno = ENOENT;
    return failed(kFileNotFound);
  }
  if (const int rc = replacement_.open(path, out, dos_name); rc != kOk) return failed(rc);
  last_errno_ = 0;
  return kOk;
}

int DosListing::commit_listing(Handle h) {
  if (h != replacement_.handle()) return kOk;
  const ListingReplacement::Outcome done = replacement_.commit(false);
  if (done.failed == ListingReplacement::Failed::kNothing) return kOk;
  errno = done.err != 0 ? done.err : EIO;
  return failed(dos_error_from_errno(errno));
}

int DosListing::discard_listing(Handle h) {
  if (h == replacement_.handle()) {
    replacement_.discard();
    replacement_.closed();
  }
  return files_.close(h);
}

void ListingReplacement::discard() {
  if (temp_.empty()) return;
  const int saved = errno;
  files_.remove_path(temp_);
  temp_.clear();
  errno = saved;
}

}  // namespace quillet::platform
