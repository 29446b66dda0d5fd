// The system on POSIX hosts: Linux, macOS and the BSDs. Names are bytes, so
// UTF-8 goes through as it is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "from_raster/process.h"

extern char** environ;

namespace from_raster::process {

const char TOOL_FILE_NAME[] = "quelmorn.v2";
const char SCRATCH_PREFIX[] = ".quelmorn.v2-from-raster-";
const char SEPARATORS[] = "/";

void utf8_arguments(int&, char**&) {}

std::string error_text(int err) { return std::strerror(err); }

std::string own_directory(std::string& error) {
  std::string path;
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) {
    error = "the system does not say where this program is";
    return "";
  }
  char resolved[PATH_MAX];
  if (::realpath(raw.c_str(), resolved) == nullptr) {
    error = error_text(errno);
    return "";
  }
  path = resolved;
#else
  // Linux names the running executable itself, links resolved.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) {
    error = n < 0 ? "/proc/self/exe: " + error_text(errno) : "/proc/self/exe: the name is too long";
    return "";
  }
  path.assign(buf, static_cast<size_t>(n));
#endif
  const size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string make_scratch_dir(const std::string& dir, std::string& error) {
  std::string name = dir + "/" + SCRATCH_PREFIX + "XXXXXX";
  // mkdtemp makes it with mode 0700 under a random name.
  if (::mkdtemp(name.data()) == nullptr) {
    error = error_text(errno);
    return "";
  }
  return name;
}

bool remove_file(const std::string& path, std::string& error) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = error_text(errno);
  return false;
}

bool remove_empty_dir(const std::string& path, std::string& error) {
  if (::rmdir(path.c_str()) == 0) return true;
  error = error_text(errno);
  return false;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool file_size(const std::string& path, unsigned long long& size, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = error_text(errno);
    return false;
  }
  size = static_cast<unsigned long long>(st.st_size);
  return true;
}

child_end run_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input) {
  child_end end;
  // Said here too, not only by posix_spawn: where a vfork is emulated by a
  // fork (qemu-user), a program that is not there shows only as status 127.
  if (!exists(argv[0])) {
    end.error = error_text(ENOENT);
    return end;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawn_file_actions_init(&actions); err != 0) {
    end.error = error_text(err);
    return end;
  }
  // The input is opened before the change of folder, so that a name relative
  // to ours works; standard error stays ours.
  int err = posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (err == 0) err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    end.error = error_text(err);
    return end;
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      end.error = error_text(errno);
      return end;
    }
  }
  end.started = true;
  if (WIFEXITED(wstatus)) {
    end.exited = true;
    end.status = WEXITSTATUS(wstatus);
  } else {
    end.status = WTERMSIG(wstatus);
    end.error = std::string("signal ") + std::to_string(end.status) + " (" + ::strsignal(end.status) + ")";
  }
  return end;
}

move_result move_without_replacing(const std::string& from, const std::string& to, std::string& error) {
  // A hard link fails on an existing name, whenever that appeared.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return move_result::MOVED;
  }
  if (errno == EEXIST) return move_result::TAKEN;
  // File systems without hard links (FAT, some network and FUSE ones): a
  // fresh look, then a rename, which leaves only a moment open.
  if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
    if (exists(to)) return move_result::TAKEN;
    if (::rename(from.c_str(), to.c_str()) == 0) return move_result::MOVED;
  }
  error = error_text(errno);
  return move_result::FAILED;
}

bool move_replacing(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = error_text(errno);
  return false;
}

}  // namespace from_raster::process
