// SPDX-License-Identifier: MIT
#include "dos_paths.h"
#include "host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "as_user.h"
#include "dos_error.h"

namespace {

// Every test runs in a fresh temporary folder with no drive mapped, and gets
// the current directory and the MELO_DRIVE_ variables back as they were.
//
// The folder holds:
//   data/Songs.dat  data/sub/x.txt  data2/  Mixed/file.cfg
//   both/ABC  both/Abc  both/abc            (names that differ only in case)
//   drive_d/BBS/Melo/file.cfg               (the usual folder of drive D)
//   find/Alpha.TXT  find/beta.txt  find/gamma.dat  find/.hidden  find/Docs/
//   link -> drive_d
//
// In the tables "<T>" stands for the temporary folder's real path and "<T\>"
// for the same path in DOS form, upper-cased ("\TMP\DOS_PATHS_..."). Drives
// are given as "D=<T>/drive_d C=<T>"; "F=" sets an empty mapping.
class DosPathsTest : public ::testing::Test {
 protected:
  // The current directory and the 26 drive variables are saved before the first assertion.
  // TearDown also runs after a failed SetUp, so it must find complete values to put back.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path().string();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const char* value = std::getenv(Variable(letter).c_str());
      // The value is copied into a string before the variable is unset, because the pointer from
      // getenv may not outlive that. An unset variable becomes nullopt, which keeps it distinct
      // from one set to an empty string.
      old_drives_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(Variable(letter).c_str());
    }

    // This must be a writable array: mkdtemp replaces the six X characters in place with the name
    // it chose.
    char name[] = "/tmp/dos_paths_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    // The tests compare paths as text with what current_path() returns, and that has its links
    // resolved. If /tmp were itself a link, an unresolved name here would never compare equal.
    temp_ = std::filesystem::canonical(name).string();
    ASSERT_EQ(::chdir(temp_.c_str()), 0);

