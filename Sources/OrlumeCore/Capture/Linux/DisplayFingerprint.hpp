// Stable identities of X11 monitors across restarts and re-plugging: "vms:" + the EDID vendor,
// model and serial numbers when the monitor's output carries an EDID, else "uuid:" + a name-based
// UUID of the monitor's name and geometry (virtual servers, monitors without outputs). Pure
// functions of their inputs; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orlume {

// The three numbers of an EDID base block that name one physical panel: the PNP manufacturer
// id as its 16-bit big-endian number, the product code and the 32-bit serial number.
struct EdidIdentity {
  uint32_t vendor = 0;
  uint32_t model = 0;
  uint32_t serial = 0;

  bool operator==(const EdidIdentity&) const = default;
};

// Nothing when the bytes are no valid EDID base block (short, wrong header or checksum).
std::optional<EdidIdentity> parseEdid(std::span<const uint8_t> bytes);

// What a fingerprint is made from.
struct MonitorIdentity {
  std::string name;  // the RandR monitor's name, unique on one server
  int32_t x = 0;
  int32_t y = 0;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
  std::optional<EdidIdentity> edid;
};

// "vms:<vendor>-<model>-<serial>", unsigned decimals.
std::string vendorModelSerialFingerprint(const EdidIdentity& edid);
// "uuid:" + an upper-case 8-4-4-4-12 UUID derived (SHA-1, version 5) from name and geometry.
std::string nameAndGeometryFingerprint(const MonitorIdentity& monitor);

// One fingerprint per monitor, in order. A monitor with an EDID gets the "vms:" form, unless
// another monitor of the same list has the very same EDID numbers (identical panels without
// serial numbers): those get the name-and-geometry form, so that two screens never share a row.
std::vector<std::string> displayFingerprints(const std::vector<MonitorIdentity>& monitors);

}  // namespace orlume
