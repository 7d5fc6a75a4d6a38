// The typed-text-to-prefix-query rule, and that what it makes is always a query the full-text
// index accepts and reads as words, whatever operators or syntax were typed.
#include "orlume/AppCore/FullTextPrefixQuery.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::app {
namespace {

TEST(FullTextPrefixQueryTest, EveryWordBecomesAQuotedPrefixTerm) {
  const struct {
    const char* typed;
    const char* query;
  } cases[] = {
      {"hello, world!", "\"hello\"* \"world\"*"},
      {"e-mail follow_up don't", "\"e\"* \"mail\"* \"follow\"* \"up\"* \"don\"* \"t\"*"},
      {"Caf\u00e9 2024", "\"Caf\u00e9\"* \"2024\"*"},
      {"  spaced   out  ", "\"spaced\"* \"out\"*"},
      {"NOT door", "\"NOT\"* \"door\"*"},
      {"\"quoted phrase\" star*", "\"quoted\"* \"phrase\"* \"star\"*"},
      {"title:x (a OR b) NEAR", "\"title\"* \"x\"* \"a\"* \"OR\"* \"b\"* \"NEAR\"*"},
      {"\u0928\u092e\u0938\u094d\u0924\u0947", "\"\u0928\u092e\u0938\u094d\u0924\u0947\"*"},  // combining marks stay inside
      {"", "\"\""},
      {" ,;-*\"' ", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(FullTextPrefixQuery::toFTS(c.typed), c.query) << c.typed;
}

TEST(FullTextPrefixQueryTest, OperatorsAndEmptyTextSearchInsteadOfFailing) {
  testing::TemporaryDirectory folder;
  const auto pool = OrlumeStore::openWriter(folder / "store.sqlite", std::nullopt);
  pool->write([](DatabaseConnection& db) {
    db.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (1, 0, 1, 0)");
    db.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
               "VALUES (1, 1, 0, 1, 0, 'do NOT open the door OR window')");
  });
  const struct {
    const char* typed;
    int64_t matches;
  } cases[] = {{"NOT door", 1}, {"AND", 0}, {"OR", 1}, {"wind", 1}, {"doorbell", 0}, {"", 0}, {"\"", 0}};
  for (const auto& c : cases) {
    const int64_t found = pool->read([&](DatabaseConnection& db) {
      return *db.scalar<int64_t>("SELECT COUNT(*) FROM ocr_fts WHERE ocr_fts MATCH ?",
                                 FullTextPrefixQuery::toFTS(c.typed));
    });
    EXPECT_EQ(found, c.matches) << c.typed;
  }
}

}  // namespace
}  // namespace orlume::app
