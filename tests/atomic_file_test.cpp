#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace ormel {
namespace {

using test::TempFolder;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process's umask for one test and puts the old one back.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
  ~UmaskScope() { ::umask(m_old); }

 private:
  mode_t m_old;
};

const std::vector<std::uint8_t> kBytes{1, 2, 3};

TEST(WriteFileReplacing, NewFileTakesTheUmaskAndAReplacedFileKeepsItsMode) {
  const UmaskScope scope(027);
  TempFolder dir;
  WriteFileReplacing(dir / "new", kBytes, CreateFailure::kInOutError);
  EXPECT_EQ(ModeOf(dir / "new"), 0640u);

  ::chmod((dir / "new").c_str(), 0604);
  WriteFileReplacing(dir / "new", kBytes, CreateFailure::kInOutError);
  EXPECT_EQ(ModeOf(dir / "new"), 0604u);
}

// The batch converter writes new files from several threads at once: none of
// them may find the umask changed under it, nor leave it changed.
TEST(WriteFileReplacing, ThreadsWritingNewFilesAllGetTheUmask) {
  const UmaskScope scope(022);
  TempFolder dir;
  std::atomic<int> wrongModes{0};
  auto writeNewFiles = [&](const std::string& name) {
    const std::string path = dir / name;
    for (int i = 0; i < 5000; ++i) {
      ::unlink(path.c_str());
      WriteFileReplacing(path, kBytes, CreateFailure::kInOutError);
      if (ModeOf(path) != 0644) ++wrongModes;
    }
  };
  std::thread first(writeNewFiles, "a");
  std::thread second(writeNewFiles, "b");
  first.join();
  second.join();
  EXPECT_EQ(wrongModes, 0);
  EXPECT_EQ(::umask(022), 022u);
}

}  // namespace
}  // namespace ormel
