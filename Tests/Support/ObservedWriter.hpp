// A writer that forwards to a real pool and lets a test watch between write transactions: what
// a reader sees right after each commit, or a failure injected into a chosen transaction.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::testing {

class ObservedWriter final : public DatabaseWriter {
 public:
  explicit ObservedWriter(std::shared_ptr<DatabasePool> inner) : DatabaseWriter(inner->path()), inner_(std::move(inner)) {}

  int writes = 0;
  // Called after each committed write transaction with its number (1 for the first).
  std::function<void(int)> afterWrite{};
  // The write transaction of this number throws before its body commits (0: none does).
  int failingWrite = 0;

 protected:
  void readImpl(const Body& body) override { inner_->read(body); }
  void writeImpl(const Body& body, bool inTransaction) override {
    const int number = ++writes;
    const auto run = [&](DatabaseConnection& c) {
      body(c);
      if (number == failingWrite) throw std::runtime_error("injected failure");
    };
    if (inTransaction) inner_->write(run);
    else inner_->writeWithoutTransaction(run);
    if (afterWrite) afterWrite(number);
  }

 private:
  std::shared_ptr<DatabasePool> inner_;
};

}  // namespace orlume::testing