    // The three names in both/ differ only in case, so the tests need a file system that keeps
    // upper and lower case apart.
    for (const char* file : {"data/Songs.dat", "data/sub/x.txt", "Mixed/file.cfg", "both/ABC",
                             "both/Abc", "both/abc", "drive_d/BBS/Melo/file.cfg",
                             "find/Alpha.TXT", "find/beta.txt", "find/gamma.dat", "find/.hidden"}) {
      MakeFile(file);
    }
    std::filesystem::create_directories(temp_ + "/data2");
    std::filesystem::create_directories(temp_ + "/find/Docs");
    // The target is relative to the folder that holds the link, so it leads to drive_d inside the
    // temporary folder.
    std::filesystem::create_directory_symlink("drive_d", temp_ + "/link");
  }

  // Leaves the temporary folder before deleting it. The check on chdir is not fatal, so the
  // variables are restored and the folder removed even when going back fails.
  void TearDown() override {
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // SetUp pushed one entry per letter from A to Z, so the letter's distance from 'A' is its
      // index: D is entry 3.
      const std::optional<std::string>& value = old_drives_[letter - 'A'];
      if (value) {
        ::setenv(Variable(letter).c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(Variable(letter).c_str());
      }
    }
    // The path is empty when mkdtemp failed. Without this test the next lines would act on
    // "/locked", outside the test's own folder.
    if (!temp_.empty()) {
      std::error_code ignored;
      // One test makes "locked" with no permissions at all, and remove_all has to open a folder to
      // empty it. In the other tests the folder does not exist and the error is ignored.
      std::filesystem::permissions(temp_ + "/locked", std::filesystem::perms::owner_all, ignored);
      std::filesystem::remove_all(temp_, ignored);
    }
  }

  static std::string Variable(char letter) { return std::string("MELO_DRIVE_") + letter; }

  // A relative host path is reached from the current directory (the run's
  // held folder): the whole path it stands for, for comparing.
  static std::string Whole(const std::string& host_path) {
    // An empty path stays empty, so a result without a path cannot pass for the current directory.
    // An absolute path is returned untouched, which lets a case check that "data/../Mixed" kept
    // its dot-dot.
    if (host_path.empty() || host_path[0] == '/') return host_path;
    // Folding is done on the text alone, without looking at the disk: from <T>/data/sub,
    // "../../Mixed" becomes <T>/Mixed.
    std::string whole = (std::filesystem::current_path() / host_path).lexically_normal().string();
    // Normalizing "<T>/data/." leaves "<T>/data/", while the expected values have no slash at the
    // end. The size test keeps the root "/" from becoming empty.
    if (whole.size() > 1 && whole.back() == '/') whole.pop_back();
    return whole;
  }

  // Replaces both markers wherever they occur. With /tmp/dos_paths_ab as the folder, "<T>/data"
  // becomes "/tmp/dos_paths_ab/data" and "<T\>\DATA" becomes "\TMP\DOS_PATHS_AB\DATA". Text
  // without a marker comes back unchanged.
  std::string Expand(std::string_view text) const {
    std::string dos_form;
    for (char c : temp_) dos_form += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    std::string out(text);
    // The order of the two markers does not matter, since neither occurs inside the other: "<T\>"
    // has a backslash where "<T>" has its closing bracket.
    for (auto [marker, value] : {std::pair<std::string, std::string>{"<T\\>", dos_form},
                                 std::pair<std::string, std::string>{"<T>", temp_}}) {
      // The search goes on behind the inserted value, so replaced text is not scanned again.
      for (std::size_t at = out.find(marker); at != std::string::npos;
           at = out.find(marker, at + value.size())) {
        out.replace(at, marker.size(), value);
      }
    }
    return out;
  }

  // The path is taken from temp_ and not from the current directory. Missing parent folders are
  // made first, because opening a stream for writing does not create them.
  void MakeFile(const std::string& relative) {
    std::filesystem::path path = temp_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  // An empty value still sets the variable, which is how "F=" tests an empty mapping as opposed to
  // a missing one. A value without a marker, such as "drive_d", stays relative.
  void Map(char letter, std::string_view value) {
    ::setenv(Variable(letter).c_str(), Expand(value).c_str(), 1);
  }

  // Maps the drives ("D=<T>/drive_d C=<T>") and enters `cwd` (under <T>).
  void Arrange(std::string_view drives, std::string_view cwd) {
    // The list is split at spaces before the markers are expanded. In each item the letter is at
    // 0, the equals sign at 1 and the value from 2 on, so "F=" passes the length test with an
    // empty value. An empty list maps nothing.
    std::size_t start = 0;
    while (start < drives.size()) {
      std::size_t end = drives.find(' ', start);
      if (end == std::string_view::npos) end = drives.size();
      std::string_view item = drives.substr(start, end - start);
      if (item.size() >= 2) Map(item[0], item.substr(2));
      start = end + 1;
    }
    // Built from temp_ each time, so a case does not depend on the folder the previous one ended
    // in. An empty `cwd` means the temporary folder itself.
    std::string folder = temp_ + "/" + std::string(cwd);
    ASSERT_EQ(::chdir(folder.c_str()), 0) << folder;
  }

  static std::string HostCwd() { return std::filesystem::current_path().string(); }

  // Has no slash at the end, so callers add "/" before a relative name. It is empty until SetUp
  // has made the folder.
  std::string temp_;

 private:
  std::string old_cwd_;
  // One entry per drive letter, in order from A; nullopt stands for a variable that was not set.
  std::vector<std::optional<std::string>> old_drives_;
};

// The strings still hold the markers and are expanded in the loop. `expected` is an absolute path
// even where ResolvePath must answer with a relative one, because the result goes through Whole
// first.
struct ResolveCase {
  const char* what;
  const char* drives;
  const char* cwd;
  const char* input;
  int error;
  const char* expected;  // when error is 0
};

