#include "OrlumeCore/Capture/Linux/DisplayFingerprint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>

namespace orlume {
namespace {

// A base block with manufacturer "DEL" (0x10AC), product 0xA0C4 and serial 0x12345678, its
// checksum fixed up.
std::vector<uint8_t> edidBlock(uint32_t serial = 0x12345678) {
  std::vector<uint8_t> block(128, 0);
  const std::array<uint8_t, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header.begin(), header.end(), block.begin());
  block[8] = 0x10;
  block[9] = 0xAC;
  block[10] = 0xC4;
  block[11] = 0xA0;
  for (int i = 0; i < 4; ++i) block[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(serial >> (8 * i));
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  block[127] = static_cast<uint8_t>(256 - sum);
  return block;
}

TEST(DisplayFingerprintTest, EdidGivesVendorModelAndSerialNumbers) {
  const auto identity = parseEdid(edidBlock());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->vendor, 0x10ACu);
  EXPECT_EQ(identity->model, 0xA0C4u);
  EXPECT_EQ(identity->serial, 0x12345678u);
  EXPECT_EQ(vendorModelSerialFingerprint(*identity), "vms:4268-41156-305419896");
}

TEST(DisplayFingerprintTest, MalformedEdidIsNoIdentity) {
  auto badChecksum = edidBlock();
  badChecksum[127] ^= 1;
  auto badHeader = edidBlock();
  badHeader[0] = 0x01;
  auto shortBlock = edidBlock();
  shortBlock.pop_back();
  for (const auto& bytes : {badChecksum, badHeader, shortBlock, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(parseEdid(bytes));
  }
}

TEST(DisplayFingerprintTest, NameAndGeometryGiveAStableUpperCaseUuid) {
  const MonitorIdentity monitor{"HDMI-1", 1920, 0, 2560, 1440, std::nullopt};
  const std::string fingerprint = nameAndGeometryFingerprint(monitor);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("uuid:[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << fingerprint;
  EXPECT_EQ(fingerprint, nameAndGeometryFingerprint(monitor));
  // Any change of name, place or size is another display.
  for (const MonitorIdentity& other : {MonitorIdentity{"HDMI-2", 1920, 0, 2560, 1440, std::nullopt},
                                      MonitorIdentity{"HDMI-1", 0, 0, 2560, 1440, std::nullopt},
                                      MonitorIdentity{"HDMI-1", 1920, 0, 1920, 1080, std::nullopt}}) {
    EXPECT_NE(nameAndGeometryFingerprint(other), fingerprint);
  }
}

TEST(DisplayFingerprintTest, IdenticalPanelsWithoutSerialsNeverShareAFingerprint) {
  const auto noSerial = parseEdid(edidBlock(0));
  const auto other = parseEdid(edidBlock(7));
  const std::vector<MonitorIdentity> monitors{{"DP-1", 0, 0, 1920, 1080, noSerial},
                                              {"DP-2", 1920, 0, 1920, 1080, noSerial},
                                              {"DP-3", 3840, 0, 1920, 1080, other},
                                              {"VIRTUAL", 0, 1080, 800, 600, std::nullopt}};
  const auto fingerprints = displayFingerprints(monitors);
  ASSERT_EQ(fingerprints.size(), 4u);
  EXPECT_EQ(fingerprints[0], nameAndGeometryFingerprint(monitors[0]));
  EXPECT_EQ(fingerprints[1], nameAndGeometryFingerprint(monitors[1]));
  EXPECT_NE(fingerprints[0], fingerprints[1]);
  EXPECT_EQ(fingerprints[2], "vms:4268-41156-7");
  EXPECT_EQ(fingerprints[3], nameAndGeometryFingerprint(monitors[3]));
}

}  // namespace
}  // namespace orlume
