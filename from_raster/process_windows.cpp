// The system on Windows (MinGW-w64). Names are UTF-8 outside this file and
// UTF-16 to the system, so that any name works, as in the tool; errors are
// given the C runtime's texts where one fits, as the tool gives them.
// rand_s, the system's own random numbers, is declared only on request.
#define _CRT_RAND_S
#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "from_raster/process.h"

// The C library's own parse of the wide command line, without wildcard
// expansion. Not in the public headers.
extern "C" {
// Layout the C runtime expects for its startup argument: one int, the new mode. Zero, as passed
// below, lets a failed malloc return null instead of calling the new handler.
struct quelmorn_startup_info {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards, quelmorn_startup_info* info);
}

namespace from_raster::process {

const char TOOL_FILE_NAME[] = "quelmorn.v2.exe";
const char SCRATCH_PREFIX[] = ".quelmorn.v2-from-raster-";
const char SEPARATORS[] = "\\/";

namespace {

// Two passes: the first call only counts, the second fills. The length -1 counts the terminating
// null too, so the last unit is cut off again: "é", two bytes in UTF-8, gives n = 2 and a string
// of length 1.
std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.c_str(), -1, nullptr, 0);
  // Text that is not valid UTF-8 ends here and becomes an empty string; an empty input does not,
  // as its terminator makes n 1.
  if (n <= 0) return L"";
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

// The reverse of widen, but lenient: with flags 0 an unpaired surrogate becomes U+FFFD, so such a
// name does not convert back to itself.
std::string narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// A system error as the C runtime would name it, else in the system's words.
std::string system_error_text(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return error_text(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return error_text(EACCES);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return error_text(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return error_text(ENOSPC);
    case ERROR_NOT_SAME_DEVICE: return error_text(EXDEV);
    case ERROR_DIRECTORY: return error_text(ENOTDIR);
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION: return error_text(EINVAL);
    case ERROR_BAD_EXE_FORMAT: return error_text(ENOEXEC);
    default: break;
  }
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast and
  // the LocalFree below. IGNORE_INSERTS is needed because no values are passed for placeholders in
  // the message.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, e, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = n > 0 ? narrow(text) : "system error " + std::to_string(e);
  if (text != nullptr) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// Must run before any other system call, CloseHandle included, can overwrite the thread's last
// error.
std::string last_error_text() { return system_error_text(GetLastError()); }

// One argument as the C runtime's parse of a command line reads it back:
// quoted, a backslash doubled only before a quote or the closing quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument must be quoted, or it would vanish from the line and shift those after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote: one backslash and a
    // quote become three backslashes and a quote. Before other characters the count is written
    // unchanged.
    if (c == L'"') backslashes = 2 * backslashes + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Makes a duplicate a child can inherit, leaving the original handle's own flag alone. The caller
// closes it; null means there was nothing to duplicate or it failed.
HANDLE inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

std::string error_text(int err) { return std::strerror(err); }

void utf8_arguments(int& argc, char**& argv) {
  int wide_argc = 0;
  wchar_t** wide_argv = nullptr;
  wchar_t** wide_env = nullptr;
  quelmorn_startup_info info = {0};
  // Every early return leaves argc and argv as the caller passed them, since both are assigned
  // only at the end.
  if (__wgetmainargs(&wide_argc, &wide_argv, &wide_env, 0, &info) != 0 || wide_argv == nullptr) return;
  // The extra zeroed slot keeps argv[argc] null, as C programs expect.
  char** utf8 = static_cast<char**>(std::calloc(static_cast<size_t>(wide_argc) + 1, sizeof(char*)));
  if (utf8 == nullptr) return;
  for (int i = 0; i < wide_argc; ++i) {
    const std::string s = narrow(wide_argv[i]);
    utf8[i] = static_cast<char*>(std::malloc(s.size() + 1));
    if (utf8[i] == nullptr) return;  // the narrow arguments are the best there is
    std::memcpy(utf8[i], s.c_str(), s.size() + 1);
  }
  // Kept for the whole process, like the arguments they replace.
  argc = wide_argc;
  argv = utf8;
}

std::string own_directory(std::string& error) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      error = last_error_text();
      return "";
    }
    // A truncated path returns the full buffer size, so only a smaller n is a whole path;
    // otherwise the buffer doubles, 260 to 520 and on.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::string utf8 = narrow(path.c_str());
  // Searching bytes is sound in UTF-8: no part of a multi-byte character equals an ASCII
  // separator.
  const size_t sep = utf8.find_last_of("\\/");
  return sep == std::string::npos ? "." : utf8.substr(0, sep);
}

// True for folders as well as files; any failure to read the attributes counts as absent.
bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string make_scratch_dir(const std::string& dir, std::string& error) {
  // Full access for its owner alone, nothing inherited from the folder above.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &sd, nullptr))
    sa.lpSecurityDescriptor = sd;
  std::string made;
  for (int tries = 0; tries < 100 && made.empty(); ++tries) {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
      error = "no random numbers for a scratch folder's name";
      break;
    }
    // Two numbers of eight hex digits each, and the terminator: 31 and 2748 give 0000001f00000abc.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", a, b);
    const std::string name = dir + "\\" + SCRATCH_PREFIX + suffix;
    // Creation fails on a name in use, so success means this call made the folder. Only a taken
    // name is tried again.
    if (CreateDirectoryW(widen(name).c_str(), &sa)) {
      made = name;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      error = last_error_text();
      break;
    }
  }
  // Freed only after the loop, as every attempt uses it through sa.
  if (sd != nullptr) LocalFree(sd);
  return made;
}

