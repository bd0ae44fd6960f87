// DOS error codes: the platform layer reports every failure as one of these values and never
// throws; the layers above decide what the operator sees.
#pragma once

namespace quillet::platform {

enum DosError : int {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,  // no handle left
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidAccess = 12,
  kNoMoreFiles = 18,
  kWriteProtect = 19,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kDiskFull = 39,
  kFileExists = 80,
  // Not a DOS code: a host call gave up waiting because a termination signal is pending
  // (signals.h); the caller quits as the signal asks instead of reporting a failure.
  kSignalPending = 0x7F00,
};

// The DOS code that best names a host errno value.
int dos_error_from_errno(int err);

}  // namespace quillet::platform
