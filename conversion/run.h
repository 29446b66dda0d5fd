// The conversion run: the program's whole control flow.
#pragma once

namespace conversion {

/// Runs the conversion for the command line and ends the process; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace conversion
