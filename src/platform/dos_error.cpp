/*
 * Folds host errno values into the far smaller set of DOS codes, so several host causes share one
 * answer: ENOTDIR and ELOOP both come back as 3, and an errno the switch does not list becomes 31,
 * not success.
 */
#include "platform/dos_error.h"

#include <cerrno>

namespace quillet::platform {

int dos_error_from_errno(int err) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EWOULDBLOCK:  // a lock held by another run: DOS refuses the open as access denied
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kInsufficientMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EEXIST:
      return kFileExists;
    default:
      return kGeneralFailure;
  }
}

}  // namespace quillet::platform