TEST_F(DosPathsTest, ResolvePathFindsTheHostPath) {
  // Two cases need working out. "both\aBC" has no exact match, and byte order puts ABC before Abc
  // ('B' is 66, 'b' is 98) and both before abc. "C:X" from drive_d/BBS lands in drive_d/BBS,
  // because C is mapped to <T> and so also holds the current directory, although D is the deeper
  // drive.
  const std::vector<ResolveCase> cases = {
      // Case matching, new names.
      {"folder and file in other case", "", "", "DATA\\SONGS.DAT", 0, "<T>/data/Songs.dat"},
      {"slash also separates", "", "", "data/SUB/X.TXT", 0, "<T>/data/sub/x.txt"},
      {"new file keeps its name", "", "", "Data\\New.Dat", 0, "<T>/data/New.Dat"},
      {"after a missing folder all is as written", "", "", "data\\NEW\\SUB\\X.TXT", 0,
       "<T>/data/NEW/SUB/X.TXT"},
      {"exact name wins over case variants", "", "", "both\\abc", 0, "<T>/both/abc"},
      {"exact name wins, mixed case", "", "", "BOTH\\Abc", 0, "<T>/both/Abc"},
      {"case variants: first in byte order", "", "", "both\\aBC", 0, "<T>/both/ABC"},
      {"relative to the current directory", "", "data", "SUB\\X.TXT", 0, "<T>/data/sub/x.txt"},
      {"empty path is the current directory", "", "data", "", 0, "<T>/data"},
      {"trailing backslash", "", "", "DATA\\", 0, "<T>/data"},
      {"dot-dot outside drives folds onto the host path", "", "data/sub", "..\\..\\MIXED", 0,
       "<T>/Mixed"},
      {"dot-dot over a new name", "", "", "NEW\\..\\DATA", 0, "<T>/data"},

      // Drives.
      {"drive path", "D=<T>/drive_d", "", "D:\\BBS\\MELO\\FILE.CFG", 0,
       "<T>/drive_d/BBS/Melo/file.cfg"},
      {"lower-case drive letter", "D=<T>/drive_d", "", "d:\\bbs\\melo", 0, "<T>/drive_d/BBS/Melo"},
      {"drive alone outside it is its root", "D=<T>/drive_d", "data", "D:", 0, "<T>/drive_d"},
      {"drive alone inside it is the current directory", "D=<T>/drive_d", "drive_d/BBS", "D:", 0,
       "<T>/drive_d/BBS"},
      {"drive root", "D=<T>/drive_d", "drive_d/BBS", "D:\\", 0, "<T>/drive_d"},
      {"drive root with slash", "D=<T>/drive_d", "", "D:/BBS", 0, "<T>/drive_d/BBS"},
      {"drive path, trailing backslash", "D=<T>/drive_d", "", "D:\\BBS\\", 0, "<T>/drive_d/BBS"},
      {"drive-relative inside the drive", "D=<T>/drive_d", "drive_d/BBS/Melo", "D:FILE.CFG", 0,
       "<T>/drive_d/BBS/Melo/file.cfg"},
      {"drive-relative outside the drive", "D=<T>/drive_d", "data", "D:BBS", 0, "<T>/drive_d/BBS"},
      {"drive-relative dot-dot", "D=<T>/drive_d", "drive_d/BBS/Melo", "D:..\\MELO", 0,
       "<T>/drive_d/BBS/Melo"},
      {"drive-relative to an outer drive of the current directory", "C=<T> D=<T>/drive_d",
       "drive_d/BBS", "C:X", 0, "<T>/drive_d/BBS/X"},
      {"relative mapping value", "R=drive_d", "", "R:\\BBS", 0, "<T>/drive_d/BBS"},
      {"mapping value with trailing slash", "D=<T>/drive_d/", "", "D:\\BBS", 0, "<T>/drive_d/BBS"},

      // Leading backslash.
      {"backslash: root of the current drive", "D=<T>/drive_d", "drive_d/BBS/Melo", "\\BBS", 0,
       "<T>/drive_d/BBS"},
      {"backslash: deepest drive is the current one", "C=<T> D=<T>/drive_d", "drive_d/BBS", "\\",
       0, "<T>/drive_d"},
      {"backslash outside every drive: host root", "D=<T>/drive_d", "data", "\\", 0, "/"},
      {"backslash outside every drive: host path in DOS form", "", "", "<T\\>\\DATA\\SONGS.DAT", 0,
       "<T>/data/Songs.dat"},

      // Dot-dot never leaves a drive.
      {"dot-dot at the drive root", "D=<T>/drive_d", "", "D:\\..\\..\\BBS", 0, "<T>/drive_d/BBS"},
      {"dot and dot-dot inside a drive", "D=<T>/drive_d", "", "D:\\BBS\\..\\BBS\\.\\MELO", 0,
       "<T>/drive_d/BBS/Melo"},
      {"relative dot-dot stops at the drive root", "D=<T>/drive_d", "drive_d/BBS",
       "..\\..\\..\\DATA", 0, "<T>/drive_d/DATA"},
      {"backslash dot-dot stops at the drive root", "D=<T>/drive_d", "drive_d/BBS", "\\..\\DATA", 0,
       "<T>/drive_d/DATA"},

      // Host paths.
      {"host path in other case", "", "", "<T>/DATA/songs.dat", 0, "<T>/data/Songs.dat"},
      {"host path keeps dot-dot", "", "", "<T>/data/../MIXED/FILE.CFG", 0,
       "<T>/data/../Mixed/file.cfg"},
      {"host path, new names as written", "", "", "<T>/New/File", 0, "<T>/New/File"},
      {"host path is not a drive path", "D=<T>/drive_d", "drive_d", "<T>/Data", 0, "<T>/data"},

      // Unmapped drives.
      {"unmapped drive", "D=<T>/drive_d", "", "E:\\X", dos::InvalidDrive, ""},
      {"unmapped drive alone", "", "", "e:", dos::InvalidDrive, ""},
      {"empty mapping", "F=", "", "F:X", dos::InvalidDrive, ""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.input);
    Arrange(c.drives, c.cwd);
    HostPath result = ResolvePath(Expand(c.input));
    EXPECT_EQ(result.error, c.error);
    // The path is compared only when success was expected; for an error case the number alone
    // counts.
    if (c.error == 0) {
      EXPECT_EQ(Whole(result.path), Expand(c.expected));
      // A name relative to the current directory stays relative, so that it
      // is reached through the held folder and never through its path.
      const std::string input = Expand(c.input);
      // A colon marks the input as a drive path here, so "D:FILE.CFG" is left out of this check
      // although it depends on the current directory. The test uses the expanded input, in which
      // "<T>/..." already begins with a slash.
      const bool relative = input.empty() || (input[0] != '\\' && input[0] != '/' && input.find(':') == std::string::npos);
      if (relative) {
        // This holds even when dot-dot is cut off at a drive root: from drive_d/BBS,
        // "..\..\..\DATA" must reach <T>/drive_d/DATA without an absolute path.
        EXPECT_NE(result.path.front(), '/') << result.path;
      }
    }
    // Arrange only adds mappings, so they have to be removed between cases. If C=<T> were left
    // over, "\" from data would give <T> in the next case instead of the host root.
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv(Variable(letter).c_str());
  }
}

