#include "Support/RemoteDesktopKeyboard.hpp"

#include <systemd/sd-bus.h>

#include <cstdarg>
#include <stdexcept>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume::testing {

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr uint32_t kShiftLeft = 0xffe1;  // the X keysym of the left Shift key

}  // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(const std::string& busAddress, std::chrono::milliseconds interval)
    : interval_(interval) {
  bus_ = session_bus::connect(busAddress);
  if (bus_ == nullptr) throw std::runtime_error("the remote-desktop keyboard cannot reach the session bus");
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const char* path = nullptr;
  if (sd_bus_call_method(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", &error, &reply,
                         "") < 0 ||
      sd_bus_message_read(reply, "o", &path) < 0) {
    const std::string what = error.message != nullptr ? error.message : "no session path";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus_);
    throw std::runtime_error("mutter's remote desktop gives no session: " + what);
  }
  session_ = path;
  sd_bus_message_unref(reply);
  try {
    call("Start", "");
    tap();
  } catch (...) {
    sd_bus_flush_close_unref(bus_);
    throw;
  }
  tapper_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
      lock.unlock();
      try {
        tap();
      } catch (const std::exception&) {
        // The compositor went first (the session is being torn down): nothing left to keep awake.
      }
      lock.lock();
    }
  });
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  tapper_.join();
  try {
    call("Stop", "");
  } catch (const std::exception&) {
    // Gone with the compositor; closing the connection ends the session anyway.
  }
  sd_bus_flush_close_unref(bus_);
}

void RemoteDesktopKeyboard::type(const std::string& text) {
  for (const char c : text) {
    // Latin-1 keysyms are the characters' own codes.
    const uint32_t keysym = static_cast<unsigned char>(c);
    call("NotifyKeyboardKeysym", "ub", keysym, 1);
    call("NotifyKeyboardKeysym", "ub", keysym, 0);
  }
}

void RemoteDesktopKeyboard::press(const std::vector<uint32_t>& keysyms) {
  std::lock_guard chord(chordMu_);
  for (const uint32_t keysym : keysyms) call("NotifyKeyboardKeysym", "ub", keysym, 1);
  for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym) call("NotifyKeyboardKeysym", "ub", *keysym, 0);
}

void RemoteDesktopKeyboard::click(int x, int y) {
  constexpr int32_t leftButton = 0x110;  // BTN_LEFT of the kernel's input codes
  std::lock_guard chord(chordMu_);
  // Placing the pointer at a point needs a screen cast stream of the session; moved by a
  // distance, it is first pushed into the top left corner, where the screen's edges stop it.
  call("NotifyPointerMotionRelative", "dd", -100000.0, -100000.0);
  call("NotifyPointerMotionRelative", "dd", static_cast<double>(x), static_cast<double>(y));
  call("NotifyPointerButton", "ib", leftButton, 1);
  call("NotifyPointerButton", "ib", leftButton, 0);
}

void RemoteDesktopKeyboard::tap() {
  std::lock_guard chord(chordMu_);
  call("NotifyKeyboardKeysym", "ub", kShiftLeft, 1);
  call("NotifyKeyboardKeysym", "ub", kShiftLeft, 0);
}

void RemoteDesktopKeyboard::call(const char* method, const char* signature, ...) {
  std::lock_guard lock(callMu_);
  sd_bus_message* message = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = sd_bus_message_new_method_call(bus_, &message, kService, session_.c_str(), kSessionInterface, method);
  if (result >= 0 && signature[0] != '\0') {
    va_list arguments;
    va_start(arguments, signature);
    result = sd_bus_message_appendv(message, signature, arguments);
    va_end(arguments);
  }
  if (result >= 0) result = sd_bus_call(bus_, message, 10'000'000, &error, &reply);
  const std::string what = error.message != nullptr ? error.message : "";
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(message);
  if (result < 0) throw std::runtime_error(std::string("mutter's remote desktop refused ") + method + ": " + what);
}

}  // namespace orlume::testing
