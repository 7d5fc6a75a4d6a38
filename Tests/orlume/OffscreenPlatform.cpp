// The app's unit tests draw widgets without a display, whether CTest runs the binary or a
// developer does; a platform chosen in the environment is kept.
#include <cstdlib>

namespace {

const bool offscreenChosen = [] { return ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0) == 0; }();

}  // namespace
