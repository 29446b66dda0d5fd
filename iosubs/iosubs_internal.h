// The binary stream routines' hook for the tests, which run many runs in one
// process. No part of the tool includes this header.
#pragma once

namespace iosubs {

/// Test hook: empties every slot without closing anything, puts FILE_POINTER
/// back to 1 and forgets which way the current slot went last.
void reset_for_tests();

}  // namespace iosubs
