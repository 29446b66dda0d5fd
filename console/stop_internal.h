// The stop module's hook for its tests and the other modules' tests, which
// run many runs in one process. No part of the tool includes this header.
#pragma once

namespace stop {

/// Test hook: clears the report guard and the statement, unregisters the flush.
void reset_for_tests();

}  // namespace stop