// A file created under the name ResolvePath gave is found again in any case,
// so the programs never make a second file that differs only in case.
TEST_F(DosPathsTest, CreatedFileIsFoundAgainInOtherCase) {
  // The folder DATA exists as data and takes that spelling; the file does not exist yet, so its
  // name stays as written.
  HostPath created = ResolvePath("DATA\\NewFile.Txt");
  ASSERT_EQ(created.error, 0);
  std::ofstream(created.path) << "x";
  // Both results are compared as returned, without Whole: the same file must give the same text
  // whichever case was asked for.
  EXPECT_EQ(ResolvePath("data\\NEWFILE.TXT").path, created.path);
  EXPECT_EQ(Whole(ResolvePath("Data\\newfile.txt").path), temp_ + "/data/NewFile.Txt");
}

// The mapping is read at every call: a program that changes it sees the change.
TEST_F(DosPathsTest, DriveMappingIsReadAtEveryCall) {
  Map('D', "<T>/drive_d");
  EXPECT_EQ(ResolvePath("D:\\BBS").path, temp_ + "/drive_d/BBS");
  // The same letter now leads to another folder within one process, so a mapping remembered from
  // the call above would fail the next check.
  Map('D', "<T>/data");
  EXPECT_EQ(ResolvePath("D:\\SUB").path, temp_ + "/data/sub");
  ::unsetenv("MELO_DRIVE_D");
  EXPECT_EQ(ResolvePath("D:\\SUB").error, dos::InvalidDrive);
}

struct ErrnoCase {
  int err;
  const char* host_path;
  int expected;
};

