#pragma once

namespace orvik::testing {

// Fails the running test when Qt reports a misuse of its own objects that it only
// prints: a network reply made to fail twice ("... must only be called once"). Each
// message still goes on to Qt's own handler. Called once by a test program's main.
void failTestsOnQtMisuseWarnings();

} // namespace orvik::testing
