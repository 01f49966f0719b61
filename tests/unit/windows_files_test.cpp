// SPDX-License-Identifier: MIT
// Windows' own half of the DOS paths and the file rules: native drives and
// the mapped ones, sharing modes as DOS had them (a door that writes
// PLAYER.MDR and our deny-write open keep each other out), the lock between
// our programs that never stops a reader, and whole replacement.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <functional>

#include "dos_error.h"
#include "dos_files.h"
#include "dos_paths.h"
#include "scripted_console.h"
#include "temp_dir.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using Record = std::array<std::uint8_t, 4>;

class WindowsFilesTest : public TempDirTest {
 protected:
  std::string Native(const std::string& name) { return (dir_ / name).string(); }
};

TEST_F(WindowsFilesTest, DrivesAreTheSystemsOwnUnlessMapped) {
  HostPath here = ResolvePath("SONGS.DAT");
  ASSERT_EQ(here.error, 0);
  EXPECT_TRUE(SameLettersIgnoringCase(here.path, Native("SONGS.DAT"))) << here.path;
  EXPECT_EQ(ResolvePath("C:\\").error, 0);

  // The first letter with no drive behind it is an invalid drive.
  char missing = 0;
  for (char letter = 'Z'; letter > 'C' && missing == 0; --letter) {
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = letter;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(ResolvePath(std::string{missing, ':', '\\', 'X'}).error, dos::InvalidDrive);

  // A mapped letter stands for its folder, and ".." never climbs out of it.
  fs::create_directories("drive_d/BBS/MELO");
  SetEnv(std::string("MELO_DRIVE_") + missing, Native("drive_d"));
  const std::string drive{missing, ':'};
  EXPECT_TRUE(SameLettersIgnoringCase(ResolvePath(drive + "\\BBS\\..\\..\\..\\BBS\\MELO").path,
                                      Native("drive_d\\BBS\\MELO")));
  ASSERT_EQ(ChangeDir(drive + "\\BBS\\MELO"), 0);
  EXPECT_EQ(GetCurrentDir(), drive + "\\BBS\\MELO");
  EXPECT_TRUE(SameLettersIgnoringCase(ResolvePath("SONGS.DAT").path, Native("drive_d\\BBS\\MELO\\SONGS.DAT")));
  EXPECT_EQ(ChangeDir(drive + "\\NONE"), dos::PathNotFound);
}

TEST_F(WindowsFilesTest, TheSearchGivesTheNameAsStored) {
  WriteFile("songs.dat", "x");
  std::string found;
  ASSERT_EQ(FindFirst("SONGS.DAT", 63, found), 0);
  EXPECT_EQ(found, "songs.dat");
  EXPECT_EQ(FindFirst("*.TMP", 63, found), dos::NoMoreFiles);
  EXPECT_EQ(FindFirst("NONE\\*.*", 63, found), dos::PathNotFound);
}

TEST_F(WindowsFilesTest, ADenyWriteOpenAndADoorThatWritesKeepEachOtherOut) {
  WriteFile("PLAYER.MDR", "abcd");
  {
    RecordFile players("PLAYER.MDR", 4);
    players.Reset(ModeRead | ShareDenyWrite);
    HANDLE door = ::CreateFileW(L"PLAYER.MDR", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(door, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (door != INVALID_HANDLE_VALUE) ::CloseHandle(door);
  }
  HANDLE door = ::CreateFileW(L"PLAYER.MDR", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(door, INVALID_HANDLE_VALUE);
  RecordFile players("PLAYER.MDR", 4);
  EXPECT_EQ(players.TryReset(ModeRead | ShareDenyWrite), dos::AccessDenied);
  EXPECT_TRUE(players.LockConflict());  // so that hofmake waits for the door
  ::CloseHandle(door);
  EXPECT_EQ(players.TryReset(ModeRead | ShareDenyWrite), 0);
}

TEST_F(WindowsFilesTest, TheLockBetweenOurProgramsNeverStopsAReader) {
  WriteFile("SONGS.DAT", "abcdefgh");
  RecordFile adding("SONGS.DAT", 4);
  adding.ResetLocked(file_rules::Lock::Exclusive);
  RecordFile other("SONGS.DAT", 4);
  EXPECT_EQ(other.TryReset(ModeReadWrite | ShareDenyAll), dos::AccessDenied);
  EXPECT_TRUE(other.LockConflict());
  // A listing reads on, and a new version may take the name meanwhile.
  RecordFile listing("SONGS.DAT", 4);
  listing.Reset(ModeRead);
  Record record{};
  listing.Read(record);
  EXPECT_EQ(record, (Record{'a', 'b', 'c', 'd'}));
  RecordFile copy("SONGS.DAT", 4);
  copy.RewriteAside("songs.Tmp");
  copy.Write(Record{'n', 'e', 'w', '!'});
  copy.Commit();
  adding.Close();
  listing.Read(record);
  EXPECT_EQ(record, (Record{'e', 'f', 'g', 'h'}));  // the old file, still open
  listing.Close();
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new!");
  EXPECT_FALSE(fs::exists("songs.Tmp"));
  EXPECT_EQ(other.TryReset(ModeReadWrite | ShareDenyAll), 0);
}

TEST_F(WindowsFilesTest, WhatIsNotADiskFileIsRefused) {
  fs::create_directory("HOF.ANS");
  for (const char* name : {"HOF.ANS", "NUL", "CON"}) {
    SCOPED_TRACE(name);
    RecordFile file(name, 4);
    EXPECT_EQ(file.TryReset(ModeRead), dos::AccessDenied);
  }
  ScriptedConsole scripted;
  TextFile listing(scripted.console, "HOF.ANS");
  EXPECT_EQ(ErrorOf([&] { listing.Rewrite(); }), dos::AccessDenied);
  EXPECT_TRUE(fs::is_directory("HOF.ANS"));
}

TEST_F(WindowsFilesTest, AReplacedFileKeepsItsAttributes) {
  WriteFile("HOF.ASC", "old list");
  ASSERT_TRUE(::SetFileAttributesW(L"HOF.ASC", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  WriteWholeFile("HOF.ASC", "new list");
  EXPECT_EQ(ReadFile("HOF.ASC"), "new list");
  EXPECT_NE(::GetFileAttributesW(L"HOF.ASC") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(WindowsFilesTest, AnOwnLinkIsFollowedAndStaysALinkWhenItsTargetIsReplaced) {
  fs::create_directory("text");
  WriteFile("text\\hof.ans", "old list");
  // Wine says it made the link and makes none; Windows needs the right to.
  DWORD made = ::CreateSymbolicLinkW(L"HOF.ANS", L"text\\hof.ans", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
                   ? ::GetFileAttributesW(L"HOF.ANS")
                   : INVALID_FILE_ATTRIBUTES;
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic links can be made here";
  }
  RecordFile listing("HOF.ANS", 4);
  listing.Reset(ModeRead);
  EXPECT_EQ(listing.Bytes(), 8);
  listing.Close();
  WriteWholeFile("HOF.ANS", "new list");
  EXPECT_NE(::GetFileAttributesW(L"HOF.ANS") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ReadFile("text/hof.ans"), "new list");
  EXPECT_EQ(std::distance(fs::directory_iterator("text"), {}), 1);
}

}  // namespace