TEST_F(DosPathsTest, HostErrorsToDosNumbers) {
  // ENOENT is the one error here whose number depends on the path. With data present,
  // data/missing.dat gives FileNotFound; with nofolder absent, or a file standing in the folder's
  // place, it is PathNotFound. A slash at the end does not turn the missing name into a missing
  // folder. Relative names are judged from the current directory, here <T>.
  const std::vector<ErrnoCase> cases = {
      {ENOENT, "<T>/data/missing.dat", dos::FileNotFound},
      {ENOENT, "<T>/data/missing/", dos::FileNotFound},
      {ENOENT, "missing.dat", dos::FileNotFound},
      {ENOENT, "<T>/nofolder/missing.dat", dos::PathNotFound},
      {ENOENT, "<T>/data/Songs.dat/missing.dat", dos::PathNotFound},
      {ENOENT, "nofolder/missing.dat", dos::PathNotFound},
      {ENOTDIR, "<T>/data/Songs.dat/x", dos::PathNotFound},
      {ELOOP, "<T>/x", dos::PathNotFound},
      {ENAMETOOLONG, "<T>/x", dos::PathNotFound},
      {EACCES, "<T>/x", dos::AccessDenied},
      {EPERM, "<T>/x", dos::AccessDenied},
      {EROFS, "<T>/x", dos::AccessDenied},
      {EISDIR, "<T>/data", dos::AccessDenied},
      {ETXTBSY, "<T>/x", dos::AccessDenied},
      {EBUSY, "<T>/x", dos::AccessDenied},
      {EEXIST, "<T>/data", dos::AccessDenied},
      {ENOTEMPTY, "<T>/data", dos::AccessDenied},
      {EMFILE, "<T>/x", dos::TooManyOpenFiles},
      {ENFILE, "<T>/x", dos::TooManyOpenFiles},
      {EBADF, "<T>/x", dos::InvalidHandle},
      {EXDEV, "<T>/x", dos::NotSameDevice},
      {ENOSPC, "<T>/x", dos::DiskWriteError},
      {EDQUOT, "<T>/x", dos::DiskWriteError},
      {EFBIG, "<T>/x", dos::DiskWriteError},
      {EIO, "<T>/x", dos::HardwareFailure},
      {ENXIO, "<T>/x", dos::DriveNotReady},
      {ENODEV, "<T>/x", dos::DriveNotReady},
      {EINVAL, "<T>/x", dos::AccessDenied},
  };
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::string("errno ") + std::to_string(c.err) + " on " + c.host_path);
    // The errno value is passed in directly, so errors such as EIO or ENOSPC are covered without
    // having to provoke them on a disk.
    EXPECT_EQ(host::DosNumber(c.err, Expand(c.host_path)), c.expected);
  }
}

struct CurrentDirCase {
  const char* what;
  const char* drives;
  const char* cwd;
  const char* expected;
};

TEST_F(DosPathsTest, GetCurrentDirNamesTheDrive) {
  // A drive holds the current directory only at a folder boundary: <T>/data2 starts with the text
  // <T>/data, but the next character is '2' and not a slash. The link case needs the mapping
  // resolved before comparing, since the host reports drive_d and not link. Outside every drive
  // the host path comes back with its own slashes.
  const std::vector<CurrentDirCase> cases = {
      {"no drive mapped", "", "data", "<T>/data"},
      {"outside every drive", "D=<T>/drive_d", "data", "<T>/data"},
      {"drive root", "D=<T>/drive_d", "drive_d", "D:\\"},
      {"inside a drive", "D=<T>/drive_d", "drive_d/BBS/Melo", "D:\\BBS\\Melo"},
      {"prefix that is not a folder boundary", "D=<T>/data", "data2", "<T>/data2"},
      {"nested: the deeper drive", "C=<T> D=<T>/drive_d", "drive_d/BBS", "D:\\BBS"},
      {"nested: the deeper drive, whatever its letter", "C=<T>/drive_d D=<T>", "drive_d/BBS",
       "C:\\BBS"},
      {"nested: only the outer drive holds it", "C=<T> D=<T>/drive_d", "data", "C:\\data"},
      {"mapping through a link", "D=<T>/link", "drive_d/BBS", "D:\\BBS"},
      {"mapping with trailing slash", "D=<T>/drive_d/", "drive_d/BBS", "D:\\BBS"},
      {"mapping to a missing folder", "D=<T>/missing", "data", "<T>/data"},
  };
  for (const CurrentDirCase& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(c.drives, c.cwd);
    EXPECT_EQ(GetCurrentDir(), Expand(c.expected));
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv(Variable(letter).c_str());
  }
}

