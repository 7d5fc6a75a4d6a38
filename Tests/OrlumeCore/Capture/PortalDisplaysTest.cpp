#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"

namespace orlume {
namespace {

TEST(PortalDisplaysTest, MonitorsGetStableNonZeroNumbersAndTheOriginComesFirst) {
  const std::vector<PortalStream> streams = {
      {.nodeId = 51, .x = 1920, .y = 0, .widthPx = 1280, .heightPx = 1024, .mappingId = ""},
      {.nodeId = 50, .x = 0, .y = 0, .widthPx = 1920, .heightPx = 1080, .mappingId = ""},
      {.nodeId = 52, .x = 0, .y = 1080, .widthPx = 1920, .heightPx = 1080, .mappingId = "output-7"},
  };
  const auto displays = portalDisplays(streams);
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].nodeId, 50u);
  EXPECT_EQ(displays[0].fingerprint, "wayland:0,0:1920x1080");
  EXPECT_EQ(displays[2].fingerprint, "wayland:output-7");  // the portal's own name wins where it gives one
  std::set<uint32_t> numbers;
  for (const auto& display : displays) {
    EXPECT_NE(display.cgDisplayID, ContextProvider::mainDisplayID);
    numbers.insert(display.cgDisplayID);
  }
  EXPECT_EQ(numbers.size(), 3u);

  // Node ids change with every session; the numbers and fingerprints must not.
  std::vector<PortalStream> nextSession = streams;
  for (auto& stream : nextSession) stream.nodeId += 100;
  const auto again = portalDisplays(nextSession);
  for (size_t i = 0; i < displays.size(); ++i) {
    EXPECT_EQ(again[i].cgDisplayID, displays[i].cgDisplayID);
    EXPECT_EQ(again[i].info().fingerprint, displays[i].fingerprint);
  }
  EXPECT_TRUE(displays[1].contains(1920, 0));
  EXPECT_FALSE(displays[1].contains(1919, 0));
}

}  // namespace
}  // namespace orlume
