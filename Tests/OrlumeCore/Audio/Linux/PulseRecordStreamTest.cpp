// How a fragment from the sound server is cut into the handler's buffers; the stream itself is
// covered against a real server by the integration tests.
#include "OrlumeCore/Audio/Linux/PulseRecordStream.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace orlume {
namespace {

struct DeliveryCase {
  const char* name;
  int64_t frames;
  uint8_t channels;
  uint32_t deliveryFrames;
  std::vector<int64_t> expected;  // frames per handler call, in order
};

TEST(PulseRecordStream, AFragmentReachesTheHandlerInOrderedPiecesOfAtMostTheDeliverySize) {
  const std::vector<DeliveryCase> cases = {
      {"exact multiple", 12, 2, 4, {4, 4, 4}},
      {"shorter last piece", 10, 2, 4, {4, 4, 2}},
      {"fragment smaller than a delivery", 3, 1, 4, {3}},
      {"no delivery size: the whole fragment", 10, 2, 0, {10}},
      {"empty fragment", 0, 2, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every sample holds its own index, so a piece that starts at the wrong place or repeats
    // one shows.
    std::vector<float> samples(static_cast<size_t>(c.frames * c.channels));
    std::iota(samples.begin(), samples.end(), 0.0f);
    std::vector<int64_t> sizes;
    std::vector<float> seen;
    PulseRecordStream::forEachDelivery(samples.data(), c.frames, c.channels, c.deliveryFrames,
                                       [&](const float* piece, int64_t frames) {
                                         sizes.push_back(frames);
                                         seen.insert(seen.end(), piece, piece + frames * c.channels);
                                       });
    EXPECT_EQ(sizes, c.expected);
    EXPECT_EQ(seen, samples);
  }
}

}  // namespace
}  // namespace orlume
