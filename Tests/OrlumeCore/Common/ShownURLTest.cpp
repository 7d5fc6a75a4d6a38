#include "OrlumeCore/Common/ShownURL.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(ShownURLTest, DropsUserInformationQueryAndFragment) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://models.example/resolve/main", "https://models.example/resolve/main"},
      {"https://user:pw@models.example:8443/a", "https://models.example:8443/a"},
      {"https://user@models.example", "https://models.example"},
      {"https://models.example/a?token=abc&x=1", "https://models.example/a"},
      {"https://models.example/a#access_token=abc", "https://models.example/a"},
      {"https://user:p/w@models.example/a", "https://models.example/a"},
      {"https://user:p@w@models.example", "https://models.example"},
      {"user:pw@models.example:80", "models.example:80"},
      {"https://models.example/a?next=user@host", "https://models.example/a"},
      {"https://models.example/a\nrag: forged line", "https://models.example/a?rag: forged line"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shownURL(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace orlume
