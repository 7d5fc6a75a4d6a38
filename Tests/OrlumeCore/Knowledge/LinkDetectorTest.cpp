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

// An address ends where addresses end: at a comma, a semicolon, a quote or a bracket after its
// host, at a quote after its path, and at a comma or semicolon in its path or query that no more
// of the address follows (before another address); a row of comma-separated fields gives its link
// alone.
TEST(LinkDetector, AnAddressEndsWhereAddressesEnd) {
  const struct {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"Site,https://payroll.example.net,j.doe,tidy.Walrus.oven,", {"https://payroll.example.net"}},
      {"payroll;https://payroll.example.net/login;j.doe;Tern5Harbor", {"https://payroll.example.net/login"}},
      {"\"https://payroll.example.net/a\",\"j.doe\"", {"https://payroll.example.net/a"}},
      {"'https://payroll.example.net'", {"https://payroll.example.net"}},
      {"\u201chttps://payroll.example.net/x\u201d said", {"https://payroll.example.net/x"}},
      {"[https://payroll.example.net](notes)", {"https://payroll.example.net"}},
      {"https://payroll.example.net(notes)", {"https://payroll.example.net"}},
      {"payroll.example.net,j.doe", {"http://payroll.example.net"}},
      {"www.payroll.example.net,j.doe", {"http://www.payroll.example.net"}},
      {"mailto:ada@example.net,bob", {"mailto:ada@example.net"}},
      // More of the address after a comma in its path or query: the comma is the address's.
      {"https://example.net/a,b/c", {"https://example.net/a,b/c"}},
      {"https://example.net/?q=a,b&c=d", {"https://example.net/?q=a,b&c=d"}},
      {"https://example.net/a;v=2/x", {"https://example.net/a;v=2/x"}},
      {"https://example.net/a,b,c/d", {"https://example.net/a,b,c/d"}},
      {"https://example.net/?ids=1,2", {"https://example.net/?ids=1"}},
      {"https://a.example.net/x,ada,Tern5Harbor,https://b.example.net/",
       {"https://a.example.net/x", "https://b.example.net/"}},
      // Brackets of a path and of an IPv6 host stay.
      {"https://en.example.org/wiki/Foo_(bar)", {"https://en.example.org/wiki/Foo_(bar)"}},
      {"http://[::1]:8080/x,ada", {"http://[::1]:8080/x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksIn(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace orlume
