// The console channel's hook for the tests, which run many runs in one
// process. No part of the tool includes this header.
#pragma once

namespace console {

/// Test hook: empties the buffer and sets the terminal flag.
void reset_for_tests(bool is_terminal);

}  // namespace console
