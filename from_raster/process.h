// What the program asks of the system, one file per platform behind it
// (process_posix.cpp, process_windows.cpp): where it was started from, a
// scratch folder, files by UTF-8 name, the tool run as a child, and the
// finished file moved into place. Names are UTF-8 everywhere; failures come
// back with the system's own text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace from_raster::process {

/// The tool's file name, found beside this program.
extern const char TOOL_FILE_NAME[];
/// Where the scratch folder's name begins.
extern const char SCRATCH_PREFIX[];

/// The command line as UTF-8, where the system hands it over otherwise.
void utf8_arguments(int& argc, char**& argv);

/// The folder holding this program's executable, from the system itself
/// (never from PATH or argv[0]); empty on failure, with the reason in error.
std::string own_directory(std::string& error);

/// Does an entry of this name exist? A dangling link counts.
bool exists(const std::string& path);

/// The characters that separate the parts of a file name here.
extern const char SEPARATORS[];

/// A new, empty folder inside dir that only this user may enter, under a
/// name nobody can guess; empty on failure, with the reason in error.
std::string make_scratch_dir(const std::string& dir, std::string& error);

/// Removes a file, ignoring a name that is not there; false, with the
/// reason, when the file stays.
bool remove_file(const std::string& path, std::string& error);
bool remove_empty_dir(const std::string& path, std::string& error);

/// Opens a file by its UTF-8 name, as std::fopen does.
std::FILE* open_file(const std::string& path, const char* mode);

/// The size of a file in bytes; false, with the reason, when it cannot be told.
bool file_size(const std::string& path, unsigned long long& size, std::string& error);

/// How a child run ended.
struct child_end {
  bool started = false;  // false: error says why it could not run
  bool exited = false;   // exited with status; otherwise ended by a signal
  int status = 0;
  std::string error;     // not started, or the signal's name
};

/// Runs argv[0] (a path, never searched for) with these arguments in the
/// folder cwd: its standard input the file input, its standard output
/// discarded, its standard error this program's own.
child_end run_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input);

/// The outcome of moving a finished file into place.
enum class move_result { MOVED, TAKEN, FAILED };

/// Moves from to the name to without ever replacing an entry there: TAKEN
/// when one exists, even one made since it was last looked at (where the
/// file system cannot guarantee that, it is looked at just before).
move_result move_without_replacing(const std::string& from, const std::string& to, std::string& error);

/// Moves from to the name to in one step, replacing what is there.
bool move_replacing(const std::string& from, const std::string& to, std::string& error);

/// The system's text for an error number.
std::string error_text(int err);

}  // namespace from_raster::process
