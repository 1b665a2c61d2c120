// The conformance suites and sample levels of the folder beside the checkout
// (../shared, ORMEL_SHARED_DIR), which the pinned byte-for-byte checks read.
// On a developer's machine a test that needs them skips when they are
// absent; in CI (the CI variable set, as CI services set it) it fails, so
// that a pinned check never goes unseen.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace ormel::test {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string_view value(ci);
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace ormel::test

// In a GoogleTest body: stops the test (skipped, or failed in CI) when `path`
// is absent.
#define ORMEL_GTEST_NEEDS_SHARED(path)                                            \
  if (!std::filesystem::exists(path)) {                                           \
    if (::ormel::test::InCi()) FAIL() << (path) << " is absent (shared samples)"; \
    GTEST_SKIP() << (path) << " is absent (shared samples): skipped";             \
  }

// The same in a Qt Test function.
#define ORMEL_QTEST_NEEDS_SHARED(path)                                                         \
  if (!std::filesystem::exists(path)) {                                                        \
    if (::ormel::test::InCi()) QFAIL(qPrintable(QString::fromStdString(path) + " is absent")); \
    QSKIP("the shared samples are absent");                                                    \
  }
