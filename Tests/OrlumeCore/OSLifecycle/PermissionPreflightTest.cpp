#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"
#include "Support/FakePermissionProbe.hpp"

namespace orlume {
namespace {

using PS = PermissionState;

TEST(PermissionPreflight, ReadsEveryGrantAfreshFromTheProbe) {
  testing::FakePermissionProbe probe(PS::denied, PS::granted, PS::notDetermined);
  EXPECT_EQ(PermissionPreflight::read(probe), (PermissionPreflight{PS::denied, PS::granted, PS::notDetermined}));
  probe.setScreenRecording(PS::granted);  // a grant given between two reads
  EXPECT_EQ(PermissionPreflight::read(probe).screenRecording, PS::granted);
  EXPECT_EQ(probe.reads.load(), 6);
}

TEST(PermissionPreflight, MapsAuthorizationStatuses) {
  const std::vector<std::pair<int64_t, PS>> cases{
      {0, PS::notDetermined}, {1, PS::restricted}, {2, PS::denied}, {3, PS::granted},
      {4, PS::unknown},       {-1, PS::unknown},   {99, PS::unknown}};
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(PermissionPreflight::mapAuthorizationStatus(raw), expected) << raw;
  }
}

TEST(PermissionPreflight, Phase1CaptureNeedsScreenAndAccessibilityOnly) {
  EXPECT_TRUE((PermissionPreflight{PS::granted, PS::granted, PS::denied}.readyForPhase1Capture()));
  for (const PS other : {PS::denied, PS::notDetermined, PS::restricted, PS::unknown}) {
    EXPECT_FALSE((PermissionPreflight{other, PS::granted, PS::granted}.readyForPhase1Capture()));
    EXPECT_FALSE((PermissionPreflight{PS::granted, other, PS::granted}.readyForPhase1Capture()));
  }
}

// Capture needs the screen, on every session kind; setup lets the user go on without the
// accessibility bus and without a microphone, so neither holds capture up.
TEST(PermissionPreflight, CaptureNeedsOnlyTheScreen) {
  struct Case {
    PS screen, accessibility, microphone;
    bool ready;
  };
  const Case cases[] = {
      {PS::granted, PS::granted, PS::granted, true},
      {PS::granted, PS::granted, PS::denied, true},
      {PS::granted, PS::denied, PS::unknown, true},
      {PS::granted, PS::notDetermined, PS::granted, true},
      {PS::denied, PS::granted, PS::granted, false},
      {PS::notDetermined, PS::granted, PS::granted, false},
  };
  for (const Case& c : cases) {
    const PermissionPreflight grants{c.screen, c.accessibility, c.microphone};
    EXPECT_EQ(grants.readyForCapture(), c.ready)
        << toString(c.screen) << " " << toString(c.accessibility) << " " << toString(c.microphone);
  }
}

TEST(PermissionPreflight, RendersOneMarkedLinePerGrant) {
  EXPECT_EQ((PermissionPreflight{PS::granted, PS::denied, PS::granted}.render()),
            "permissions:\n"
            "  \u2713 screen recording: granted\n"
            "  \u26A0 accessibility: denied\n"
            "  \u2713 microphone (sound recording): granted");
  EXPECT_EQ((PermissionPreflight{PS::notDetermined, PS::restricted, PS::unknown}.render()),
            "permissions:\n"
            "  \u26A0 screen recording: notDetermined\n"
            "  \u26A0 accessibility: restricted\n"
            "  \u26A0 microphone (sound recording): unknown");
}

TEST(PermissionState, TravelsAsItsWordAndRefusesOthers) {
  for (const PS state : {PS::granted, PS::denied, PS::notDetermined, PS::restricted, PS::unknown}) {
    const nlohmann::json json = state;
    EXPECT_EQ(json.get<std::string>(), toString(state));
    EXPECT_EQ(json.get<PS>(), state);
  }
  EXPECT_THROW(nlohmann::json("Granted").get<PS>(), ValueCodingError);
  EXPECT_THROW(nlohmann::json(3).get<PS>(), ValueCodingError);
}

}  // namespace
}  // namespace orlume
