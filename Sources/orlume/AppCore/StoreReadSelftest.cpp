#include "orlume/AppCore/StoreReadSelftest.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <optional>

#include "OrlumeCore/Storage/DatabaseError.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

// now + seconds, saturating: an absurd time-out waits "forever", a negative one is already over.
int64_t deadlineAfter(int64_t now, double seconds) {
  const double nanos = seconds * 1e9;
  if (std::isnan(nanos) || nanos <= 0) return now;
  const double room = static_cast<double>(std::numeric_limits<int64_t>::max() - now);
  if (nanos >= room) return std::numeric_limits<int64_t>::max();
  return now + static_cast<int64_t>(nanos);
}

}  // namespace

StoreReadSelftest::StoreReadSelftest(fs::path url, int64_t expectMin, double timeoutSeconds, Services services)
    : url_(std::move(url)), expectMin_(expectMin), services_(std::move(services)) {
  deadline_ = deadlineAfter(services_.wallclockNow(), timeoutSeconds);
}

bool StoreReadSelftest::beforeDeadline() const { return services_.wallclockNow() < deadline_; }

int64_t StoreReadSelftest::countMoments(DatabaseReader& reader) {
  return reader.read([](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT COUNT(*) FROM moment").value_or(0); });
}

int StoreReadSelftest::run(std::ostream& out, std::ostream& err) {
  std::error_code ignored;
  const std::string absolute = fs::absolute(url_, ignored).string();
  const auto schemaNeverReadable = [&] {
    err << "reader: schema never became readable at " << absolute << "\n";
    err.flush();
    return 1;
  };

  // The writer may not have created the file, or finished its first migration, yet.
  std::shared_ptr<DatabaseReader> reader;
  while (beforeDeadline()) {
    if (!reader) {
      try {
        reader = services_.openReader(url_);
      } catch (const std::exception&) {
        reader.reset();
      }
    }
    if (reader) {
      try {
        countMoments(*reader);
        break;
      } catch (const std::exception&) {
      }
    }
    services_.sleep(pollMilliseconds);
  }
  if (!reader) return schemaNeverReadable();
  try {
    countMoments(*reader);
  } catch (const std::exception&) {
    return schemaNeverReadable();
  }
  out << "reader: opened " << absolute << " READ-ONLY" << std::endl;

  bool refused = false;
  try {
    reader->read([](DatabaseConnection& db) { db.executeScript("CREATE TABLE _wal_probe (x)"); });
  } catch (const DatabaseError& error) {
    if (error.code() != DatabaseError::Code::engine || error.resultCode() != SQLITE_READONLY) throw;
    refused = true;
  }
  if (!refused) {
    err << "reader: FAIL \u2014 a write through the read-only connection was NOT rejected\n";
    err.flush();
    return 1;
  }
  out << "reader: confirmed writes are rejected (SQLITE_READONLY) \u2014 UI cannot mutate the DB" << std::endl;

  int64_t lastSeen = -1;
  if (beforeDeadline()) {
    while (true) {
      const int64_t count = countMoments(*reader);
      if (count != lastSeen) {
        out << "reader: sees " << count << " moment(s)" << std::endl;
        lastSeen = count;
      }
      if (count >= expectMin_) {
        out << "reader: PASS \u2014 observed " << count << " \u2265 " << expectMin_ << " moments via concurrent read"
            << std::endl;
        return 0;
      }
      services_.sleep(pollMilliseconds);
      if (!beforeDeadline()) break;
    }
  }
  err << "reader: FAIL \u2014 only saw " << lastSeen << " moments, expected \u2265 " << expectMin_ << "\n";
  err.flush();
  return 1;
}

}  // namespace orlume::app
