// The platform file behind the system-call seam, on the platform the tests
// run on: the calls whose answers differ between systems, and the rows that
// only one system has. The same tables run on every target; a row that
// cannot exist on one says so where it is skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include "console/stop.h"
#include "conversion/text_file.h"
#include "platform/console_line.h"
#include "platform/native.h"
#include "platform/system.h"
#include "platform/windows_errors.h"
#include "harness/expected.h"
#include "harness/scratch.h"
#include "harness/scripted.h"
#include "iosubs/iosubs.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
const char* const NULL_DEVICE = "NUL";
int make_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY); }
int dup_fd(int fd) { return _dup(fd); }
int dup_onto(int fd, int onto) { return _dup2(fd, onto); }
int close_fd(int fd) { return _close(fd); }
// wine keeps the read-only attribute in the Unix mode, which root may
// ignore, and CI runs as root; Windows itself has no such user.
bool running_as_root() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
#else
constexpr bool WINDOWS = false;
const char* const NULL_DEVICE = "/dev/null";
int make_pipe(int fds[2]) { return ::pipe(fds); }
int dup_fd(int fd) { return ::dup(fd); }
int dup_onto(int fd, int onto) { return ::dup2(fd, onto); }
int close_fd(int fd) { return ::close(fd); }
bool running_as_root() { return ::geteuid() == 0; }
#endif

// Names as the tool holds them: UTF-8 bytes.
std::string utf8(const fs::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Each test works in a scratch directory of its own, by relative names.
class Platform : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh_run(); }
  void TearDown() override { harness::fresh_run(); }
  std::string path(const std::string& name) const { return utf8(dir / from_utf8(name)); }
  void make_file(const std::string& name, const std::string& bytes) const {
    std::FILE* f = platform::sys.fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  harness::scratch_dir scratch;
  harness::working_dir here{scratch.path()};
  const fs::path dir = ".";
};

