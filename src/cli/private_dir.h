// The private work directory of one conversion run without a screen: the work tables live
// there, never in the current directory or a file area, so a user's own FILES.DBF is never
// touched. Created mode 0700 under a parent chosen by the caller, and removed with everything
// in it when the object ends (every end of a run goes through it: completion, an error
// answered N, a termination signal turned into a quit).
#pragma once

#include <memory>
#include <string>

namespace quillet::cli {

// --work-dir when given, else $TMPDIR when set and not empty, else /tmp.
std::string private_dir_parent(const std::string& work_dir_option);

// Removes the private directories a killed run left under `parent`: those named exactly as
// create() names them, belonging to this user, not a link, and whose lock can be taken (a run
// holds the lock of its own directory until it ends). Each removal is one line for `say`:
// "quillet: removed /tmp/quillet-Ab12Cd, left behind by an earlier run".
void remove_leftover_private_dirs(const std::string& parent);

class PrivateDir {
 public:
  // A fresh directory "quillet-XXXXXX" under `parent`, locked while the object lives; nullptr
  // and the reason in *error
  // ("--work-dir /x: No such file or directory") when it cannot be made.
  static std::unique_ptr<PrivateDir> create(const std::string& parent, std::string* error);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::string& path() const { return path_; }
  // An open handle of the directory, for the *at() calls of the session.
  int fd() const { return fd_; }

 private:
  PrivateDir(std::string path, int parent_fd, std::string name, int fd);
  std::string path_;
  int parent_fd_;
  std::string name_;
  int fd_;
};

}  // namespace quillet::cli