bool remove_file(const std::string& path, std::string& error) {
  // A file already gone counts as removed.
  if (DeleteFileW(widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  error = last_error_text();
  return false;
}

bool remove_empty_dir(const std::string& path, std::string& error) {
  if (RemoveDirectoryW(widen(path).c_str())) return true;
  error = last_error_text();
  return false;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool file_size(const std::string& path, unsigned long long& size, std::string& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
    error = last_error_text();
    return false;
  }
  // Widened before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5 give
  // 4294967301.
  size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// Runs argv[0] with input as its standard input, its standard output discarded and standard error
// shared, and blocks until it ends. argv must not be empty. A failure before the exit code is
// known comes back in end.error.
child_end run_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input) {
  child_end end;
  std::wstring line;
  for (const std::string& a : argv) append_quoted(line, widen(a));
  // The child receives only handles marked inheritable, even though CreateProcessW is told to pass
  // handles on.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(widen(input).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    end.error = input + ": " + last_error_text();
    return end;
  }
  HANDLE out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = inheritable(GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  // Naming the program separately avoids a search along the path. The command line must be a
  // writable buffer, as CreateProcessW may modify it.
  const BOOL started = CreateProcessW(widen(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      widen(cwd).c_str(), &si, &pi);
  // Taken before the handles are closed, which could change the last error.
  if (!started) end.error = last_error_text();
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != nullptr) CloseHandle(err);
  if (!started) return end;
  CloseHandle(pi.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code)) {
    end.error = last_error_text();
    CloseHandle(pi.hProcess);
    return end;
  }
  CloseHandle(pi.hProcess);
  // Windows ends a process with a code, never a signal.
  end.started = true;
  end.exited = true;
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  end.status = static_cast<int>(code);
  return end;
}

// Flags of 0 also rule out copying, so a move to another volume is FAILED, with the text for
// EXDEV.
move_result move_without_replacing(const std::string& from, const std::string& to, std::string& error) {
  // Without MOVEFILE_REPLACE_EXISTING the move itself refuses an existing name.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0)) return move_result::MOVED;
  const DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return move_result::TAKEN;
  error = system_error_text(e);
  return move_result::FAILED;
}

bool move_replacing(const std::string& from, const std::string& to, std::string& error) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = last_error_text();
  return false;
}

}  // namespace from_raster::process
