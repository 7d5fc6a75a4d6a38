#include "OrlumeCore/Common/AbstractSocketLock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace orlume::testing {
namespace {

std::string uniqueName(const char* what) {
  return std::string("orlume-test.") + what + "." + std::to_string(::getpid());
}

TEST(AbstractSocketLockTest, OneHolderAtATimeUntilItLetsGoOrEnds) {
  const std::string name = uniqueName("held");
  EXPECT_EQ(AbstractSocketLock::isHeld(name), false);
  {
    auto first = AbstractSocketLock::tryAcquire(name);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(AbstractSocketLock::tryAcquire(name).has_value());
    EXPECT_EQ(AbstractSocketLock::isHeld(name), true);
    AbstractSocketLock moved = std::move(*first);
    first.reset();
    EXPECT_EQ(AbstractSocketLock::isHeld(name), true) << "a moved lock is still held";
  }
  EXPECT_EQ(AbstractSocketLock::isHeld(name), false);
  EXPECT_TRUE(AbstractSocketLock::tryAcquire(name).has_value());

  // A holder that is killed lets the name go with it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = AbstractSocketLock::tryAcquire(name);
    const char held = lock ? '1' : '0';
    (void)!::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, '1');
  EXPECT_EQ(AbstractSocketLock::isHeld(name), true);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(AbstractSocketLock::isHeld(name), false);
  ::close(ready[0]);
  ::close(ready[1]);

  // A name too long for a socket address is an error, not a lock held by another.
  EXPECT_THROW(AbstractSocketLock::tryAcquire(std::string(200, 'x')), std::system_error);
  EXPECT_EQ(AbstractSocketLock::isHeld(std::string(200, 'x')), std::nullopt);
}

}  // namespace
}  // namespace orlume::testing
