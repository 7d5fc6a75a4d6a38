// The writer's change stamp tells whether anything was written since an earlier look: by this
// pool or by another connection to the same file, as another process would write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

struct StampCase {
  const char* name;
  std::function<void(DatabasePool& own, DatabasePool& other)> between;
  bool changes;
};

TEST(DatabaseChangeStamp, DiffersExactlyWhenARowWasWrittenSinceByAnyone) {
  const std::vector<StampCase> cases = {
      {"nothing", [](DatabasePool&, DatabasePool&) {}, false},
      {"reads of both",
       [](DatabasePool& own, DatabasePool& other) {
         own.read([](DatabaseConnection& c) { c.scalar<int64_t>("SELECT count(*) FROM note"); });
         other.read([](DatabaseConnection& c) { c.scalar<int64_t>("SELECT count(*) FROM note"); });
       },
       false},
      {"a write transaction that changes no row",
       [](DatabasePool& own, DatabasePool&) {
         own.write([](DatabaseConnection& c) { c.execute("UPDATE note SET body = 'x' WHERE id = -1"); });
       },
       false},
      {"a row written by the pool itself",
       [](DatabasePool& own, DatabasePool&) {
         own.write([](DatabaseConnection& c) { c.execute("INSERT INTO note (body) VALUES ('own')"); });
       },
       true},
      {"a row written over another connection",
       [](DatabasePool&, DatabasePool& other) {
         other.write([](DatabaseConnection& c) { c.execute("INSERT INTO note (body) VALUES ('other')"); });
       },
       true},
      {"a row deleted over another connection",
       [](DatabasePool&, DatabasePool& other) {
         other.write([](DatabaseConnection& c) { c.execute("DELETE FROM note WHERE body = 'seed'"); });
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory dir;
    DatabasePool own(dir / "stamp.sqlite", DatabaseConfiguration{});
    own.writeWithoutTransaction([](DatabaseConnection& connection) {
      connection.executeScript("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT);"
                               "INSERT INTO note (body) VALUES ('seed');");
    });
    DatabaseConfiguration waiting;
    waiting.busyTimeoutMs = 5'000;
    DatabasePool other(dir / "stamp.sqlite", waiting);

    const std::optional<DatabaseChangeStamp> before = own.changeStamp();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(own.changeStamp(), before) << "looking changes nothing";
    c.between(own, other);
    EXPECT_EQ(own.changeStamp() != before, c.changes);
  }
}

}  // namespace
}  // namespace orlume
