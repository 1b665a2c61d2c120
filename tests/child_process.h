// Running a piece of a test in a child process, where file permissions
// apply. The tests run as root in CI, and root may read and write anything:
// there the child first becomes the unprivileged user "nobody". Free of any
// test framework, so that GoogleTest and QtTest programs both use it.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace ormel::test {

inline constexpr uid_t kNobody = 65534;

// What a child that was to become "nobody" says when it could not.
inline constexpr char kCannotBecomeNobody[] = "cannot become nobody";

// The user id a piece run `asNobody` runs as.
inline uid_t PieceUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

struct ChildOutcome {
  std::string said;    // what the piece returned, or the text of its exception
  bool ended = false;  // the child ran to its end and exited normally
};

// Runs `piece` in a child process, as "nobody" (without root's groups) when
// running as root and `asNobody` is set. Files the piece uses must be
// reachable by that user.
inline ChildOutcome RunInChildProcess(const std::function<std::string()>& piece,
                                      bool asNobody = false) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {"pipe failed", false};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {"fork failed", false};
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string said;
    if (asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      said = kCannotBecomeNobody;
    } else {
      try {
        said = piece();
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    const char* at = said.data();
    for (std::size_t left = said.size(); left > 0;) {
      const ssize_t n = ::write(pipeFds[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    // Leaves at once: the parent's exit handlers and buffers are not the child's.
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ChildOutcome outcome;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    outcome.said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  outcome.ended =
      ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace ormel::test
