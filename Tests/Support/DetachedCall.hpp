// A call a test waits for with a deadline, on a thread of its own. Unlike std::async's, the
// future given back does not wait for the call when it goes: a test whose call hangs (a stop the
// code under test ignores) fails at once with its message when the deadline passes, instead of
// waiting for the call at the end of its scope until the test's time limit. The call is left to
// run on with what it captured, so it captures shared owners, never references to the test's
// locals.
#pragma once

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace orlume::testing {

template <class Call>
std::future<std::invoke_result_t<Call&>> callDetached(Call call) {
  std::packaged_task<std::invoke_result_t<Call&>()> task(std::move(call));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  return result;
}

}  // namespace orlume::testing
