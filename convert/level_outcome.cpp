/*
 * Small report helpers: a failed report, the text of the exception being handled, and a written
 * path with links resolved.
 */
#include "convert/level_outcome.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "core/errors.h"

namespace ormel {

LevelReport Failed(std::string message) {
  LevelReport report;
  report.outcome = LevelOutcome::kFailed;
  report.message = std::move(message);
  return report;
}

std::string CurrentErrorText() {
  try {
    // Rethrowing the current exception requires a caller inside a catch handler; bad_alloc is
    // caught before std::exception because it derives from it.
    throw;
  } catch (const std::bad_alloc&) {
    return "There is not enough memory to convert this level";
  } catch (const std::exception& e) {
    return ErrorLine(e);
  } catch (...) {
    return "Unknown error";
  }
}

std::string RealPathOf(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
  // On any resolve error the path is returned as given.
  return ec ? file : real.string();
}

}  // namespace ormel
