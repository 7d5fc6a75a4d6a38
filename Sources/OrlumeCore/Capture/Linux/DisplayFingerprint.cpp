#include "OrlumeCore/Capture/Linux/DisplayFingerprint.hpp"

#include <openssl/evp.h>

#include <array>
#include <map>
#include <stdexcept>

namespace orlume {

namespace {

constexpr std::array<uint8_t, 8> edidHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t edidBlockSize = 128;

// Our own namespace for name-based monitor UUIDs, so they cannot equal any other v5 UUID.
constexpr std::array<uint8_t, 16> monitorNamespace{0x5B, 0x0E, 0x41, 0x7C, 0x93, 0x2D, 0x4A, 0x61,
                                                   0xB8, 0x0F, 0x6E, 0x27, 0xC4, 0x1A, 0x95, 0xD3};

std::array<uint8_t, 20> sha1(std::span<const uint8_t> data) {
  std::array<uint8_t, 20> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-1 is not available");
  }
  return digest;
}

}  // namespace

std::optional<EdidIdentity> parseEdid(std::span<const uint8_t> bytes) {
  if (bytes.size() < edidBlockSize) return std::nullopt;
  for (size_t i = 0; i < edidHeader.size(); ++i) {
    if (bytes[i] != edidHeader[i]) return std::nullopt;
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < edidBlockSize; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  if (sum != 0) return std::nullopt;
  EdidIdentity identity;
  identity.vendor = (static_cast<uint32_t>(bytes[8]) << 8) | bytes[9];
  identity.model = static_cast<uint32_t>(bytes[10]) | (static_cast<uint32_t>(bytes[11]) << 8);
  identity.serial = static_cast<uint32_t>(bytes[12]) | (static_cast<uint32_t>(bytes[13]) << 8) |
                    (static_cast<uint32_t>(bytes[14]) << 16) | (static_cast<uint32_t>(bytes[15]) << 24);
  return identity;
}

std::string vendorModelSerialFingerprint(const EdidIdentity& edid) {
  return "vms:" + std::to_string(edid.vendor) + "-" + std::to_string(edid.model) + "-" + std::to_string(edid.serial);
}

std::string nameAndGeometryFingerprint(const MonitorIdentity& monitor) {
  const std::string key = monitor.name + "\n" + std::to_string(monitor.x) + "," + std::to_string(monitor.y) + "," +
                          std::to_string(monitor.widthPx) + "x" + std::to_string(monitor.heightPx);
  std::string input(reinterpret_cast<const char*>(monitorNamespace.data()), monitorNamespace.size());
  input += key;
  auto digest = sha1(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text = "uuid:";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

std::vector<std::string> displayFingerprints(const std::vector<MonitorIdentity>& monitors) {
  std::map<std::string, int> uses;
  for (const auto& monitor : monitors) {
    if (monitor.edid) ++uses[vendorModelSerialFingerprint(*monitor.edid)];
  }
  std::vector<std::string> fingerprints;
  fingerprints.reserve(monitors.size());
  for (const auto& monitor : monitors) {
    if (monitor.edid) {
      std::string vms = vendorModelSerialFingerprint(*monitor.edid);
      if (uses[vms] == 1) {
        fingerprints.push_back(std::move(vms));
        continue;
      }
    }
    fingerprints.push_back(nameAndGeometryFingerprint(monitor));
  }
  return fingerprints;
}

}  // namespace orlume
