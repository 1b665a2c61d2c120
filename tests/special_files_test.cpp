// Inputs that are not regular files: a FIFO, a socket, a device. Opening
// them must neither block nor read them; each reader refuses them with its
// own error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/level.h"
#include "io/layer_files.h"
#include "io/level_reader.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::TempFolder;

// A FIFO nobody writes to would block a plain open() for good; the alarm
// turns such a hang into a failure.
class SpecialFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(30); }
  void TearDown() override {
    ::alarm(0);
    for (int fd : m_sockets) ::close(fd);
  }

  // A FIFO, a listening socket and a device, each under a name that a reader
  // would take by its extension.
  std::vector<std::string> SpecialFiles(const std::string& extension) {
    const std::string fifo = m_dir / ("fifo." + extension);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = m_dir / ("socket." + extension);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    m_sockets.push_back(::socket(AF_UNIX, SOCK_STREAM, 0));
    EXPECT_EQ(::bind(m_sockets.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string device = m_dir / ("zero." + extension);
    EXPECT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    return {fifo, socketPath, device};
  }

  TempFolder m_dir;
  std::vector<int> m_sockets;
};

TEST_F(SpecialFilesTest, LevelAndPaletteAreRefusedWithoutBlocking) {
  for (const std::string& path : SpecialFiles("lev")) {
    LevelMap level{};
    Palette palette{};
    const std::string refused =
        "File access denied. " + path + " is not a regular file but a FIFO, a socket or a device.";
    EXPECT_EQ(test::ErrorLineOf([&] {
                AuthoredColors colors;
                ReadLevelFile(path, level, palette, colors, OtherKinds::kRefuse);
              }),
              refused);
    EXPECT_EQ(test::ErrorLineOf([&] { ReadPaletteFile(path, palette); }), refused);
  }
}

TEST_F(SpecialFilesTest, PicturesAreRefusedWithoutBlocking) {
  for (const char* extension : {"png", "bmp", "ico", "emf"}) {
    for (const std::string& path : SpecialFiles(extension)) {
      LayerHolder holder(504, 350);
      EXPECT_EQ(test::ErrorLineOf([&] { LoadLayerPicture(holder, path); }),
                "Cannot open file " + path + ". " + path +
                    " is not a regular file but a FIFO, a socket or a device.");
      EXPECT_TRUE(holder.IsEmpty());
    }
  }
}

// Descriptors 0 and 2 closed at start come back on /dev/null, so that the
// next file opened does not take the number of standard error.
TEST(StandardDescriptorsTest, ClosedOnesAreOpenedOnDevNull) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(0);
    ::close(2);
    OpenStandardDescriptors();
    struct stat null {};
    struct stat in {};
    struct stat err {};
    const bool onNull = ::stat("/dev/null", &null) == 0 && ::fstat(0, &in) == 0 &&
                        ::fstat(2, &err) == 0 && in.st_rdev == null.st_rdev &&
                        err.st_rdev == null.st_rdev && S_ISCHR(err.st_mode);
    const int next = ::open("/dev/null", O_RDONLY);
    ::_exit(onNull && next > 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace ormel