// Far past the 80 or 260 characters a fixed DOS buffer would hold, and past
// the host's PATH_MAX as well.
TEST_F(DosPathsTest, GetCurrentDirKeepsLongPaths) {
  // Only folders that were really entered are recorded, which is what the removal loop at the end
  // relies on.
  std::vector<std::string> names;
  std::string dos_tail;
  for (int level = 0; level < 45; ++level) {
    // Each name has 101 or 102 characters, within the usual limit of 255 for one name. The 45
    // levels with their slashes add 4625 characters to the path.
    std::string name = "Level" + std::to_string(level) + std::string(95, 'x');
    // Each level is made and entered by its short relative name, because the host refuses a whole
    // path of this length. A failure ends the loop and then shows up in the count check below.
    if (::mkdir(name.c_str(), 0755) != 0 || ::chdir(name.c_str()) != 0) break;
    names.push_back(name);
    // The first name gets no separator, since the expected text "D:\" already ends in one.
    dos_tail += (level > 0 ? "\\" : "") + name;
  }
  std::string host = HostCwd();
  EXPECT_EQ(names.size(), 45u);
  EXPECT_GT(host.size(), 4500u);
  EXPECT_EQ(GetCurrentDir(), host);
  Map('D', "<T>");
  EXPECT_EQ(GetCurrentDir(), "D:\\" + dos_tail);

  // Removed one level at a time: a path this long is too long to remove whole.
  while (!names.empty() && ::chdir("..") == 0) {
    ::rmdir(names.back().c_str());
    // The list shrinks in step with the climb, so its last entry names the folder just left. When
    // it is empty the current directory is the temporary folder again.
    names.pop_back();
  }
}

struct ChangeDirCase {
  const char* what;
  const char* drives;
  const char* cwd;
  const char* input;
  int error;
  const char* expected_cwd;  // the host folder afterwards
};

TEST_F(DosPathsTest, ChangeDirMovesOrReportsWhyNot) {
  // Every failing case expects the starting folder afterwards: an error must not leave the program
  // halfway, as with "NOPE\DEEPER". A file in place of the folder counts as PathNotFound, not as
  // AccessDenied.
  const std::vector<ChangeDirCase> cases = {
      {"relative, other case", "", "", "DATA\\SUB", 0, "<T>/data/sub"},
      {"drive path", "D=<T>/drive_d", "", "D:\\BBS\\MELO", 0, "<T>/drive_d/BBS/Melo"},
      {"host path", "", "data", "<T>/MIXED", 0, "<T>/Mixed"},
      {"drive alone stays inside the drive", "D=<T>/drive_d", "drive_d/BBS", "D:", 0,
       "<T>/drive_d/BBS"},
      {"drive alone goes to the root from outside", "D=<T>/drive_d", "data", "D:", 0,
       "<T>/drive_d"},
      {"lower-case drive alone", "D=<T>/drive_d", "data", "d:", 0, "<T>/drive_d"},
      {"drive root", "D=<T>/drive_d", "drive_d/BBS", "D:\\", 0, "<T>/drive_d"},
      {"dot-dot stops at the drive root", "D=<T>/drive_d", "drive_d/BBS", "..\\..\\..", 0,
       "<T>/drive_d"},
      {"empty changes nothing", "D=<T>/drive_d", "drive_d/BBS", "", 0, "<T>/drive_d/BBS"},
      {"missing folder", "", "data", "NOPE", dos::PathNotFound, "<T>/data"},
      {"missing folder on the way", "", "data", "NOPE\\DEEPER", dos::PathNotFound, "<T>/data"},
      {"a file in place of the folder", "", "data", "SONGS.DAT", dos::PathNotFound, "<T>/data"},
      {"unmapped drive", "D=<T>/drive_d", "data", "E:\\X", dos::InvalidDrive, "<T>/data"},
      {"unmapped drive alone", "", "data", "E:", dos::InvalidDrive, "<T>/data"},
      {"drive mapped to a missing folder", "D=<T>/missing", "data", "D:", dos::PathNotFound,
       "<T>/data"},
  };
  for (const ChangeDirCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.input);
    Arrange(c.drives, c.cwd);
    EXPECT_EQ(ChangeDir(Expand(c.input)), c.error);
    // Checked after failures as well as successes, and taken from the host rather than from
    // GetCurrentDir, so that a mistake there cannot hide one here.
    EXPECT_EQ(HostCwd(), Expand(c.expected_cwd));
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv(Variable(letter).c_str());
  }
}

