#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_as_user.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ErrorText;
using test::FileNames;
using test::ReadBytes;
using test::RunAsUser;
using test::TempFolder;
using test::WriteBytes;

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

const std::vector<std::uint8_t> kOld{9, 9};

// What each way of failing to create a file says for `path`.
std::pair<std::string, std::string> CreateErrors(
    const std::string& path, ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse) {
  return {
      ErrorText([&] { WriteFileReplacing(path, kBytes, CreateFailure::kInOutError, readOnly); }),
      ErrorText([&] { WriteFileReplacing(path, kBytes, CreateFailure::kCannotCreate, readOnly); })};
}

TEST(WriteFileReplacing, SymbolicLinksAreWrittenThroughAndStayLinks) {
  TempFolder dir;
  fs::create_directory(dir / "real");
  WriteBytes(dir / "real/Level.png", kOld);
  fs::create_symlink("real/Level.png", dir / "relative");
  fs::create_symlink(dir / "relative", dir / "chain");         // a link to a link
  fs::create_symlink(dir / "real/new.png", dir / "dangling");  // names a file not there yet

  for (const char* link : {"relative", "chain"}) {
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(link[0])};
    WriteFileReplacing(dir / link, bytes, CreateFailure::kCannotCreate);
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(ReadBytes(dir / "real/Level.png"), bytes) << link;
  }
  WriteFileReplacing(dir / "dangling", kBytes, CreateFailure::kCannotCreate);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(ReadBytes(dir / "real/new.png"), kBytes);

  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(CreateErrors(dir / "loop").second, "Cannot create file " + (dir / "loop"));
  EXPECT_TRUE(fs::is_symlink(dir / "loop"));
  EXPECT_EQ(FileNames(dir / "real"), (std::vector<std::string>{"Level.png", "new.png"}));
}

// A FIFO, a socket, a device or a folder where the file should go is refused
// with the file's own error, without being opened (a FIFO would block) and
// without being replaced by a regular file.
TEST(WriteFileReplacing, TargetsThatAreNoRegularFilesAreRefused) {
  TempFolder dir;
  ::alarm(30);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
  const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", dir / "device");
  fs::create_directory(dir / "folder");

  for (const char* name : {"fifo", "socket", "device", "folder"}) {
    EXPECT_EQ(
        CreateErrors(dir / name, ReadOnlyTarget::kReplace),
        std::make_pair(std::string("File access denied"), "Cannot create file " + (dir / name)))
        << name;
  }
  ::alarm(0);
  ::close(socketFd);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_socket(dir / "socket"));
  EXPECT_TRUE(fs::is_character_file(dir / "device"));
  EXPECT_EQ(FileNames(dir.Path()),
            (std::vector<std::string>{"device", "fifo", "folder", "socket"}));
}

// A file without write permission is refused, unless the caller replaces it
// as `cp -f` does; the replacement keeps its permissions. (For root, which may
// write anything, "read-only" means no write permission bit at all.)
TEST(WriteFileReplacing, ReadOnlyFilesAreRefusedUnlessReplacingIsAsked) {
  TempFolder dir;
  WriteBytes(dir / "Level.png", kOld);
  ::chmod((dir / "Level.png").c_str(), 0444);
  EXPECT_EQ(CreateErrors(dir / "Level.png"),
            std::make_pair(std::string("File access denied"),
                           "Cannot create file " + (dir / "Level.png")));
  EXPECT_EQ(ReadBytes(dir / "Level.png"), kOld);

  WriteFileReplacing(dir / "Level.png", kBytes, CreateFailure::kCannotCreate,
                     ReadOnlyTarget::kReplace);
  EXPECT_EQ(ReadBytes(dir / "Level.png"), kBytes);
  EXPECT_EQ(ModeOf(dir / "Level.png"), 0444u);
  EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"Level.png"});
}

// With permissions in force: a folder that takes no new file still lets its
// writable files be written, in place; its read-only files and new files are
// refused; a read-only file of the user's own is refused too.
TEST(WriteFileReplacing, InAReadOnlyFolderWritableFilesAreWrittenInPlace) {
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string folder = dir / "level";
  fs::create_directory(folder);
  WriteBytes(folder + "/ormel.ini", std::vector<std::uint8_t>(64, 9));  // longer than the new
  WriteBytes(folder + "/locked.ini", kOld);
  ::chmod((folder + "/ormel.ini").c_str(), 0666);
  ::chmod((folder + "/locked.ini").c_str(), 0644);
  if (::geteuid() != 0) ::chmod((folder + "/locked.ini").c_str(), 0444);
  ::chmod(folder.c_str(), 0555);

  const std::string result = RunAsUser([&] {
    WriteFileReplacing(folder + "/ormel.ini", kBytes, CreateFailure::kInOutError);
    return ErrorText([&] {
             WriteFileReplacing(folder + "/locked.ini", kBytes, CreateFailure::kInOutError);
           }) +
           "|" + ErrorText([&] {
             WriteFileReplacing(folder + "/new.ini", kBytes, CreateFailure::kInOutError);
           }) +
           "|" + ErrorText([&] {
             WriteFileReplacing(folder + "/new.png", kBytes, CreateFailure::kCannotCreate);
           });
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(result,
            "File access denied|File access denied|Cannot create file " + folder + "/new.png");
  EXPECT_EQ(ReadBytes(folder + "/ormel.ini"), kBytes);
  EXPECT_EQ(ReadBytes(folder + "/locked.ini"), kOld);
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"locked.ini", "ormel.ini"}));
}

// A write that fails halfway (here: the file size limit, as a full disk
// would) leaves the old file as it was and no temporary file.
TEST(WriteFileReplacing, FailedWriteLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteBytes(dir / "Level.png", kOld);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = ErrorText([&] {
      WriteFileReplacing(dir / "Level.png", std::vector<std::uint8_t>(100, 1),
                         CreateFailure::kCannotCreate);
    });
    ::_exit(message == "Disk full" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(dir / "Level.png"), kOld);
  EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"Level.png"});
}

// Temporary files that a killed run of this program left for a file are
// removed when that file is written again; those of running processes, those
// of other files and the user's own files stay.
TEST(WriteFileReplacing, StaleTemporaryFilesOfGoneProcessesAreRemoved) {
  TempFolder dir;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string ours = std::to_string(::getpid());
  const std::string dead = std::to_string(gone);
  const std::vector<std::string> kept{".Level.png." + ours + "-7",  // a write going on
                                      ".Level.png.1-2",             // pid 1 is running
                                      ".Cave.lev." + dead + "-1",   // another file's
                                      ".Level.png." + dead + "-x",
                                      "Level.png",
                                      ".notes.txt"};
  for (const std::string& name : kept) WriteBytes(dir / name, kOld);
  for (const std::string& name : {".Level.png." + dead + "-0", ".Level.png." + dead + "-12"}) {
    WriteBytes(dir / name, kOld);
  }
  WriteFileReplacing(dir / "Level.png", kBytes, CreateFailure::kCannotCreate);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.Path()), expected);
}

}  // namespace
}  // namespace ormel
