#include "OrlumeCore/Knowledge/LinkDetector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume {
namespace {

std::vector<std::string> linksIn(const std::string& text) {
  std::vector<std::string> names;
  for (const ExtractedEntity& link : LinkDetector().detect(text)) names.push_back(link.name);
  return names;
}

// "http://k.net" and "http://ik.net" were made of words a window's edge cut. A link is made only
// from text that shows one: a scheme, "www.", or a bare host whose site name (the label before
// its top-level domain, past a second level such as "co.uk") is three characters or more; a
// piece of a word cut on either side (the cut-word mark, "|" below) makes none.
TEST(LinkDetector, OnlyTextThatShowsALinkMakesOne) {
  const std::string cut(kCutWordMarkUtf8);
  const struct {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"see k.net for it", {}},
      {"see ik.net for it", {}},
      {"see ikn.net for it", {"http://ikn.net"}},
      {"see example.com/lease", {"http://example.com/lease"}},
      {"docs.example.org", {"http://docs.example.org"}},
      {"bbc.co.uk/news", {"http://bbc.co.uk/news"}},
      {"bb.co.uk/news", {}},
      {"uni.ac.uk", {"http://uni.ac.uk"}},
      {"ab.ac.uk", {}},
      {"a.ik.net", {}},
      {"ikn.net:8080/x", {"http://ikn.net:8080/x"}},
      {"k.net/docs.html", {}},
      {"see co.uk", {}},
      {"BBC.CO.UK/news", {"http://BBC.CO.UK/news"}},
      // A scheme or "www." shows a link whatever its name's length.
      {"https://k.net", {"https://k.net"}},
      {"www.ik.net", {"http://www.ik.net"}},
      {"mail ada@ik.net", {"mailto:ada@ik.net"}},
      // Cut on either side: a word's tail, or a host whose end is under a window.
      {"Framewor" + cut + " " + cut + "work.net", {}},
      {cut + "example.com", {}},
      {"example.co" + cut, {}},
      {cut + "ps://example.com/a", {}},
      {cut + "da@example.org", {}},
      // Cut at its end, a link with a scheme is still the link it shows up to there.
      {"https://example.com/a" + cut, {"https://example.com/a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksIn(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace orlume
