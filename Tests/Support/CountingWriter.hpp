// A writer that forwards to a real pool and counts the transactions it runs, so that a test can
// show a pass touched nothing. It tells the pool's change stamp unless told to act as a writer
// that cannot.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::testing {

class CountingWriter final : public DatabaseWriter {
 public:
  explicit CountingWriter(std::shared_ptr<DatabasePool> inner) : DatabaseWriter(inner->path()), inner_(std::move(inner)) {}

  std::atomic<int> reads = 0;
  std::atomic<int> writes = 0;
  bool tellsChanges = true;

  int transactions() const { return reads + writes; }

  std::optional<DatabaseChangeStamp> changeStamp() override {
    if (!tellsChanges) return std::nullopt;
    return inner_->changeStamp();
  }

 protected:
  void readImpl(const Body& body) override {
    ++reads;
    inner_->read(body);
  }
  void writeImpl(const Body& body, bool inTransaction) override {
    ++writes;
    if (inTransaction) inner_->write(body);
    else inner_->writeWithoutTransaction(body);
  }

 private:
  std::shared_ptr<DatabasePool> inner_;
};

}  // namespace orlume::testing
