// Context and secure-field stand-ins for tests: they answer what the test set, and count calls.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/SecureFieldDetecting.hpp"

namespace orlume::testing {

// Supplies only currentContext(), so the interface's defaults answer the rest.
class ContextOnlyProvider final : public ContextProvider {
 public:
  explicit ContextOnlyProvider(CaptureContext context = {}) : context_(std::move(context)) {}
  CaptureContext currentContext() override { return context_; }

 private:
  CaptureContext context_;
};

// Answers with the displays and accessibility lines the test set.
class StaticContextProvider final : public ContextProvider {
 public:
  CaptureContext currentContext() override {
    for (const auto& display : displays) {
      if (display.isForeground) return display.context;
    }
    return {};
  }
  std::vector<DisplayContext> currentDisplayContexts() override { return displays; }
  std::vector<OCRLine> foregroundAccessibleText() override {
    ++accessibleTextCalls;
    return accessibleText;
  }

  std::vector<DisplayContext> displays;
  std::vector<OCRLine> accessibleText;
  std::atomic<int> accessibleTextCalls{0};
};

class FixedSecureFieldDetector final : public SecureFieldDetecting {
 public:
  explicit FixedSecureFieldDetector(bool focused = false) : focused(focused) {}
  bool isSecureFieldFocused() override { return focused.load(); }

  std::atomic<bool> focused;
};

}  // namespace orlume::testing
