// SPDX-License-Identifier: MIT
// The rules every file of ours goes through, in a folder that another
// account can write: links, file kinds, replacement aside, ownership, locks.

#include "file_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "as_user.h"
#include "dos_error.h"
#include "dos_files.h"
#include "file_faults.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using file_rules::Lock;

constexpr uid_t kNobody = 65534;

// Another program holding a lock on a file: a child process that locks it,
// says so, and lets go when told (or after `hold_ms`), optionally putting a
// new version in its place first, as a deletion does.
class LockHolder {
 public:
  LockHolder(const std::string& path, short type, int hold_ms, const std::string& replace_with = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock region {};
      region.l_type = type;
      region.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &region) != 0) ::_exit(1);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
      if (!replace_with.empty() && ::rename(replace_with.c_str(), path.c_str()) != 0) ::_exit(1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    locked_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { Wait(); }
  bool Locked() const { return locked_; }
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

class FileRulesTest : public TempDirTest {
 protected:
  std::string Host(const std::string& name) { return (dir_ / name).string(); }

  // A new version of `name` through the aside rules, as the text files and
  // SONGS.DAT get one; gives the DOS number of the first failure.
  int Replace(const std::string& name, const std::string& bytes, std::string_view temp_name = {}) {
    file_rules::Aside aside;
    host::File fd = host::NoFile;
    if (int error = aside.Begin(Host(name), temp_name, fd); error != 0) return error;
    if (::write(static_cast<int>(fd), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    return aside.Commit(fd);
  }

  static bool IsRoot() { return ::geteuid() == 0; }
};

TEST_F(FileRulesTest, WhatIsNotARegularFileIsRefusedAtOnceAndNeverBlocks) {
  ASSERT_EQ(::mkfifo("PLAYER.MDR", 0666), 0);
  fs::create_directory("HOF.ANS");
  auto start = std::chrono::steady_clock::now();
  for (const char* name : {"PLAYER.MDR", "HOF.ANS", "/dev/null"}) {
    SCOPED_TRACE(name);
    std::string path = name[0] == '/' ? name : Host(name);
    for (int access : {file_rules::ReadOnly, file_rules::ReadWrite, file_rules::WriteOnly | file_rules::Create | file_rules::Truncate}) {
      file_rules::Opened opened = file_rules::Open(path, access, Lock::None);
      EXPECT_EQ(opened.error, dos::AccessDenied);
      EXPECT_FALSE(opened.lock_conflict);
    }
  }
  EXPECT_EQ(Replace("PLAYER.MDR", "x"), dos::AccessDenied);
  EXPECT_EQ(Replace("HOF.ANS", "x"), dos::AccessDenied);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(fs::is_fifo("PLAYER.MDR"));
  EXPECT_TRUE(fs::is_directory("HOF.ANS"));
}

// The printer setting may name a device or a FIFO, never one that blocks;
// a file is added to.
TEST_F(FileRulesTest, ThePrinterMayBeADeviceOrAFifoAndAFileIsAddedTo) {
  constexpr int kPrinter = file_rules::WriteOnly | file_rules::Create | file_rules::Append | file_rules::Device;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_directory("folder");
  auto start = std::chrono::steady_clock::now();
  file_rules::Opened nobody_reads = file_rules::Open(Host("fifo"), kPrinter);
  EXPECT_EQ(nobody_reads.error, dos::AccessDenied);
  EXPECT_STREQ(nobody_reads.reason, "a FIFO that no program reads");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(file_rules::Open(Host("folder"), kPrinter).error, dos::AccessDenied);

  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  file_rules::Opened fifo = file_rules::Open(Host("fifo"), kPrinter);
  ASSERT_EQ(fifo.error, 0);
  ASSERT_EQ(host::WriteAll(fifo.file, "page"), 0);
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  ::close(static_cast<int>(fifo.file));
  ::close(reader);

  file_rules::Opened device = file_rules::Open("/dev/null", kPrinter);  // root's
  EXPECT_EQ(device.error, 0);
  ::close(static_cast<int>(device.file));
  // Without the printer's flag, neither is one of our files.
  EXPECT_EQ(file_rules::Open("/dev/null", file_rules::WriteOnly).error, dos::AccessDenied);

  for (const char* page : {"one\r\n", "two\r\n"}) {
    file_rules::Opened file = file_rules::Open(Host("list.txt"), kPrinter);
    ASSERT_EQ(file.error, 0);
    ASSERT_EQ(host::WriteAll(file.file, page), 0);
    ::close(static_cast<int>(file.file));
  }
  EXPECT_EQ(ReadFile("list.txt"), "one\r\ntwo\r\n");

  if (!IsRoot()) return;  // only root can give a FIFO to another user
  reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_EQ(::chown("fifo", kNobody, kNobody), 0);
  file_rules::Opened theirs = file_rules::Open(Host("fifo"), kPrinter);
  EXPECT_EQ(theirs.error, dos::AccessDenied);
  EXPECT_STREQ(theirs.reason, "a device or FIFO that belongs to another user");
  ::close(reader);
}

TEST_F(FileRulesTest, AnOwnLinkIsFollowedAndStaysALinkWhenItsTargetIsReplaced) {
  fs::create_directory("text");
  WriteFile("text/hof.ans", "old list");
  ::chmod("text/hof.ans", 0640);
  fs::create_symlink("text/hof.ans", "HOF.ANS");
  file_rules::Opened opened = file_rules::Open(Host("HOF.ANS"), file_rules::ReadOnly);
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(opened.size, 8);
  ::close(static_cast<int>(opened.file));

  ASSERT_EQ(Replace("HOF.ANS", "new list"), 0);
  EXPECT_TRUE(fs::is_symlink("HOF.ANS"));
  EXPECT_EQ(ReadFile("text/hof.ans"), "new list");
  EXPECT_EQ(fs::status("text/hof.ans").permissions(), fs::perms(0640));
  // Nothing is left beside the link or beside its target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator("text"), {}), 1);

  // A dangling own link: the new file is made where it leads.
  fs::create_symlink("text/HOF.ASC", "HOF.ASC");
  ASSERT_EQ(Replace("HOF.ASC", "made"), 0);
  EXPECT_EQ(ReadFile("text/HOF.ASC"), "made");
}

// In a folder that another account can write, that account chooses what
// each name holds: no link is followed there, whoever owns it. A sticky
// folder of one's own keeps the kernel's rule: one's own link is followed.
TEST_F(FileRulesTest, LinksAreJudgedByTheFolderTheyStandIn) {
  WriteFile("target", "kept");
  struct Case {
    const char* what;
    mode_t mode;
    bool followed;
  };
  const Case cases[] = {
      {"a folder only its owner writes", 0755, true},
      {"a folder its group writes", 0775, false},
      {"a folder anyone writes", 0777, false},
      {"a sticky folder anyone writes", 01777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory("open");
    fs::create_symlink(dir_ / "target", "open/HOF.ANS");
    fs::create_directory("open/lists");
    fs::create_symlink(dir_, "open/up");  // a folder on the way
    ASSERT_EQ(::chmod("open", c.mode), 0);
    for (const char* name : {"open/HOF.ANS", "open/up/target"}) {
      SCOPED_TRACE(name);
      file_rules::Opened opened = file_rules::Open(Host(name), file_rules::ReadOnly);
      if (opened.file != host::NoFile) ::close(static_cast<int>(opened.file));
      EXPECT_EQ(opened.error, c.followed ? 0 : dos::AccessDenied);
      if (!c.followed) {
        EXPECT_STREQ(opened.reason, file_rules::LinkInOpenFolder);
      }
    }
    EXPECT_EQ(Replace("open/HOF.ANS", "new"), c.followed ? 0 : dos::AccessDenied);
    EXPECT_EQ(ReadFile("target"), c.followed ? "new" : "kept");
    EXPECT_TRUE(fs::is_symlink("open/HOF.ANS"));
    WriteFile("target", "kept");
    fs::remove_all("open");
  }
  // The folder's owner is what counts for root: a door's folder that only
  // the door writes is still its to change.
  if (!IsRoot()) return;
  fs::create_directory("door");
  fs::create_symlink(dir_ / "target", "door/HOF.ANS");
  ASSERT_EQ(::chown("door", kNobody, kNobody), 0);
  ASSERT_EQ(::chmod("door", 0755), 0);
  EXPECT_EQ(Replace("door/HOF.ANS", "new"), dos::AccessDenied);
  // In a sticky folder of root's, another user's link is not followed.
  ASSERT_EQ(::chown("door", 0, 0), 0);
  ASSERT_EQ(::chmod("door", 01777), 0);
  ASSERT_EQ(::lchown("door/HOF.ANS", kNobody, kNobody), 0);
  EXPECT_EQ(Replace("door/HOF.ANS", "new"), dos::AccessDenied);
  EXPECT_EQ(ReadFile("target"), "kept");
}

// The new version is on the disk before it takes the name, and the name
// after; a folder that cannot be synced fails the change, the old file put
// back where the file system can trade names in one step.
TEST_F(FileRulesTest, ANewVersionIsSyncedBeforeItsRenameAndItsFolderAfter) {
  WriteFile("SONGS.DAT", "old");
  DisarmFileFaults();
  ASSERT_EQ(Replace("SONGS.DAT", "new"), 0);
  EXPECT_EQ(FileCallCount(FileCall::Sync), 1);
  EXPECT_EQ(FileCallCount(FileCall::Rename), 1);
  EXPECT_EQ(FileCallCount(FileCall::SyncFolder), 1);
  ArmFileFault(FileCall::Rename, 1, EIO);
  EXPECT_EQ(Replace("SONGS.DAT", "newer"), dos::HardwareFailure);
  EXPECT_EQ(FileCallCount(FileCall::Sync), 1);        // before the rename
  EXPECT_EQ(FileCallCount(FileCall::SyncFolder), 0);  // none after a rename that failed
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new");

  ArmFileFault(FileCall::SyncFolder, 1, EIO);
  EXPECT_EQ(Replace("SONGS.DAT", "newer"), dos::HardwareFailure);
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new");
  ArmFileFault(FileCall::SyncFolder, 1, EIO);
  EXPECT_EQ(Replace("HOF.ANS", "made"), dos::HardwareFailure);  // no old file to keep: told all the same
  DisarmFileFaults();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);  // no new version left beside them
}

// What a run that is gone left: its temporary files, and the second link
// of a rename cut short, go at the next run; a live run's file stays.
TEST_F(FileRulesTest, ADeadRunsLeftoversGoWithTheNextRun) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = "HOF.ANS." + std::to_string(dead) + ".tmp";
  const std::string live = "HOF.ANS." + std::to_string(::getppid()) + ".tmp";
  for (const std::string& name : {gone, live, std::string("HOF.ASC.") + std::to_string(dead) + ".tmp",
                                  std::string("HOF.ANS.x.tmp")}) {
    WriteFile(name, "left");
  }
  ASSERT_EQ(Replace("HOF.ANS", "new"), 0);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists("HOF.ASC." + std::to_string(dead) + ".tmp"));
  EXPECT_TRUE(fs::exists("HOF.ANS.x.tmp"));

  // A second link: refused for root as a hard link, unless it is a dead
  // run's own name.
  if (!IsRoot()) return;
  WriteFile("SONGS.DAT", "songs");
  ASSERT_EQ(::link("SONGS.DAT", ("SONGS.DAT." + std::to_string(dead) + ".tmp").c_str()), 0);
  file_rules::Opened opened = file_rules::Open(Host("SONGS.DAT"), file_rules::ReadWrite);
  EXPECT_EQ(opened.error, 0);
  if (opened.file != host::NoFile) ::close(static_cast<int>(opened.file));
  EXPECT_FALSE(fs::exists("SONGS.DAT." + std::to_string(dead) + ".tmp"));
  EXPECT_EQ(fs::hard_link_count("SONGS.DAT"), 1u);
}

// A new file takes the modes the umask leaves; a new version the old
// file's, whatever the umask, but never its set-user or set-group bits.
TEST_F(FileRulesTest, NewFilesFollowTheUmaskAndNoNewVersionIsSetUserOrSetGroup) {
  struct Case {
    mode_t umask;
    mode_t old_mode;  // 0: no old file
    mode_t mode;
  };
  const Case cases[] = {{022, 0, 0644}, {077, 0, 0600}, {022, 06755, 0755}, {077, 02640, 0640}, {077, 0664, 0664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.old_mode));
    fs::remove("SONGS.DAT");
    if (c.old_mode != 0) {
      WriteFile("SONGS.DAT", "old");
      ASSERT_EQ(::chmod("SONGS.DAT", c.old_mode), 0);
    }
    const mode_t before = ::umask(c.umask);
    const int replaced = Replace("SONGS.DAT", "new");
    ::umask(before);
    ASSERT_EQ(replaced, 0);
    struct stat info {};
    ASSERT_EQ(::stat("SONGS.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

// A sysop who is not root: a link of root's, or of one's own, in a folder
// only one's own account writes, is followed and stays a link.
TEST_F(FileRulesTest, ASysopWhoIsNotRootFollowsRootsLinkAndTheirOwn) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give the folder to another user";
  fs::permissions(dir_, fs::perms(0755));
  fs::create_directory("mine");
  WriteFile("mine/list", "old");
  fs::create_symlink(dir_ / "mine/list", "mine/HOF.ANS");  // root's
  fs::create_symlink(dir_ / "mine/list", "mine/HOF.ASC");
  for (const char* name : {"mine", "mine/list"}) ASSERT_EQ(::chown(name, kNobody, kNobody), 0);
  ASSERT_EQ(::lchown("mine/HOF.ASC", kNobody, kNobody), 0);  // the sysop's own
  int result = RunAsOrdinaryUser([&] {
    if (Replace("mine/HOF.ANS", "by root's link") != 0) return 1;
    if (ReadFile("mine/list") != "by root's link") return 2;
    return Replace("mine/HOF.ASC", "by my link") == 0 && ReadFile("mine/list") == "by my link" ? 0 : 3;
  });
  if (result == 99) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_symlink("mine/HOF.ANS"));
  EXPECT_TRUE(fs::is_symlink("mine/HOF.ASC"));
}

TEST_F(FileRulesTest, ANewVersionIsPrivateUntilItTakesThePlaceOfTheFile) {
  WriteFile("HOF.ANS", "old");
  ::chmod("HOF.ANS", 0644);
  file_rules::Aside aside;
  host::File fd = host::NoFile;
  ASSERT_EQ(aside.Begin(Host("HOF.ANS"), {}, fd), 0);
  struct stat info {};
  ASSERT_EQ(::fstat(static_cast<int>(fd), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(aside.Commit(fd), 0);
  EXPECT_EQ(fs::status("HOF.ANS").permissions(), fs::perms(0644));

  // A listing that appeared meanwhile is replaced: the run's list is the
  // one that counts. SONGS.DAT made meanwhile by another session is kept.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    fs::remove("NEW.TXT");
    ASSERT_EQ(aside.Begin(Host("NEW.TXT"), {}, fd), 0);
    ASSERT_EQ(::write(static_cast<int>(fd), "ours", 4), 4);
    WriteFile("NEW.TXT", "theirs");
    ASSERT_EQ(aside.Commit(fd, keep), 0);
    EXPECT_EQ(ReadFile("NEW.TXT"), keep ? "theirs" : "ours");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
  }
}

TEST_F(FileRulesTest, TheTemporaryNameIsMadeAfreshWhateverStoodThere) {
  WriteFile("victim", "untouched");
  WriteFile("SONGS.DAT", "old");
  fs::create_symlink(dir_ / "victim", "SONGS.TMP");  // an old copy's name, in another case
  ASSERT_EQ(Replace("SONGS.DAT", "new", "songs.Tmp"), 0);
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new");
  EXPECT_EQ(ReadFile("victim"), "untouched");
  EXPECT_FALSE(fs::exists(fs::symlink_status("SONGS.TMP")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("songs.Tmp")));
}

TEST_F(FileRulesTest, AReplacementGivenUpLeavesTheOldFileAndNoTemporaryFile) {
  WriteFile("HOF.ASC", "old list");
  {
    ScriptedConsole scripted("");
    TextFile file(scripted.console, "HOF.ASC");
    file.Rewrite();
    file.WriteLine(std::string(10000, 'x'));  // past the buffer: part of it is on the disk
  }  // never closed: the run failed
  EXPECT_EQ(ReadFile("HOF.ASC"), "old list");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);

  // The program's own fixed name goes as well: a copy cut short would keep
  // a full disk full.
  WriteFile("SONGS.DAT", "old songs");
  {
    RecordFile copy("SONGS.DAT", 4);
    copy.RewriteAside("songs.Tmp");
    copy.Write(std::vector<std::uint8_t>(4, 'x'));
    EXPECT_TRUE(fs::exists("songs.Tmp"));
  }
  EXPECT_EQ(ReadFile("SONGS.DAT"), "old songs");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
}

TEST_F(FileRulesTest, AWaitingLockTakesTheFileTheHolderPutInPlace) {
  WriteFile("SONGS.DAT", std::string(8, 'o'));
  WriteFile("new", std::string(12, 'n'));
  LockHolder holder(Host("SONGS.DAT"), F_WRLCK, 300, Host("new"));
  ASSERT_TRUE(holder.Locked());

  RecordFile probe("SONGS.DAT", 4);
  EXPECT_EQ(probe.TryReset(ModeReadWrite | ShareDenyAll), dos::AccessDenied);
  EXPECT_TRUE(probe.LockConflict());

  RecordFile file("SONGS.DAT", 4);
  auto start = std::chrono::steady_clock::now();
  file.ResetLocked(Lock::Exclusive);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(file.Size(), 3);  // the new file's 12 bytes, not the old one's 8
  EXPECT_EQ(holder.Wait(), 0);
  file.Close();
}

TEST_F(FileRulesTest, ARefusedFileIsNoLockConflict) {
  WriteFile("PLAYER.MDR", "x");
  ::chmod("PLAYER.MDR", 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (IsRoot() && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(99);
    RecordFile file("PLAYER.MDR", 90);
    int error = file.TryReset(ModeRead | ShareDenyWrite);
    ::_exit(error == dos::AccessDenied && !file.LockConflict() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder that may be written and entered but not read is synced all the
// same, through its file system, and a failure there is the change's.
TEST_F(FileRulesTest, AFolderThatCannotBeReadIsStillSynced) {
  fs::permissions(dir_, fs::perms(0755));
  fs::create_directory("wx");
  fs::permissions("wx", fs::perms(0333));
  int result = RunAsOrdinaryUser([&] {
    file_rules::Aside aside;
    host::File fd = host::NoFile;
    if (aside.Begin(Host("wx/HOF.ANS"), {}, fd) != 0 || ::write(static_cast<int>(fd), "list", 4) != 4) return 1;
    DisarmFileFaults();
    if (aside.Commit(fd) != 0) return 2;
    if (FileCallCount(FileCall::SyncFolder) != 1) return 3;
    ArmFileFault(FileCall::SyncFolder, 1, EIO);
    if (aside.Begin(Host("wx/HOF.ANS"), {}, fd) != 0) return 4;
    return aside.Commit(fd) == dos::HardwareFailure ? 0 : 5;
  });
  fs::permissions("wx", fs::perms(0755));
  if (result == 99) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile("wx/HOF.ANS"), "list");
}

// A file that cannot be made, or made anew, because of its folder says so:
// the file itself may well be writable.
TEST_F(FileRulesTest, AFolderThatMayNotBeWrittenIsNamedAsTheCause) {
  fs::permissions(dir_, fs::perms(0755));
  fs::create_directory("ro");
  WriteFile("ro/HOF.ANS", "old list");
  fs::permissions("ro/HOF.ANS", fs::perms(0666));
  fs::permissions("ro", fs::perms(0555));
  const std::string folder_reason =
      "the folder it is in may not be written (a new file, or a new version of one, is made there)";
  int result = RunAsOrdinaryUser([&] {
    file_rules::Aside aside;
    host::File fd = host::NoFile;
    if (aside.Begin(Host("ro/HOF.ANS"), {}, fd) != dos::AccessDenied || aside.Reason() != folder_reason) return 1;
    file_rules::Opened made = file_rules::Open(Host("ro/NEW.TXT"), file_rules::WriteOnly | file_rules::Create);
    if (made.error != dos::AccessDenied || made.reason != folder_reason) return 2;
    // The file itself may be written where it is.
    file_rules::Opened existing = file_rules::Open(Host("ro/HOF.ANS"), file_rules::WriteOnly | file_rules::Create);
    return existing.error == 0 ? 0 : 3;
  });
  fs::permissions("ro", fs::perms(0755));
  if (result == 99) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(result, 0);
}

// Links and files that the door's account planted: only root can make them
// belong to another user, so these run as root only.
TEST_F(FileRulesTest, LinksAndHardLinksOfAnotherUserAreNeverUsed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  WriteFile("secret", "root only");
  ::chmod("secret", 0600);
  for (const char* name : {"PLAYER.MDR", "HOF.ANS", "songs.Tmp"}) fs::create_symlink(dir_ / "secret", name);
  fs::create_symlink(dir_ / "missing", "HOF.ASC");
  for (const char* name : {"PLAYER.MDR", "HOF.ANS", "songs.Tmp", "HOF.ASC"}) {
    ASSERT_EQ(::lchown(name, kNobody, kNobody), 0);
  }
  for (const char* name : {"PLAYER.MDR", "HOF.ANS", "HOF.ASC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_rules::Open(Host(name), file_rules::ReadOnly).error, dos::AccessDenied);
    EXPECT_EQ(file_rules::Open(Host(name), file_rules::WriteOnly | file_rules::Create | file_rules::Truncate).error, dos::AccessDenied);
    EXPECT_EQ(Replace(name, "planted"), dos::AccessDenied);
  }
  EXPECT_FALSE(fs::exists("missing"));

  // A trusted link to a link of another user is refused as well.
  fs::create_symlink(dir_ / "HOF.ANS", "chain");
  EXPECT_EQ(file_rules::Open(Host("chain"), file_rules::ReadOnly).error, dos::AccessDenied);

  // So is a link of theirs among the folders on the way, however the name
  // is given, and a trusted one whose target goes through one of theirs.
  fs::create_directory("private");
  WriteFile("private/secret", "root only");
  fs::create_symlink(dir_ / "private", "lists");
  ASSERT_EQ(::lchown("lists", kNobody, kNobody), 0);
  fs::create_symlink("lists/secret", "mine");
  for (const char* name : {"lists/secret", "lists/../lists/new", "mine"}) {
    SCOPED_TRACE(name);
    for (const std::string& path : {std::string(name), Host(name)}) {
      file_rules::Opened opened = file_rules::Open(path, file_rules::ReadOnly);
      EXPECT_EQ(opened.error, dos::AccessDenied);
      EXPECT_STREQ(opened.reason, "a symbolic link that belongs to another user; it is not followed");
    }
    EXPECT_EQ(Replace(name, "planted"), dos::AccessDenied);
  }
  EXPECT_EQ(ReadFile("private/secret"), "root only");
  EXPECT_FALSE(fs::exists("private/new"));

  // A hard link to a file of another user counts as a link of theirs.
  WriteFile("theirs", "x");
  ASSERT_EQ(::chown("theirs", kNobody, kNobody), 0);
  ASSERT_EQ(::link("theirs", "SONGS.DAT"), 0);
  EXPECT_EQ(file_rules::Open(Host("SONGS.DAT"), file_rules::ReadWrite).error, dos::AccessDenied);
  ASSERT_EQ(::unlink("theirs"), 0);  // one link only: the door's own file, as usual
  EXPECT_EQ(file_rules::Open(Host("SONGS.DAT"), file_rules::ReadWrite).error, 0);
  // For root, even a file of root's own with a second link: anyone may have
  // linked it where the system lets a link to an unreadable file be made.
  ASSERT_EQ(::link("secret", "PLAYER.DAT"), 0);
  EXPECT_EQ(file_rules::Open(Host("PLAYER.DAT"), file_rules::ReadOnly).error, dos::AccessDenied);

  // The program's own temporary name is simply made afresh.
  WriteFile("SONGS.DAT", "old");
  EXPECT_EQ(Replace("SONGS.DAT", "new", "songs.Tmp"), 0);
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new");
  EXPECT_EQ(ReadFile("secret"), "root only");
}

TEST_F(FileRulesTest, AReplacementKeepsOwnerGroupAndMode) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give a file to another user";
  for (mode_t mode : {0664, 0640}) {
    SCOPED_TRACE(mode);
    WriteFile("SONGS.DAT", "old");
    ASSERT_EQ(::chown("SONGS.DAT", kNobody, kNobody), 0);
    ASSERT_EQ(::chmod("SONGS.DAT", mode), 0);
    mode_t umask_before = ::umask(077);
    EXPECT_EQ(Replace("SONGS.DAT", "new", "songs.Tmp"), 0);
    ::umask(umask_before);
    struct stat info {};
    ASSERT_EQ(::stat("SONGS.DAT", &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

}  // namespace
