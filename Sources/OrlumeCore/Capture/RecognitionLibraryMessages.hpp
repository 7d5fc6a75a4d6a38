// Where the image library under text recognition writes its own remarks ("Error in
// boxClipToRectangle: box outside rectangle"). It writes them to standard error by default, where
// they stood in the daemon's log untimed and unprefixed; routed here they become lines of the
// process's log. The route is process-wide (the library has one); any thread.
#pragma once

#include <functional>
#include <string_view>

namespace orlume {

struct RecognitionLibraryMessages {
  // Each line the library writes from now on goes to `log` without its line feed, after
  // "recognition library: "; an empty message writes nothing. An empty `log` gives the library
  // its standard error back. Replaces any earlier route.
  static void routeTo(std::function<void(std::string_view)> log);

  // What the library hands a route: one message, possibly of several lines. Exposed so that a
  // test needs no failing image operation to reach it.
  static void deliver(const char* message);
};

}  // namespace orlume
