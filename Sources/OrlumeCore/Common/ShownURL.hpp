// The form of a URL that may appear in a message or a log line. Credentials ride in a URL's
// user information ("user:password@") and in its query or fragment ("?token=…"), and a URL
// refused as malformed is exactly the one whose parts cannot be trusted to be where they
// belong: so everything from the first "?" or "#" on is dropped, and everything between the
// scheme (or the start, without one) and the last "@" before that. Control characters become
// "?", so the text cannot start a log line of its own. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orlume {

std::string shownURL(std::string_view url);

}  // namespace orlume
