#include "io/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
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
      // Not flushed: the disk's pace is not what this is about.
      WriteFileReplacing(path, kBytes, CreateFailure::kInOutError, ReadOnlyTarget::kRefuse,
                         Flush::kLater);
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
  // A link into a folder that is not there says so, not that the link is missing.
  fs::create_symlink(dir / "gone/new.png", dir / "nowhere");
  EXPECT_EQ(test::ErrorLineOf(
                [&] { WriteFileReplacing(dir / "nowhere", kBytes, CreateFailure::kCannotCreate); }),
            "Cannot create file " + (dir / "nowhere") + ". " + (dir / "nowhere") +
                " is a symbolic link to " + (dir / "gone/new.png") +
                ", in a folder that does not exist.");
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

// A folder that takes no new file says why; one that does says nothing.
TEST(FolderWriteError, SaysWhyNoNewFileCanBeMade) {
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string closed = dir / "closed";
  const std::string open = dir / "open";
  fs::create_directory(closed);
  fs::create_directory(open);
  ::chmod(closed.c_str(), 0555);
  ::chmod(open.c_str(), 0777);
  EXPECT_EQ(RunAsUser([&] {
              return std::to_string(FolderWriteError(closed)) + "|" +
                     std::to_string(FolderWriteError(open));
            }),
            std::to_string(EACCES) + "|0");
  ::chmod(closed.c_str(), 0755);
}

// With permissions in force, a folder that takes no new file gets none, and
// its files are never written in place, not even writable ones: a write in
// place stopped halfway would leave a file half old, half new. Each refusal
// says why, and the files stay as they were.
TEST(WriteFileReplacing, InAReadOnlyFolderNothingIsWrittenInPlace) {
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string folder = dir / "level";
  fs::create_directory(folder);
  WriteBytes(folder + "/ormel.ini", kOld);
  WriteBytes(folder + "/cave.lev", kOld);
  for (const char* file : {"/ormel.ini", "/cave.lev"}) ::chmod((folder + file).c_str(), 0666);
  ::chmod(folder.c_str(), 0555);

  const std::string result = RunAsUser([&] {
    std::string said;
    for (const auto& [file, onFailure] : {std::pair{"/ormel.ini", CreateFailure::kInOutError},
                                          std::pair{"/cave.lev", CreateFailure::kCannotCreate},
                                          std::pair{"/new.png", CreateFailure::kCannotCreate}}) {
      for (const ReadOnlyTarget readOnly : {ReadOnlyTarget::kRefuse, ReadOnlyTarget::kReplace}) {
        said += test::ErrorLineOf(
                    [&] { WriteFileReplacing(folder + file, kBytes, onFailure, readOnly); }) +
                "\n";
      }
    }
    return said;
  });
  ::chmod(folder.c_str(), 0755);
  const auto inPlace = [&](const std::string& file) {
    return "The folder " + folder + " takes no new file from you, and " + folder + file +
           " is only ever replaced whole, never written in place. Make the folder writable, or "
           "write into another folder.\n";
  };
  const std::string newFile = "Cannot create file " + folder +
                              "/new.png. You have no permission to write into the "
                              "folder " +
                              folder + ".\n";
  EXPECT_EQ(result, "File access denied. " + inPlace("/ormel.ini") + "File access denied. " +
                        inPlace("/ormel.ini") + "Cannot create file " + folder + "/cave.lev. " +
                        inPlace("/cave.lev") + "Cannot create file " + folder + "/cave.lev. " +
                        inPlace("/cave.lev") + newFile + newFile);
  EXPECT_EQ(ReadBytes(folder + "/ormel.ini"), kOld);
  EXPECT_EQ(ReadBytes(folder + "/cave.lev"), kOld);
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"cave.lev", "ormel.ini"}));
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

