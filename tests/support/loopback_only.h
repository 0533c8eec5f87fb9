#pragma once

namespace orvik::testing {

// Runs this test program again inside scripts/loopback-only.sh unless it already runs
// there, so a test run by hand stays on loopback as the suite's own command keeps it:
// a name a test looks up and must not find never reaches the machine's resolver.
// Listing the tests opens nothing and is left as it is. Called first by a test
// program's main; returns only when the program is to run here.
void stayOnLoopback(int argc, char** argv);

} // namespace orvik::testing
