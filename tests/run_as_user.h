// Running a piece of a test where file permissions apply. The tests run as
// root in CI, and root may write anything: there the piece runs in a child
// process that has become the unprivileged user "nobody".
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace ormel::test {

inline constexpr uid_t kNobody = 65534;

// The user id the piece runs as.
inline uid_t PieceUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Runs `piece` in a child process, as "nobody" when running as root and
// `asNobody` is set, and returns what it returned, or the text of the
// exception it raised. Files the piece uses must be reachable by that user.
inline std::string RunInChild(const std::function<std::string()>& piece, bool asNobody = false) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string result;
    if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      result = "cannot become nobody";
    } else {
      try {
        result = piece();
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    const char* at = result.data();
    for (std::size_t left = result.size(); left > 0;) {
      const ssize_t n = ::write(pipeFds[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
  return result;
}

// RunInChild where file permissions apply.
inline std::string RunAsUser(const std::function<std::string()>& piece) {
  return RunInChild(piece, true);
}

}  // namespace ormel::test