TEST_F(DosPathsTest, UnreadableFolderIsAccessDenied) {
  // Mode 0 denies even the owner, but root passes over permission bits, which is why the checks
  // run as an ordinary user.
  ASSERT_EQ(::mkdir("locked", 0), 0);
  // mkdtemp makes the folder for its owner alone. Another user needs execute permission to pass
  // through it and read permission to list it, which finding "locked" under the name "LOCKED"
  // requires.
  std::filesystem::permissions(temp_, std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
  // Each check returns its own number, so a failure of the comparison at the end tells which step
  // went wrong; 0 means all four held.
  int result = RunAsOrdinaryUser([&] {
    if (ChangeDir("LOCKED") != dos::AccessDenied) return 1;
    if (HostCwd() != temp_) return 2;
    std::string name = "previous";
    if (FindFirst("locked\\*", 63, name) != dos::AccessDenied) return 3;
    if (name != "previous") return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// `expected` is the entry's own spelling on success, and "previous" where the call must leave the
// caller's string alone.
struct FindCase {
  const char* what;
  const char* drives;
  const char* cwd;
  const char* pattern;
  int error;
  const char* expected;  // the name afterwards
};

TEST_F(DosPathsTest, FindFirstGivesTheNameOnDisk) {
  const std::vector<FindCase> cases = {
      {"exact name", "", "", "find\\beta.txt", 0, "beta.txt"},
      {"other case", "", "", "FIND\\ALPHA.TXT", 0, "Alpha.TXT"},
      {"star, first in byte order", "", "", "find\\*.TXT", 0, "Alpha.TXT"},
      {"star at the end", "", "", "find\\B*", 0, "beta.txt"},
      {"star that has to give back", "", "", "find\\*t", 0, "Alpha.TXT"},
      {"question marks", "", "", "find\\?AMMA.*", 0, "gamma.dat"},
      {"question mark inside", "", "", "find\\a?pha.txt", 0, "Alpha.TXT"},
      {"star finds hidden entries, not dot or dot-dot", "", "", "find\\*", 0, ".hidden"},
      {"hidden entry by name", "", "", "find\\.H*", 0, ".hidden"},
      {"directory entry", "", "", "find\\DOCS", 0, "Docs"},
      {"no folder part", "", "find", "*.DAT", 0, "gamma.dat"},
      {"drive path", "D=<T>/find", "", "D:\\docs", 0, "Docs"},
      {"drive-relative", "D=<T>/find", "", "D:*.dat", 0, "gamma.dat"},
      {"host path", "", "", "<T>/FIND/BETA.*", 0, "beta.txt"},
      {"no match", "", "", "find\\*.xyz", dos::NoMoreFiles, "previous"},
      {"question mark is one character", "", "", "find\\gamma.da??", dos::NoMoreFiles, "previous"},
      {"missing folder", "", "", "nofolder\\*", dos::PathNotFound, "previous"},
      {"a file in place of the folder", "", "", "find\\gamma.dat\\*", dos::PathNotFound,
       "previous"},
      {"unmapped drive", "", "", "E:\\*", dos::InvalidDrive, "previous"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.pattern);
    Arrange(c.drives, c.cwd);
    // Set anew for each case, so a name found by an earlier case cannot pass as this one's result.
    std::string name = "previous";
    EXPECT_EQ(FindFirst(Expand(c.pattern), 63, name), c.error);
    EXPECT_EQ(name, c.expected);
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv(Variable(letter).c_str());
  }
}

}  // namespace

namespace {

// This test does not use the fixture, so it remembers the starting folder and removes its own
// tree.
TEST(SavedDirectory, GoesBackThroughAPathLongerThanAnyText) {
  auto start = std::filesystem::current_path();
  std::string base = (std::filesystem::temp_directory_path() / "melo-saved-XXXXXX").string();
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  std::filesystem::path deep = base;
  // Twelve folders, from twenty times 'a' to twenty times 'l', add 252 characters with their
  // slashes; together with the base the path is longer than 255.
  for (int i = 0; i < 12; ++i) deep /= std::string(20, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  {
    // Must be created while the deep folder is still current, because that is the place Restore is
    // expected to return to.
    SavedDirectory saved;
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(saved.Restore(), 0);
    EXPECT_EQ(std::filesystem::current_path(), deep);
  }
  // The process leaves the tree before it is deleted, so that it does not end up in a folder that
  // no longer exists.
  std::filesystem::current_path(start);
  std::filesystem::remove_all(base);
}

}  // namespace
