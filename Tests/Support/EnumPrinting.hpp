// Test failure messages show the project's enumerations by name. GoogleTest prints a value it
// has no printer for as its bytes ("4-byte object <05-00 00-00>"); it asks first for a PrintTo
// found by argument-dependent lookup, which this header gives every scoped enumeration of the
// project's namespaces: its toString text where it has one, "Type::enumerator" otherwise, and
// "Type(7)" for a value that names no enumerator. Optionals, vectors and tuples of them print
// the same way, through GoogleTest's own printers.
//
// Every test program includes this ahead of each of its sources (see Tests/CMakeLists.txt), so
// no test includes it by hand. A test's own PrintTo for an enumeration still wins over it.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orlume::enum_printing {

// Unscoped enumerations convert to integers, which GoogleTest prints already.
template <typename E>
concept ScopedEnum = std::is_enum_v<E> && !std::is_convertible_v<E, std::underlying_type_t<E>>;

// toString as the project's enumerations have it, found beside the enumeration.
template <typename E>
concept HasToString = requires(E value) {
  { toString(value) } -> std::convertible_to<std::string_view>;
};

// The compiler names a function instantiated for a value "... [with auto V = ns::Type::name; ...]",
// or "... [with auto V = (ns::Type)7; ...]" when no enumerator has that value.
template <auto V>
constexpr std::string_view enumeratorOf() {
  const std::string_view full = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "V = ";
  const size_t start = full.find(marker);
  if (start == std::string_view::npos) return {};
  const size_t from = start + marker.size();
  const std::string_view name = full.substr(from, full.find_first_of(";]", from) - from);
  if (name.empty() || name.front() == '(') return {};
  const size_t colons = name.rfind("::");
  return colons == std::string_view::npos ? name : name.substr(colons + 2);
}

// The enumeration's name without its namespaces (lower-case words here): "PulseError::Code".
template <typename E>
constexpr std::string_view typeNameOf() {
  const std::string_view full = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "E = ";
  const size_t start = full.find(marker);
  if (start == std::string_view::npos) return "enum";
  const size_t from = start + marker.size();
  std::string_view name = full.substr(from, full.find_first_of(";]", from) - from);
  for (size_t colons = name.find("::"); colons != std::string_view::npos && name.front() >= 'a' && name.front() <= 'z';
       colons = name.find("::")) {
    name.remove_prefix(colons + 2);
  }
  return name;
}

// The names of the values 0 to 63 (fewer for a smaller underlying type); the project's
// enumerations count from 0 and none has more than a few dozen enumerators.
template <typename E, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> namesOf(std::index_sequence<I...>) {
  return {enumeratorOf<static_cast<E>(I)>()...};
}

template <typename E>
constexpr size_t scannedValues() {
  using U = std::underlying_type_t<E>;
  constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<U>::max());
  return largest < 63 ? static_cast<size_t>(largest) + 1 : 64;
}

template <typename E>
inline constexpr auto enumeratorNames = namesOf<E>(std::make_index_sequence<scannedValues<E>()>{});

template <ScopedEnum E>
void PrintTo(const E& value, std::ostream* os) {
  using U = std::underlying_type_t<E>;
  const auto raw = static_cast<U>(value);
  constexpr size_t scanned = enumeratorNames<E>.size();
  bool scannedValue = false;
  if constexpr (std::is_signed_v<U>) {
    scannedValue = raw >= 0 && static_cast<long long>(raw) < static_cast<long long>(scanned);
  } else {
    scannedValue = static_cast<unsigned long long>(raw) < scanned;
  }
  const std::string_view name = scannedValue ? enumeratorNames<E>[static_cast<size_t>(raw)] : std::string_view();
  if (name.empty()) {
    // No enumerator: toString may not know it either.
    if constexpr (std::is_signed_v<U>) {
      *os << typeNameOf<E>() << "(" << static_cast<long long>(raw) << ")";
    } else {
      *os << typeNameOf<E>() << "(" << static_cast<unsigned long long>(raw) << ")";
    }
  } else if constexpr (HasToString<E>) {
    *os << toString(value);
  } else {
    *os << typeNameOf<E>() << "::" << name;
  }
}

}  // namespace orlume::enum_printing

// Argument-dependent lookup searches only the namespace that declares an enumeration: the
// printer is declared in each namespace of the project that holds some.
namespace orlume {
using enum_printing::PrintTo;
}
namespace orlume::app {
using enum_printing::PrintTo;
}
namespace orlume::control {
using enum_printing::PrintTo;
}
namespace orlume::daemon {
using enum_printing::PrintTo;
}
namespace orlume::pulse_default_source {
using enum_printing::PrintTo;
}
namespace orlume::testing {
using enum_printing::PrintTo;
}
namespace orlume::ui {
using enum_printing::PrintTo;
}
