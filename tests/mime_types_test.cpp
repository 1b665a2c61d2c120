// What the desktop calls a .lev file once the package's MIME types are
// installed: Qt's file dialogs (QMimeDatabase) and, when GIO's tool is
// there, GTK's dialogs and file managers. The types are compiled by
// update-mime-database into a data folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QMimeDatabase>
#include <QString>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace ormel {
namespace {

using test::Bytes;
using test::TempFolder;

struct LevCase {
  const char* file;
  Bytes bytes;
  const char* type;
};

Bytes Repeated(std::initializer_list<std::uint8_t> indices, std::size_t size) {
  Bytes bytes;
  while (bytes.size() < size) bytes.insert(bytes.end(), indices.begin(), indices.end());
  bytes.resize(size);
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The type GIO gives the file, reading its content; empty when it cannot tell.
std::string GioType(const std::string& path) {
  const std::string command = "gio info -a standard::content-type '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
  ::pclose(pipe);
  const std::string key = "standard::content-type: ";
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = output.find('\n', at);
  return output.substr(at + key.size(), end - at - key.size());
}

TEST(MimeTypesTest, ContentTellsALospMapFromALieroLevel) {
  if (std::system("command -v update-mime-database >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "update-mime-database (shared-mime-info) is missing";
  }
  const TempFolder data;
  const std::filesystem::path packages = std::filesystem::path(data.Path()) / "mime" / "packages";
  std::filesystem::create_directories(packages);
  std::filesystem::copy_file(ORMEL_MIME_XML, packages / "ormel.xml");
  const std::string update = "update-mime-database '" + data.Path() + "/mime' >/dev/null 2>&1";
  ASSERT_EQ(std::system(update.c_str()), 0);
  // Read by QMimeDatabase on its first use, and by gio.
  ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);

  const TempFolder files;
  const LevCase cases[] = {
      // Dirt indices that are letters: the first bytes look like text.
      {"DUEL.LEV", Repeated({82, 83, 84, 88, 89, 90, 100, 101}, 176400),
       "application/x-liero-level"},
      {"Port.lev", Repeated({12}, 176400), "application/x-liero-level"},
      {"power.lev", Repeated({0, 160, 19}, 177178), "application/x-liero-level"},
      {"cave.lev", Text("[Map]\r\nLevel = Level.png\r\n"), "application/x-losp-level"},
      {"hill.lev", Text("\xEF\xBB\xBF[Map]\nLevel = Level.png\n"), "application/x-losp-level"},
      {"notes.lev", Text("Map]\nLevel = Level.png\n"), "application/x-liero-level"},
  };
  const bool gio = std::system("command -v gio >/dev/null 2>&1") == 0;
  const QMimeDatabase mime;
  for (const LevCase& c : cases) {
    const std::string path = files.Write(c.file, c.bytes);
    EXPECT_EQ(mime.mimeTypeForFile(QString::fromStdString(path)).name().toStdString(), c.type)
        << c.file;
    if (gio) {
      EXPECT_EQ(GioType(path), c.type) << c.file << " (gio)";
    }
  }
}

}  // namespace
}  // namespace ormel
