// The text grid file's hook for the tests, which run many runs in one
// process. No part of the tool includes this header.
#pragma once

namespace text_file {

/// Test hook: forgets the channel without closing anything.
void reset_for_tests();

}  // namespace text_file
