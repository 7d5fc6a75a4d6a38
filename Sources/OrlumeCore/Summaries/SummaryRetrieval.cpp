#include "OrlumeCore/Summaries/SummaryRetrieval.hpp"

#include <string>

namespace orlume {

std::vector<Summary> SummaryRetrieval::summariesInWindow(int64_t since, int64_t until,
                                                         std::optional<SummaryPeriod> period) const {
  std::string sql =
      "SELECT * FROM summary\n"
      "WHERE deleted_at IS NULL AND start_wallclock < ? AND end_wallclock > ?";
  if (period) sql += " AND period = ?";
  sql += " ORDER BY start_wallclock DESC";
  return reader_->read([&](DatabaseConnection& c) {
    std::vector<Summary> rows;
    Statement statement = c.prepare(sql);
    if (period) {
      statement.bindAll(until, since, toString(*period));
    } else {
      statement.bindAll(until, since);
    }
    while (statement.step()) rows.push_back(Summary::fromRow(c, statement));
    return rows;
  });
}

std::optional<Summary> SummaryRetrieval::summary(int64_t id) const {
  return reader_->read([&](DatabaseConnection& c) -> std::optional<Summary> {
    Statement statement = c.prepare("SELECT * FROM summary WHERE id = ? AND deleted_at IS NULL");
    statement.bindAll(id);
    if (!statement.step()) return std::nullopt;
    return Summary::fromRow(c, statement);
  });
}

std::vector<Summary> SummaryRetrieval::summariesForEntity(int64_t) const { return {}; }

}  // namespace orlume