TEST_F(Platform, OnlyAConsoleIsATerminal) {
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  EXPECT_FALSE(platform::sys.is_terminal(fds[0]));
  EXPECT_FALSE(platform::sys.is_terminal(fds[1]));
  close_fd(fds[0]);
  close_fd(fds[1]);

  int file = platform::sys.open(path("f.txt").c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(platform::sys.is_terminal(file));
  platform::sys.close(file);

  // Where the C library's own test says yes.
  int null_device = platform::sys.open(NULL_DEVICE, platform::OPEN_READ_WRITE);
  ASSERT_GE(null_device, 0);
  EXPECT_FALSE(platform::sys.is_terminal(null_device));
  platform::file_facts facts;
  ASSERT_EQ(platform::sys.describe(null_device, &facts), 0);
  EXPECT_FALSE(facts.regular);
  EXPECT_EQ(platform::sys.write(null_device, "abc", 3), 3);
  platform::sys.close(null_device);
}

TEST_F(Platform, FactsPositionAndCut) {
  int fd = platform::sys.open(path("cut.bin").c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(fd, 0);
  // A line end written is a line end stored: no translation either way.
  const char bytes[] = "ab\r\ncd\n\x1a" "ef";
  ASSERT_EQ(platform::sys.write(fd, bytes, 10), 10);
  platform::file_facts facts;
  ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
  EXPECT_TRUE(facts.regular);
  EXPECT_EQ(facts.size, 10);
  EXPECT_EQ(platform::sys.seek(fd, 4, platform::SEEK_FROM_START), 4);
  EXPECT_EQ(platform::sys.seek(fd, 0, platform::SEEK_FROM_CURRENT), 4);
  ASSERT_EQ(platform::sys.truncate(fd, 4), 0);
  ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
  EXPECT_EQ(facts.size, 4);
  EXPECT_EQ(platform::sys.seek(fd, 0, platform::SEEK_FROM_START), 0);
  char back[16] = {};
  EXPECT_EQ(platform::sys.read(fd, back, sizeof back), 4);
  EXPECT_EQ(std::string(back, 4), "ab\r\n");
  EXPECT_EQ(platform::sys.close(fd), 0);
#ifndef _WIN32  // there a closed number goes to the C library's invalid-parameter handler
  // Closed for good: the number names nothing any more.
  errno = 0;
  EXPECT_EQ(platform::sys.read(fd, back, 1), -1);
  EXPECT_EQ(errno, EBADF);
#endif
}

// Offsets past 2 GiB, as a text grid file of more than 67 million lines has
// them, on every host: a 32-bit host with 32-bit offsets would refuse the
// seek, the write or the open. The file is sparse where the system allows.
TEST_F(Platform, FilesPastTwoGibibytes) {
  const int64_t beyond = (int64_t{3} << 30) + 5;
  int fd = platform::sys.open(path("big.bin").c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::sys.seek(fd, beyond, platform::SEEK_FROM_START), beyond);
  EXPECT_EQ(platform::sys.write(fd, "end", 3), 3);
  EXPECT_EQ(platform::sys.seek(fd, 0, platform::SEEK_FROM_CURRENT), beyond + 3);
  platform::file_facts facts;
  ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
  EXPECT_EQ(facts.size, beyond + 3);
  ASSERT_EQ(platform::sys.truncate(fd, (int64_t{1} << 31) + 1), 0);
  ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
  EXPECT_EQ(facts.size, (int64_t{1} << 31) + 1);
  EXPECT_EQ(platform::sys.close(fd), 0);
  // The binary stream routines open such a file as well.
  std::FILE* f = platform::sys.fopen(path("big.bin").c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) std::fclose(f);
}

// A link a row needs, which a file system may not make.
enum link_need { NO_LINK, SYMBOLIC_LINK, HARD_LINK };

// One name and the answer for it: its existence, or whether it names the
// file the test holds open.
struct name_row {
  const char* name;  ///< of the row
  const char* path;  ///< in the scratch directory
  bool answer;
  link_need need = NO_LINK;
};

std::string row_name(const ::testing::TestParamInfo<name_row>& row) { return row.param.name; }

class ExistenceOfNames : public Platform, public ::testing::WithParamInterface<name_row> {};

TEST_P(ExistenceOfNames, AsTheExistenceTestAnswers) {
  const name_row& r = GetParam();
  make_file("here.txt", "x");
  fs::create_directory(dir / "sub");
  if (r.need == SYMBOLIC_LINK) {
    std::error_code ec;
    fs::create_symlink(dir / "missing.txt", dir / "dangling.txt", ec);
    if (!ec) fs::create_symlink(dir / "here.txt", dir / "link.txt", ec);
    if (ec) GTEST_SKIP() << "this file system makes no symbolic link here: " << ec.message();
  }
  EXPECT_EQ(platform::sys.exists(path(r.path).c_str()), r.answer) << r.path;
}

INSTANTIATE_TEST_SUITE_P(, ExistenceOfNames,
                         ::testing::Values(name_row{"AFile", "here.txt", true},
                                           name_row{"ADirectory", "sub", true},  // a directory counts
                                           name_row{"ADirectoryWithItsSlash", "sub/", true},
                                           name_row{"AMissingFile", "missing.txt", false},
                                           name_row{"AMissingFolder", "missing/x.txt", false},
                                           name_row{"ALinkToAFile", "link.txt", true, SYMBOLIC_LINK},
                                           // a link to nothing names no file
                                           name_row{"ADanglingLink", "dangling.txt", false, SYMBOLIC_LINK}),
                         row_name);

// Each mode as the text grid file uses it, and which refusals send the file
// channel on to the next, more modest mode.
TEST_F(Platform, OpenModesAndWhatCountsAsLackOfAccess) {
  make_file("old.txt", "old");
  int fd = platform::sys.open(path("old.txt").c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(fd, 0);
  platform::file_facts facts;
  ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
  EXPECT_EQ(facts.size, 3);  // nothing is cut at the open
  platform::sys.close(fd);

  fd = platform::sys.open(path("new.txt").c_str(), platform::OPEN_WRITE_ONLY);
  ASSERT_GE(fd, 0);
  char c;
  EXPECT_EQ(platform::sys.read(fd, &c, 1), -1);
  platform::sys.close(fd);
  EXPECT_TRUE(fs::exists(dir / "new.txt"));

  // A directory cannot be opened for writing, and says so: Windows refuses
  // it for lack of access, which the platform file tells apart.
  fs::create_directory(dir / "adir");
  for (platform::open_mode mode : {platform::OPEN_READ_WRITE, platform::OPEN_READ_ONLY, platform::OPEN_WRITE_ONLY}) {
    errno = 0;
    fd = platform::sys.open(path("adir").c_str(), mode);
    if (fd >= 0) {
      // POSIX lets a directory be opened for reading; the file channel's
      // first attempt has failed with EISDIR already and is not repeated.
      EXPECT_FALSE(WINDOWS);
      EXPECT_EQ(mode, platform::OPEN_READ_ONLY);
      platform::sys.close(fd);
      continue;
    }
    EXPECT_EQ(errno, EISDIR) << mode;
    EXPECT_FALSE(platform::lack_of_access(errno));
  }
  EXPECT_TRUE(platform::lack_of_access(EACCES));
  EXPECT_TRUE(platform::lack_of_access(EPERM));
  for (int err : {ENOENT, EISDIR, ENOSPC, EINVAL, EILSEQ, ENAMETOOLONG}) EXPECT_FALSE(platform::lack_of_access(err)) << err;
}

// Root writes through permission bits, so as root the check runs in a child
// that has become an ordinary user (nobody), as CI runs as root.
TEST_F(Platform, ReadOnlyFileOpensForReadingOnly) {
  make_file("ro.txt", "keep");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string ro = path("ro.txt");
  // 0 when every check holds, else the number of the first that fails.
  auto checks = [&ro]() {
    errno = 0;
    if (platform::sys.open(ro.c_str(), platform::OPEN_READ_WRITE) != -1) return 1;
    if (!platform::lack_of_access(errno)) return 2;
    const int fd = platform::sys.open(ro.c_str(), platform::OPEN_READ_ONLY);
    if (fd < 0) return 3;
    platform::sys.close(fd);
    return 0;
  };
#ifdef _WIN32
  if (running_as_root()) GTEST_SKIP() << "root may write a read-only file";
  EXPECT_EQ(checks(), 0);
#else
  if (!running_as_root()) {
    EXPECT_EQ(checks(), 0);
  } else {
    // nobody opens the file by its relative name, so it needs to search
    // this directory only, not the folders above it (TMPDIR may be closed).
    fs::permissions(dir, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // nobody: the user and group of that name, or 65534 where there is none.
      const struct passwd* pw = ::getpwnam("nobody");
      const uid_t uid = pw != nullptr ? pw->pw_uid : 65534;
      const gid_t gid = pw != nullptr ? pw->pw_gid : 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(77);
      _exit(checks());
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "root here cannot become nobody";
    EXPECT_EQ(WEXITSTATUS(st), 0) << "check that failed as nobody";
  }
#endif
  fs::permissions(dir / "ro.txt", fs::perms::owner_write, fs::perm_options::add);
}

// The write-only fallback: the system refuses reading and writing, then
// reading, for lack of access, as a file whose access list allows writing
// only makes it do (no emulator shows this: wine opens every write request
// for reading too). The file channel must then write through the third way.
int g_refusals = 0;
int refuse_reading(const char* path, platform::open_mode mode) {
  if (mode != platform::OPEN_WRITE_ONLY) {
    ++g_refusals;
    errno = EACCES;
    return -1;
  }
  return platform::defaults().open(path, mode);
}

char g_name[72];
char g_infile[72];
void open_write_only_and_write() {
  platform::sys.open = refuse_reading;
  platform::sys.close = platform::defaults().close;
  stop::set_statement(stop::STMT_OPEN);
  text_file::open(g_name, 72);
  stop::set_statement(stop::STMT_HEADER);
  text_file::claim(g_infile);
  text_file::write_header(g_infile);
  int status = 0;
  text_file::close_at_end(status);
}

TEST_F(Platform, WriteOnlyFallbackAfterTwoRefusals) {
  const std::string out = path("wo.txt");
  ASSERT_LE(out.size(), 72u);
  std::memset(g_name, ' ', 72);
  std::memcpy(g_name, out.data(), out.size());
  std::memset(g_infile, ' ', 72);
  std::memcpy(g_infile, "in.bin", 6);
  g_refusals = 0;
  harness::script s;
  s.to_file.pass_through = true;
  const harness::ending e = harness::run_until_end(s, open_write_only_and_write);
  EXPECT_FALSE(e.ended) << s.err();
  EXPECT_EQ(g_refusals, 2);
  std::FILE* f = platform::sys.fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[80] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 57u);
  std::fclose(f);
  EXPECT_EQ(std::string(buf), expected::header_line("in.bin"));
}

// Runs check as another holder of locks: a child process where locks belong
// to the process, the same process where they belong to the descriptor.
int as_another_holder(int (*check)(const char* path), const char* path) {
#ifdef _WIN32
  return check(path);
#else
  const pid_t pid = ::fork();
  if (pid == 0) _exit(check(path));
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
#endif
}

// 0 when the lock is refused as held elsewhere and the data can be read all
// the same, else the number of the check that failed.
int refused_but_readable(const char* path) {
  const int fd = platform::sys.open(path, platform::OPEN_READ_WRITE);
  if (fd < 0) return 1;
  errno = 0;
  if (platform::sys.lock(fd) != -1) return 2;
  if (errno != EAGAIN && errno != EACCES) return 3;  // the two answers that mean "held"
  char buf[4];
  if (platform::sys.read(fd, buf, 4) != 4 || std::memcmp(buf, "data", 4) != 0) return 4;
  platform::sys.close(fd);
  return 0;
}

int lockable(const char* path) {
  const int fd = platform::sys.open(path, platform::OPEN_WRITE_ONLY);
  if (fd < 0) return 1;
  const int locked = platform::sys.lock(fd);
  platform::sys.close(fd);
  return locked == 0 ? 0 : 2;
}

// Another holder of bytes [start, start + len) of a file while the object
// lives: a child process with a record lock of its own where locks belong
// to the process, another handle of this process where they belong to the
// handle.
class range_holder {
 public:
  range_holder(const std::string& path, int64_t start, int64_t len) {
#ifdef _WIN32
    fd_ = platform::sys.open(path.c_str(), platform::OPEN_READ_WRITE);
    if (fd_ < 0) return;
    at_.Offset = static_cast<DWORD>(static_cast<uint64_t>(start) & 0xFFFFFFFFu);
    at_.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(start) >> 32);
    low_ = static_cast<DWORD>(static_cast<uint64_t>(len) & 0xFFFFFFFFu);
    high_ = static_cast<DWORD>(static_cast<uint64_t>(len) >> 32);
    holding_ = LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)),
                          LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low_, high_, &at_) != 0;
#else
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock l = {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      l.l_start = static_cast<off_t>(start);
      l.l_len = static_cast<off_t>(len);
      const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0 ? 1 : 0;
      if (::write(ready[1], &held, 1) != 1) _exit(1);
      char c;
      while (::read(release_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char held = 0;
    holding_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
#endif
  }
  ~range_holder() {
#ifdef _WIN32
    if (holding_) UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), 0, low_, high_, &at_);
    if (fd_ >= 0) platform::sys.close(fd_);
#else
    ::close(release_[1]);
    int st = 0;
    if (pid_ > 0) {
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
#endif
  }
  range_holder(const range_holder&) = delete;
  range_holder& operator=(const range_holder&) = delete;
  bool holding() const { return holding_; }

 private:
  bool holding_ = false;
#ifdef _WIN32
  int fd_ = -1;
  OVERLAPPED at_ = {};
  DWORD low_ = 0, high_ = 0;
#else
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
#endif
};

// The lock covers its one byte and no other: a holder of the file's first
// bytes, or of a byte beside the lock's, never refuses it; a holder of that
// byte does.
TEST_F(Platform, LockCoversItsOneByteAlone) {
  using platform::native::LOCK_OFFSET;
  make_file("held.txt", "data");
  const std::string p = path("held.txt");
  const struct {
    const char* what;
    int64_t start;
    int64_t len;
    bool refused;
  } rows[] = {
      {"the first hundred bytes", 0, 100, false},
      {"the byte before the lock's", LOCK_OFFSET - 1, 1, false},
      {"the byte after the lock's", LOCK_OFFSET + 1, 1, false},
      {"the lock's byte", LOCK_OFFSET, 1, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const range_holder other(p, r.start, r.len);
    ASSERT_TRUE(other.holding());
    const int fd = platform::sys.open(p.c_str(), platform::OPEN_READ_WRITE);
    ASSERT_GE(fd, 0);
    errno = 0;
    const int locked = platform::sys.lock(fd);
    if (r.refused) {
      EXPECT_EQ(locked, -1);
      EXPECT_EQ(errno, EAGAIN);
    } else {
      EXPECT_EQ(locked, 0) << std::strerror(errno);
    }
    platform::sys.close(fd);
  }
}

// The text grid file's lock: one holder at a time, no reader refused (where
// locks are mandatory too), and gone with the descriptor that took it.
TEST_F(Platform, LockHasOneHolderAndNoReaderIsRefused) {
  make_file("locked.txt", "data");
  const std::string p = path("locked.txt");
  const int fd = platform::sys.open(p.c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(platform::sys.lock(fd), 0) << std::strerror(errno);
  EXPECT_EQ(as_another_holder(refused_but_readable, p.c_str()), 0);
  std::FILE* reader = platform::sys.fopen(p.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, reader), 4u);
  std::fclose(reader);
  platform::sys.close(fd);
  EXPECT_EQ(as_another_holder(lockable, p.c_str()), 0);
}

class SameFileByEveryPath : public Platform, public ::testing::WithParamInterface<name_row> {};

// A row's path names the file held open, another file or none: "." stands
// for the file's name by way of the directory ".", "absolute" for its
// absolute name and "null device" for the system's null device.
TEST_P(SameFileByEveryPath, AsTheSameFileTestAnswers) {
  const name_row& r = GetParam();
  make_file("grid.bin", "grid");
  make_file("twin.bin", "grid");  // the same bytes, another file
  std::error_code ec;
  if (r.need == HARD_LINK) fs::create_hard_link(dir / "grid.bin", dir / "hard.bin", ec);
  if (r.need == SYMBOLIC_LINK) fs::create_symlink(dir / "grid.bin", dir / "soft.bin", ec);
  if (ec) GTEST_SKIP() << "this file system makes no such link here: " << ec.message();
  const std::string name = r.path;
  const std::string p = name == "." ? utf8(dir / "." / "grid.bin")
                        : name == "absolute" ? utf8(fs::absolute("grid.bin"))
                        : name == "null device" ? std::string(NULL_DEVICE)
                                                : path(name);
  int fd = platform::sys.open(path("grid.bin").c_str(), platform::OPEN_READ_WRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::sys.same_file(p.c_str(), fd), r.answer) << p;
  platform::sys.close(fd);
}

INSTANTIATE_TEST_SUITE_P(, SameFileByEveryPath,
                         ::testing::Values(name_row{"ItsName", "grid.bin", true},
                                           name_row{"ThroughDot", ".", true},
                                           name_row{"Absolute", "absolute", true},
                                           name_row{"AHardLink", "hard.bin", true, HARD_LINK},
                                           name_row{"ASymbolicLink", "soft.bin", true, SYMBOLIC_LINK},
                                           name_row{"ATwin", "twin.bin", false},
                                           name_row{"AMissingFile", "missing.bin", false},
                                           name_row{"TheNullDevice", "null device", false}),
                         row_name);

#ifdef __linux__
// Two files with the same inode number on different devices are not the same
// file. Two fresh tmpfs mounts, in a mount namespace of a child of this test,
// number their first files alike.
TEST_F(Platform, EqualInodeNumbersOnTwoDevicesAreTwoFiles) {
  const std::string a = path("a"), b = path("b");
  fs::create_directory(a);
  fs::create_directory(b);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", a.c_str(), "tmpfs", 0, "size=64k") != 0 ||
        ::mount("tmpfs", b.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    const std::string fa = a + "/f", fb = b + "/f";
    const int fd = platform::sys.open(fa.c_str(), platform::OPEN_READ_WRITE);
    const int other = platform::sys.open(fb.c_str(), platform::OPEN_READ_WRITE);
    struct stat sa, sb;
    if (fd < 0 || other < 0 || ::fstat(fd, &sa) != 0 || ::fstat(other, &sb) != 0) _exit(1);
    if (sa.st_ino != sb.st_ino || sa.st_dev == sb.st_dev) _exit(78);
    if (!platform::sys.same_file(fa.c_str(), fd)) _exit(2);
    if (platform::sys.same_file(fb.c_str(), fd)) _exit(3);
    _exit(0);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no tmpfs mounts in a mount namespace here: not allowed";
  if (WEXITSTATUS(st) == 78) GTEST_SKIP() << "the two tmpfs mounts numbered their files differently";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "1: no files, 2: a file is not itself, 3: the other device's file was taken for it";
}
#endif

// Names are UTF-8 bytes whatever the system's own code page.
TEST_F(Platform, NamesOutsideTheAnsiCodePage) {
  for (const std::string name : {"数据.bin", "über.bin", "Ωμέγα.txt"}) {
    SCOPED_TRACE(name);
    int fd = platform::sys.open(path(name).c_str(), platform::OPEN_READ_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::sys.write(fd, "abcd", 4), 4);
    platform::sys.close(fd);
    EXPECT_TRUE(fs::exists(dir / from_utf8(name)));
    EXPECT_TRUE(platform::sys.exists(path(name).c_str()));
    std::FILE* f = platform::sys.fopen(path(name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
    std::fclose(f);
  }
  // A cut inside a character: POSIX takes the bytes as they are, Windows has
  // no such name.
  const std::string cut = path("数据.bin").substr(0, path("数").size() - 1);
  errno = 0;
  int fd = platform::sys.open(cut.c_str(), platform::OPEN_READ_WRITE);
  if (WINDOWS) {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(platform::sys.exists(cut.c_str()));
    EXPECT_EQ(platform::sys.fopen(cut.c_str(), "rb"), nullptr);
  } else {
    EXPECT_GE(fd, 0);
    platform::sys.close(fd);
  }
}

// With standard descriptors closed, an open may land on one of them; the
// file channel moves it off, past every free standard number.
TEST_F(Platform, DescriptorMovedAboveTheStandardOnes) {
  int saved_in = dup_fd(0);
  int saved_out = dup_fd(1);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  std::fflush(stdout);
  close_fd(0);
  close_fd(1);
  int fd = platform::sys.open(path("low.txt").c_str(), platform::OPEN_READ_WRITE);
  int moved = fd >= 0 ? platform::sys.move_above_standard(fd) : -1;
  // Both standard numbers are free again: nothing was left open on them.
  int probe_a = platform::sys.open(path("probe.txt").c_str(), platform::OPEN_READ_WRITE);
  int probe_b = platform::sys.open(path("probe.txt").c_str(), platform::OPEN_READ_WRITE);
  if (probe_a >= 0) close_fd(probe_a);
  if (probe_b >= 0) close_fd(probe_b);
  dup_onto(saved_in, 0);
  dup_onto(saved_out, 1);
  close_fd(saved_in);
  close_fd(saved_out);

  EXPECT_GE(fd, 0);
  EXPECT_LE(fd, 1);
  EXPECT_GT(moved, 2);
  EXPECT_LE(probe_a, 1);
  EXPECT_LE(probe_b, 1);
  if (moved >= 0) {
    EXPECT_EQ(platform::sys.write(moved, "x", 1), 1);
    platform::sys.close(moved);
  }
}

// The current slot of the binary stream routines is an update stream of
// this C library: a write after a read lands where the read stopped, and a
// read after a write goes on after it.
TEST_F(Platform, UpdateStreamTurnsBetweenWritingAndReading) {
  // The routines cut a path at 30 characters: a name in the current directory.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  const std::string name = "update.bin";
  const std::string fixed = name + std::string(72 - name.size(), ' ');
  iosubs::initialize();
  iosubs::openw(fixed.data(), 72);
  const int32_t first[3] = {1, 2, 3};
  const int32_t second = 20;
  int32_t got = 0;
  const int32_t three = 3;
  const int32_t one = 1;
  const int32_t zero = 0;
  int32_t count = -1;
  iosubs::putbuf2(first, three, count);
  iosubs::getbuf3(&got, one, count, zero);  // now after the first item
  EXPECT_EQ(got, 1);
  iosubs::putbuf2(&second, one, count);  // replaces the second
  iosubs::getbuf2(&got, one, count);     // the third, right after it
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got, 3);
  iosubs::closeio();
  std::FILE* f = platform::sys.fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int32_t back[4] = {};
  EXPECT_EQ(std::fread(back, 4, 4, f), 3u);
  std::fclose(f);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 20);
  EXPECT_EQ(back[2], 3);
  fs::current_path(old_cwd);
}

#ifdef _WIN32
// A named pipe as the text grid file, its server the program that reads it.
// When the server closes its end or disconnects the tool, the refused write
// is a broken pipe, as a reader gone is on POSIX: not an I/O error, and
// never a full disk.
TEST_F(Platform, NamedPipeWhoseServerCloses) {
  enum ending { SERVER_CLOSED, SERVER_DISCONNECTED };
  for (ending how : {SERVER_CLOSED, SERVER_DISCONNECTED}) {
    SCOPED_TRACE(how == SERVER_CLOSED ? "closed" : "disconnected");
    const std::string name = "\\\\.\\pipe\\quelmorn-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(static_cast<int>(how));
    const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const int fd = platform::sys.open(name.c_str(), platform::OPEN_WRITE_ONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    (void)ConnectNamedPipe(server, nullptr);  // the client came first: ERROR_PIPE_CONNECTED
    platform::file_facts facts;
    ASSERT_EQ(platform::sys.describe(fd, &facts), 0);
    EXPECT_FALSE(facts.regular);
    EXPECT_EQ(platform::sys.write(fd, "abc", 3), 3);
    char got[4] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(server, got, 3, &n, nullptr));
    EXPECT_EQ(std::string(got, n), "abc");
    if (how == SERVER_CLOSED) {
      CloseHandle(server);
    } else {
      DisconnectNamedPipe(server);
    }
    errno = 0;
    EXPECT_EQ(platform::sys.write(fd, "def", 3), -1);
    EXPECT_EQ(errno, EPIPE) << platform::sys.error_text(errno);
    platform::sys.close(fd);
    if (how == SERVER_DISCONNECTED) CloseHandle(server);
  }
}
#endif

// How the Windows platform file reads the system's answers, on every host:
// a volume without room or without locks, or a pipe's server gone, are
// answers no emulator here gives.
TEST(WindowsErrors, RefusedCallsReadAsErrorNumbers) {
  namespace w = platform::windows_errors;
  struct row {
    const char* what;
    unsigned long error;
    int write;     // a refused WriteFile
    int lock;      // a refused LockFileEx
    int library;   // a C library call that set EINVAL and kept the error
    int standard;  // a read of a standard stream that the library refused so
  };
  const row rows[] = {
      {"a full volume", w::WIN_DISK_FULL, ENOSPC, ENOLCK, ENOSPC, ENOSPC},
      {"a full volume, by the handle", w::WIN_HANDLE_DISK_FULL, ENOSPC, ENOLCK, ENOSPC, ENOSPC},
      {"the reader closed its end", w::WIN_BROKEN_PIPE, EPIPE, ENOLCK, EINVAL, EINVAL},
      {"the pipe being closed", w::WIN_NO_DATA, EPIPE, ENOLCK, EINVAL, EINVAL},
      {"the pipe's server disconnected", w::WIN_PIPE_NOT_CONNECTED, EPIPE, ENOLCK, EINVAL, EINVAL},
      {"held by another handle", w::WIN_LOCK_VIOLATION, EACCES, EAGAIN, EINVAL, EINVAL},
      {"a volume without byte-range locks", w::WIN_NOT_SUPPORTED, EIO, ENOLCK, EINVAL, EINVAL},
      // Also what wine hands over for a standard stream that was closed.
      {"a handle that is no stream", w::WIN_INVALID_FUNCTION, EBADF, ENOLCK, EINVAL, EBADF},
      {"no handle", w::WIN_INVALID_HANDLE, EBADF, ENOLCK, EINVAL, EBADF},
      {"not open for writing", w::WIN_ACCESS_DENIED, EBADF, ENOLCK, EINVAL, EINVAL},
      {"no memory", w::WIN_NOT_ENOUGH_MEMORY, ENOMEM, ENOLCK, EINVAL, EINVAL},
      {"no Windows error kept", 0, EIO, ENOLCK, EINVAL, EINVAL},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(w::write_errno(r.error), r.write);
    EXPECT_EQ(w::lock_errno(r.error), r.lock);
    EXPECT_EQ(w::library_errno(EINVAL, r.error), r.library);
    EXPECT_EQ(w::standard_read_errno(EINVAL, r.error), r.standard);
  }
}

// The lock's byte lies far beyond 4 GiB: its high word must reach the call.
TEST(WindowsErrors, OffsetsSplitIntoTheLockCallsTwoWords) {
  namespace w = platform::windows_errors;
  struct row {
    int64_t offset;
    uint32_t low, high;
  };
  const row rows[] = {
      {INT64_MAX - 1, 0xFFFFFFFEu, 0x7FFFFFFFu},
      {int64_t{1} << 32, 0, 1},
      {0xFFFFFFFF, 0xFFFFFFFFu, 0},
  };
  for (const row& r : rows) {
    const w::offset_words words = w::split_offset(r.offset);
    EXPECT_EQ(words.low, r.low) << r.offset;
    EXPECT_EQ(words.high, r.high) << r.offset;
  }
}

// One console read as the reader gets it. A console hands over the line
// with the Ctrl-Z (0x1A) where it was typed; the text before it is the last
// the reader gets, as from a pipe or a file. The held unit comes first in
// the next read's units.
TEST(ConsoleLine, CtrlZEndsTheInputAndLineEndsFoldAsInTextMode) {
  struct row {
    std::u16string units;
    std::u16string text;
    char16_t held;
    bool ended;
  };
  const row rows[] = {
      {u"0 5\r\n", u"0 5\n", 0, false},
      {u"0 5\x1a\r\n", u"0 5", 0, true},  // a Ctrl-Z after text on the same line
      {u"\x1a\r\n", u"", 0, true},
      {u"\x1a" u"0 10\r\n", u"", 0, true},
      {u"x\r\x1a", u"x\r", 0, true},  // nothing is held once the input has ended
      {u"a\rb\r\n", u"a\rb\n", 0, false},
      {u"ab\r", u"ab", u'\r', false},  // its LF may come with the next read
      {u"\r\ncd", u"\ncd", 0, false},
      {u"\r", u"", u'\r', false},
      {u"ab\xD83D", u"ab", 0xD83D, false},  // a high surrogate waits for its partner
      {u"ab\xD800", u"ab", 0xD800, false},  // the first and the last high surrogate
      {u"ab\xDBFF", u"ab", 0xDBFF, false},
      {u"\xDBFF\xDC00", u"\xDBFF\xDC00", 0, false},  // the first low surrogate ends a pair
      {u"\xD83D\xDE00\r\n", u"\xD83D\xDE00\n", 0, false},
      {u"", u"", 0, false},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const row& r = rows[i];
    std::u16string buf = r.units;
    const platform::console_line line = platform::cut_console_line(buf.data(), buf.size());
    EXPECT_EQ(buf.substr(0, line.length), r.text) << "row " << i;
    EXPECT_EQ(line.held, r.held) << "row " << i;
    EXPECT_EQ(line.ended, r.ended) << "row " << i;
  }
  // A read of no units looks at none: the CR before the buffer is not held.
  char16_t around[2] = {u'\r', u'x'};
  const platform::console_line none = platform::cut_console_line(around + 1, 0);
  EXPECT_EQ(none.length, 0u);
  EXPECT_EQ(none.held, 0);
  EXPECT_FALSE(none.ended);
}

}  // namespace
