// A test fixture of an X11 desktop of the test's own whose windows speak to an accessibility bus:
// a private session bus that is also this process's (the accessibility reader finds its bus
// through it), Xvfb with openbox, and the accessibility bus with its registry. All stopped, in
// the reverse order, with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume::testing {

class AccessibleX11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<PrivateSessionBus>();
    bus_->becomeSessionBusOfThisProcess();
    x_ = std::make_unique<XvfbServer>();
    accessibility_ = std::make_unique<PrivateAccessibilityBus>(*bus_, x_->display());
  }

  void TearDown() override {
    accessibility_.reset();
    x_.reset();
    bus_.reset();
  }

  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<XvfbServer> x_;
  std::unique_ptr<PrivateAccessibilityBus> accessibility_;
};

}  // namespace orlume::testing
