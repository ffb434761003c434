// Root passes every permission bit. A test of what the bits refuse runs that
// step in a child that has given root up for the user nobody, on files in a
// folder nobody can reach wherever the checkout, the build and TMPDIR sit.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vellix::test_support {

// Whom a step runs as once root is given up. Looked up (and tried) in the
// test's own process, so that a forked child only has to make the calls.
class Unprivileged {
 public:
  Unprivileged() : uid_(::geteuid()), gid_(::getegid()) {
    if (uid_ != 0) return;  // nothing to give up: the bits stop this user already
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      why_not_ = "run as root, and there is no user nobody to give root up to";
      return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    // A container may refuse the change (no capability, or the id unmapped).
    const pid_t child = ::fork();
    if (child == 0) ::_exit(Become() ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      why_not_ = "run as root, and this system does not let root become nobody";
    }
  }

  // Why the step cannot run here, or empty when it can.
  const std::string& WhyNot() const { return why_not_; }

  // The user and group the step runs as.
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // In the child: drops every group and becomes nobody. True when the process
  // runs without root afterwards.
  bool Become() const {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0 &&
           ::geteuid() != 0;
  }

 private:
  uid_t uid_;
  gid_t gid_;
  std::string why_not_;
};

// Whether every folder from the root down to `dir` lets others pass.
inline bool OthersCanReach(const std::filesystem::path& dir) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    struct stat st;
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

// The temporary folder, unless a private one (TMPDIR of mode 0700, say)
// would keep nobody out: then /tmp.
inline std::filesystem::path ReachableTempBase() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (!error && base.is_absolute() && OthersCanReach(base)) return base;
  return "/tmp";
}

// A fresh folder of mode 0755 under ReachableTempBase(), for a fixture's
// files; empty when none can be made.
inline std::filesystem::path MakeReachableDir(const std::string& prefix) {
  std::string pattern = (ReachableTempBase() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) return {};
  return pattern;
}

}  // namespace vellix::test_support
