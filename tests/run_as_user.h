// The GoogleTest face of child_process.h: a child that does not run to its
// end fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "child_process.h"

namespace ormel::test {

// Runs `piece` in a child process, as "nobody" when running as root and
// `asNobody` is set, and returns what it returned, or the text of the
// exception it raised.
inline std::string RunInChild(const std::function<std::string()>& piece, bool asNobody = false) {
  ChildOutcome outcome = RunInChildProcess(piece, asNobody);
  EXPECT_TRUE(outcome.ended) << "the child process failed";
  return std::move(outcome.said);
}

// RunInChild where file permissions apply.
inline std::string RunAsUser(const std::function<std::string()>& piece) {
  return RunInChild(piece, true);
}

}  // namespace ormel::test
