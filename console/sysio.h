// The one seam through which the console and file channels reach the system.
// Tests and fuzzers replace these pointers to inject short writes, EINTR,
// failures, scripted input, or to catch the end of the process.
#pragma once

#include <sys/types.h>
#include <cstddef>

namespace sysio {

/// read(2) as the console reader uses it.
extern ssize_t (*read_fn)(int fd, void* buf, size_t count);
/// write(2) for standard output, standard error and the text grid file.
extern ssize_t (*write_fn)(int fd, const void* buf, size_t count);
/// Ends the process; the default is std::exit. A replacement must not return.
extern void (*exit_fn)(int status);

/// Writes [buf, buf+count) as far as the system takes it: continues partial
/// writes and repeats calls interrupted before writing anything. Returns the
/// number of bytes written; when it falls short of count, errno tells why.
size_t write_some(int fd, const void* buf, size_t count);

/// write_some that only tells whether every byte was written.
bool write_all(int fd, const void* buf, size_t count);

/// Puts the default system calls back.
void restore_defaults();

}  // namespace sysio
