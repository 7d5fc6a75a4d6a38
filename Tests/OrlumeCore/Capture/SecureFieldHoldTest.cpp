#include "OrlumeCore/Capture/SecureFieldHold.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "Support/StaticContextProvider.hpp"

namespace orlume {
namespace {

// What the keyboard check answers, one answer a call, in order; an exhausted script answers false.
struct KeyboardScript {
  std::deque<int> answers;  // 1 yes, 0 no, -1 the check throws
  int calls = 0;
  bool next() {
    ++calls;
    if (answers.empty()) return false;
    const int answer = answers.front();
    answers.pop_front();
    if (answer < 0) throw std::runtime_error("the X server went away");
    return answer == 1;
  }
};

// One user's road, cycle after cycle: the field, the app's popup over it, and where the focus
// goes next. Each cycle asks the keyboard check at most twice, before and after the field.
TEST(SecureFieldHoldTest, AFieldsSkipOutlivesOnlyAKeyboardTakenByTheAppsOwnWindows) {
  auto field = std::make_shared<testing::FixedSecureFieldDetector>();
  auto keyboard = std::make_shared<KeyboardScript>();
  SecureFieldHold hold(field, [keyboard] { return keyboard->next(); });
  const struct {
    const char* name;
    bool fieldFocused;
    std::deque<int> keyboardWithOwnWindow;  // the answers of this cycle's checks
    bool answer;
  } cycles[] = {
      {"an editor, nothing held: the check is not asked", false, {}, false},
      {"the app's popup over the editor: no field to hold", false, {}, false},
      {"the password field", true, {}, true},
      {"the popup opens over it and takes the keyboard", false, {1, 1}, true},
      {"still open", false, {1, 1}, true},
      {"it opened just before the field was asked", false, {0, 1}, true},
      {"it closed just after the field was asked, the field has the keyboard again", false, {1, 0}, true},
      {"back in the field", true, {0}, true},
      {"the check cannot tell", false, {-1, -1}, true},
      {"the user went to another program", false, {0, 0}, false},
      {"an own window later: nothing is held any more", false, {}, false},
      {"the field again", true, {}, true},
      {"a field without the password role in the same dialog", false, {0, 0}, false},
  };
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.name);
    field->focused = c.fieldFocused;
    keyboard->answers = c.keyboardWithOwnWindow;
    keyboard->calls = 0;
    EXPECT_EQ(hold.isSecureFieldFocused(), c.answer);
    EXPECT_EQ(hold.holds(), c.answer);
    EXPECT_LE(keyboard->calls, 2);
  }
}

TEST(SecureFieldHoldTest, NeedsADetectorAndAKeyboardCheck) {
  EXPECT_THROW(SecureFieldHold(nullptr, [] { return false; }), std::invalid_argument);
  EXPECT_THROW(SecureFieldHold(std::make_shared<testing::FixedSecureFieldDetector>(), nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace orlume