// Temporary files that a killed writer left for a file (or for a record of
// files replaced together) are removed when that file is written again: the
// files of the writer's own names that nobody holds locked. A live writer's file (locked, whatever
// its process or pid namespace), those of other files and the user's own files stay, even when
// named like older temporary files.
TEST(WriteFileReplacing, StaleTemporaryFilesAreThoseNobodyHolds) {
  TempFolder dir;
  const std::string stale = ".Level.png.ormel-0123456789abcdef";
  // A record of files replaced together, cut short as it was written.
  const std::string staleRecord = "..ormel-0123456789abcdef.replacing.ormel-fedcba9876543210";
  const std::string live = ".Level.png.ormel-fedcba9876543210";
  const std::vector<std::string> kept{live,
                                      ".Cave.lev.ormel-0123456789abcdef",  // another file's
                                      ".Level.png.ormel-0123456789ABCDEF",
                                      ".Level.png.ormel-0123",
                                      ".Level.png.99999-1",  // the user's
                                      "Level.png",
                                      ".notes.txt"};
  for (const std::string& name : kept) WriteBytes(dir / name, kOld);
  WriteBytes(dir / stale, kOld);
  WriteBytes(dir / staleRecord, kOld);
  const int holder = ::open((dir / live).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as the writer holds its file

  WriteFileReplacing(dir / "Level.png", kBytes, CreateFailure::kCannotCreate);
  ::close(holder);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.Path()), expected);
  EXPECT_EQ(ReadBytes(dir / "Level.png"), kBytes);
}

// A symbolic link that another user made is not followed, not even by root
// and not even when replacing read-only files is asked: in a shared folder it
// could point at any file of the writer's. The file it names stays as it was.
TEST(WriteFileReplacing, AnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link as a second user";
  TempFolder dir;
  ::chmod(dir.Path().c_str(), 01777);
  WriteBytes(dir / "secret", kOld);
  ::chmod((dir / "secret").c_str(), 0600);
  fs::create_directory(dir / "cave");
  ::chown((dir / "cave").c_str(), test::kNobody, test::kNobody);
  ASSERT_EQ(RunAsUser([&] {
              return ::symlink((dir / "secret").c_str(), (dir / "cave/cave.lev").c_str()) == 0
                         ? "made"
                         : "failed";
            }),
            "made");
  for (const ReadOnlyTarget readOnly : {ReadOnlyTarget::kRefuse, ReadOnlyTarget::kReplace}) {
    EXPECT_EQ(CreateErrors(dir / "cave/cave.lev", readOnly),
              std::make_pair(std::string("File access denied"),
                             "Cannot create file " + (dir / "cave/cave.lev")));
  }
  EXPECT_EQ(ReadBytes(dir / "secret"), kOld);
  EXPECT_TRUE(fs::is_symlink(dir / "cave/cave.lev"));

  // Root's own link is followed, as the user's own is.
  fs::create_symlink(dir / "secret", dir / "cave/own.lev");
  WriteFileReplacing(dir / "cave/own.lev", kBytes, CreateFailure::kInOutError);
  EXPECT_EQ(ReadBytes(dir / "secret"), kBytes);
}

// Prepared files change nothing until committed; dropped, they leave no
// trace.
TEST(PreparedFile, NothingChangesBeforeTheCommit) {
  TempFolder dir;
  WriteBytes(dir / "Level.png", kOld);
  {
    PreparedFile dropped(dir / "Level.png", kBytes, CreateFailure::kCannotCreate);
    PreparedFile fresh(dir / "new.png", kBytes, CreateFailure::kCannotCreate);
    EXPECT_EQ(ReadBytes(dir / "Level.png"), kOld);
    EXPECT_FALSE(fs::exists(dir / "new.png"));
    fresh.Commit();
  }
  EXPECT_EQ(ReadBytes(dir / "Level.png"), kOld);
  EXPECT_EQ(ReadBytes(dir / "new.png"), kBytes);
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"Level.png", "new.png"}));
}

}  // namespace
}  // namespace ormel
