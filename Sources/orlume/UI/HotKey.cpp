#include "orlume/UI/HotKey.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <map>

namespace orlume::ui {

namespace {

constexpr uint32_t numLockKeysym = 0xff7f;
constexpr uint32_t scrollLockKeysym = 0xff14;

std::map<uint32_t, HotKey*>& instances() {
  static std::map<uint32_t, HotKey*> table;
  return table;
}
uint32_t nextID = 1;

xcb_connection_t* displayConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

class HotKeyEventFilter final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    return HotKey::dispatch(message);
  }
};

void installFilterOnce() {
  static HotKeyEventFilter* filter = nullptr;
  if (filter) return;
  filter = new HotKeyEventFilter;
  QCoreApplication::instance()->installNativeEventFilter(filter);
}

std::vector<uint8_t> keycodesOf(xcb_key_symbols_t* symbols, uint32_t keysym) {
  std::vector<uint8_t> codes;
  xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
  if (!found) return codes;
  for (xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code) {
    if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
  }
  std::free(found);
  return codes;
}

// The modifier bit the server assigned to a lock key (Num Lock and Scroll Lock move between
// Mod2..Mod5 with the keyboard map); 0 when the key is not a modifier here.
uint16_t modifierMaskOf(xcb_connection_t* connection, const std::vector<uint8_t>& keycodes) {
  if (keycodes.empty()) return 0;
  auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
  if (!reply) return 0;
  uint16_t mask = 0;
  const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int k = 0; k < perModifier; ++k) {
      const xcb_keycode_t code = map[modifier * perModifier + k];
      if (code != 0 && std::find(keycodes.begin(), keycodes.end(), code) != keycodes.end()) mask |= (1u << modifier);
    }
  }
  std::free(reply);
  return mask;
}

}  // namespace

HotKey::HotKey(uint32_t id, uint16_t modifiers, std::function<void()> onFire)
    : id_(id), modifiers_(modifiers), onFire_(std::move(onFire)) {}

std::unique_ptr<HotKey> HotKey::create(uint32_t keysym, uint16_t modifiers, std::function<void()> onFire) {
  xcb_connection_t* connection = displayConnection();
  if (!connection) return nullptr;
  std::unique_ptr<HotKey> key(new HotKey(nextID++, modifiers, std::move(onFire)));
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  if (!screen.rem) return nullptr;
  key->root_ = screen.data->root;

  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  if (!symbols) return nullptr;
  key->keycodes_ = keycodesOf(symbols, keysym);
  const uint16_t numLock = modifierMaskOf(connection, keycodesOf(symbols, numLockKeysym));
  const uint16_t scrollLock = modifierMaskOf(connection, keycodesOf(symbols, scrollLockKeysym));
  xcb_key_symbols_free(symbols);
  if (key->keycodes_.empty()) return nullptr;
  key->lockMask_ = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock | scrollLock);

  // Every combination of the lock bits, each once.
  std::vector<uint16_t> variants;
  const uint16_t locks[] = {static_cast<uint16_t>(XCB_MOD_MASK_LOCK), numLock, scrollLock};
  for (int subset = 0; subset < 8; ++subset) {
    uint16_t variant = modifiers;
    for (int bit = 0; bit < 3; ++bit) {
      if (subset & (1 << bit)) variant |= locks[bit];
    }
    if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
  }
  bool refused = false;
  for (const uint8_t keycode : key->keycodes_) {
    for (const uint16_t variant : variants) {
      const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, key->root_, variant, keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        refused = true;
      } else {
        key->grabs_.push_back(Grab{keycode, variant});
      }
    }
  }
  if (refused) return nullptr;  // the destructor releases the variants that were granted
  xcb_flush(connection);
  installFilterOnce();
  instances()[key->id_] = key.get();
  return key;
}

HotKey::~HotKey() {
  instances().erase(id_);
  ungrabAll();
}

void HotKey::ungrabAll() {
  xcb_connection_t* connection = displayConnection();
  if (!connection || grabs_.empty()) return;
  for (const Grab& grab : grabs_) xcb_ungrab_key(connection, grab.keycode, root_, grab.modifiers);
  grabs_.clear();
  xcb_flush(connection);
}

bool HotKey::dispatch(const void* xcbEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  const uint8_t type = event->response_type & 0x7f;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  for (auto& [id, instance] : instances()) {
    if (key->root != instance->root_) continue;
    if (std::find(instance->keycodes_.begin(), instance->keycodes_.end(), key->detail) == instance->keycodes_.end())
      continue;
    const uint16_t held = key->state & ~instance->lockMask_ & 0xff;
    if (type == XCB_KEY_RELEASE) {
      if (!instance->isDown_) continue;
      instance->isDown_ = false;
      return true;
    }
    if (held != instance->modifiers_) continue;
    if (instance->isDown_) return true;  // a repeat of the held key
    instance->isDown_ = true;
    // The press goes on to Qt, which finds no window of its own for it but takes its time as
    // that of the user's latest input; the window the press brings forward asks for the
    // keyboard with that time. With an older one the X server (or the window manager) refuses
    // it, the user having clicked into another window since. So the press is acted on once Qt
    // has seen it.
    if (instance->onFire_) QMetaObject::invokeMethod(qApp, instance->onFire_, Qt::QueuedConnection);
    return false;
  }
  return false;
}

}  // namespace orlume::ui
