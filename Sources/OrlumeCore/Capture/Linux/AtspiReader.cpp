#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"

#include "OrlumeCore/Capture/AccessibleTextWalk.hpp"
#include "OrlumeCore/Capture/Linux/AtspiElement.hpp"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>

namespace orlume {

namespace {

constexpr gint messageTimeoutMs = 100;
// The first message to the desktop may start the accessibility registry (the bus starts it on
// demand, so on a user's first session it is not running yet); that takes far longer than an
// application's answer. The reader's own thread waits for it; callers keep their deadlines.
constexpr gint registryStartTimeoutMs = 20'000;
constexpr int urlMaxDepth = 6;

// Owns one libatspi GObject reference.
struct Unref {
  void operator()(gpointer object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

std::optional<std::string> takeText(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

// Set once by stopShared(); read by every step of a request and by run().
std::atomic<bool> readingStopped{false};
// The process's reader once shared() made it.
std::atomic<AtspiReader*> sharedReader{nullptr};

bool expired(AtspiReader::Deadline deadline) {
  return readingStopped.load() || std::chrono::steady_clock::now() >= deadline;
}

AtspiRole roleOf(AtspiAccessible* element) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element, &error);
  if (error != nullptr) {
    g_error_free(error);
    return ATSPI_ROLE_INVALID;
  }
  return role;
}

bool hasState(AtspiAccessible* element, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  if (states == nullptr) return false;
  const bool result = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return result;
}

int childCount(AtspiAccessible* element) {
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(element, &error);
  if (error != nullptr) {
    g_error_free(error);
    return 0;
  }
  return count;
}

Accessible childAt(AtspiAccessible* element, int index) {
  GError* error = nullptr;
  Accessible child(atspi_accessible_get_child_at_index(element, index, &error));
  if (error != nullptr) g_error_free(error);
  return child;
}

// The active window of an application, else its first showing one.
Accessible activeWindowOf(AtspiAccessible* application, AtspiReader::Deadline deadline) {
  Accessible showing;
  const int count = childCount(application);
  for (int i = 0; i < count && !expired(deadline); ++i) {
    Accessible window = childAt(application, i);
    if (!window) continue;
    if (hasState(window.get(), ATSPI_STATE_ACTIVE)) return window;
    if (!showing && hasState(window.get(), ATSPI_STATE_SHOWING)) showing = std::move(window);
  }
  return showing;
}

// Calls `visit(application, its process id)` for each application on the desktop until it
// returns true. False when the walk could not finish: no desktop, or the deadline passed.
bool eachApplication(AtspiReader::Deadline deadline, const std::function<bool(Accessible&, int32_t)>& visit) {
  Accessible desktop(atspi_get_desktop(0));
  if (!desktop) return false;
  const int count = childCount(desktop.get());
  for (int i = 0; i < count; ++i) {
    if (expired(deadline)) return false;
    Accessible application = childAt(desktop.get(), i);
    if (!application) continue;
    GError* error = nullptr;
    const guint processId = atspi_accessible_get_process_id(application.get(), &error);
    if (error != nullptr) {
      g_error_free(error);
      continue;
    }
    if (visit(application, static_cast<int32_t>(processId))) return true;
  }
  return true;
}

Accessible applicationOf(int32_t pid, AtspiReader::Deadline deadline) {
  Accessible found;
  eachApplication(deadline, [&](Accessible& application, int32_t processId) {
    if (processId != pid) return false;
    found = std::move(application);
    return true;
  });
  return found;
}

// The window of `pid`, or the active window of any application when `pid` is not given.
Accessible windowOf(std::optional<int32_t> pid, AtspiReader::Deadline deadline) {
  if (pid) {
    Accessible application = applicationOf(*pid, deadline);
    return application ? activeWindowOf(application.get(), deadline) : Accessible{};
  }
  Accessible desktop(atspi_get_desktop(0));
  if (!desktop) return {};
  const int count = childCount(desktop.get());
  for (int i = 0; i < count && !expired(deadline); ++i) {
    Accessible application = childAt(desktop.get(), i);
    if (!application) continue;
    const int windows = childCount(application.get());
    for (int w = 0; w < windows && !expired(deadline); ++w) {
      Accessible window = childAt(application.get(), w);
      if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) return window;
    }
  }
  return {};
}

std::optional<std::string> documentAddress(AtspiAccessible* element) {
  AtspiDocument* document = atspi_accessible_get_document_iface(element);
  if (document == nullptr) return std::nullopt;
  std::optional<std::string> address;
  for (const char* key : {"DocURL", "URI"}) {
    GError* error = nullptr;
    auto value = takeText(atspi_document_get_document_attribute_value(document, const_cast<gchar*>(key), &error));
    if (error != nullptr) g_error_free(error);
    if (value && !value->empty()) {
      address = std::move(value);
      break;
    }
  }
  g_object_unref(document);
  return address;
}

std::optional<std::string> searchAddress(AtspiAccessible* element, int depth, AtspiReader::Deadline deadline) {
  if (depth > urlMaxDepth || expired(deadline)) return std::nullopt;
  if (roleOf(element) == ATSPI_ROLE_DOCUMENT_WEB) {
    if (auto address = documentAddress(element)) return address;
  }
  const int count = childCount(element);
  for (int i = 0; i < count; ++i) {
    Accessible child = childAt(element, i);
    if (!child) continue;
    if (auto address = searchAddress(child.get(), depth + 1, deadline)) return address;
  }
  return std::nullopt;
}

// The focused element below `element`, searched depth first through showing elements, as far as
// the text walk goes.
Accessible findFocused(AtspiAccessible* element, int depth, int& visited, AtspiReader::Deadline deadline) {
  if (depth > AccessibleTextWalk::maxDepth || visited >= AccessibleTextWalk::maxVisited || expired(deadline)) return {};
  ++visited;
  const int count = childCount(element);
  for (int i = 0; i < count; ++i) {
    Accessible child = childAt(element, i);
    if (!child) continue;
    AtspiStateSet* states = atspi_accessible_get_state_set(child.get());
    if (states == nullptr) continue;
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    if (focused) return child;
    if (!showing) continue;
    if (Accessible found = findFocused(child.get(), depth + 1, visited, deadline)) return found;
  }
  return {};
}

}  // namespace

AtspiReader& AtspiReader::shared() {
  static AtspiReader reader;
  sharedReader.store(&reader);
  return reader;
}

void AtspiReader::stopShared() {
  readingStopped.store(true);
  if (AtspiReader* reader = sharedReader.load()) reader->stop();
}

void AtspiReader::stop() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) return;
  std::unique_lock lock(mu_);
  ended_.wait_for(lock, std::chrono::seconds(1), [this] { return served_; });
}

AtspiReader::AtspiReader() : thread_([this](std::stop_token stop) { serve(stop); }) {}

AtspiReader::~AtspiReader() {
  thread_.request_stop();
  wake_.notify_all();
}

bool AtspiReader::run(std::function<void()> job, Deadline deadline) {
  if (readingStopped.load()) return false;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard lock(mu_);
    jobs_.push_back([job = std::move(job), done] {
      job();
      done->set_value();
    });
  }
  // Ends the reader's wait, in the main context or (without a bus) on wake_; a wake-up given
  // before the main context waits is kept.
  wake_.notify_one();
  g_main_context_wakeup(g_main_context_default());
  return finished.wait_until(deadline) == std::future_status::ready;
}

namespace {
bool& availableFlag() {
  static bool available = false;  // touched only on the reader's thread
  return available;
}
}  // namespace

namespace {

// The library's own messages ("dbind" is its log domain): a bus it cannot reach, an application
// that did not answer in time. Each is an ordinary outcome here, which the reader's answers
// already carry (no bus: nothing available; a silent application: no text), so none of them
// belongs on the terminal or in the daemon's log.
void dropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void AtspiReader::serve(std::stop_token stop) {
  g_log_set_handler("dbind", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    dropLibraryMessage, nullptr);
  // The session bus that libdbus shares must not end the process when it goes away.
  if (DBusConnection* session = dbus_bus_get(DBUS_BUS_SESSION, nullptr)) {
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    dbus_connection_unref(session);
  }
  atspi_set_timeout(registryStartTimeoutMs, -1);
  // atspi_init answers 0 once connected; without a bus, later calls would abort the process.
  availableFlag() = atspi_init() == 0;
  if (availableFlag()) {
    // The first reference to the desktop starts the registry when it is not running yet. Under
    // the short timeout its answer would not come in time: the first readings would come back
    // empty, and the library trips over the missing answer (it releases an object it never got,
    // a GLib critical on the terminal).
    Accessible desktop(atspi_get_desktop(0));
    if (desktop) childCount(desktop.get());
  }
  atspi_set_timeout(messageTimeoutMs, 0);
  // The thread sleeps in the main context until the library's bus has a message or a request
  // (or the stop) wakes it, rather than looking every so often. It keeps the context as its own
  // so that nobody else's iteration holds it up.
  GMainContext* context = g_main_context_default();
  const bool owned = g_main_context_acquire(context);
  std::stop_callback wakeOnStop(stop, [context] { g_main_context_wakeup(context); });
  while (!stop.stop_requested()) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      // Without a bus nothing is dispatched (the library's sources are not to be touched):
      // only a request or the stop ends the wait.
      if (!availableFlag()) wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) job();
    // Once stopped, what is still queued on the bus is left there.
    if (!availableFlag() || stop.stop_requested()) continue;
    if (job) {
      // Signals the library subscribed to queue up until dispatched.
      while (g_main_context_iteration(context, FALSE)) {
      }
    } else {
      g_main_context_iteration(context, TRUE);
    }
  }
  if (owned) g_main_context_release(context);
  {
    std::lock_guard lock(mu_);
    served_ = true;
  }
  ended_.notify_all();
}

bool AtspiReader::isAvailable(Deadline deadline) {
  auto result = std::make_shared<bool>(false);
  if (!run([result] { *result = availableFlag(); }, deadline)) return false;
  return *result;
}

std::optional<std::string> AtspiReader::documentUrl(int32_t pid, Deadline deadline) {
  auto result = std::make_shared<std::optional<std::string>>();
  const bool finished = run(
      [result, pid, deadline] {
        if (!availableFlag() || expired(deadline)) return;
        Accessible window = windowOf(pid, deadline);
        if (window) *result = searchAddress(window.get(), 0, deadline);
      },
      deadline);
  return finished ? *result : std::nullopt;
}

std::vector<std::string> AtspiReader::windowText(int32_t pid, Deadline deadline) {
  auto result = std::make_shared<std::vector<std::string>>();
  const bool finished = run(
      [result, pid, deadline] {
        if (!availableFlag() || expired(deadline)) return;
        Accessible window = windowOf(pid, deadline);
        if (!window) return;
        AtspiElement root(window.release());
        // Nothing when what shows cannot be told from the tree: recognising the screen's picture
        // reads only what shows, where the tree might hand on a hidden page's text.
        if (auto lines = AccessibleTextWalk::read(root, [deadline] { return expired(deadline); })) {
          *result = std::move(*lines);
        }
      },
      deadline);
  return finished ? std::move(*result) : std::vector<std::string>{};
}

std::optional<AtspiReader::ActiveWindow> AtspiReader::activeWindow(Deadline deadline) {
  auto result = std::make_shared<std::optional<ActiveWindow>>();
  const bool finished = run(
      [result, deadline] {
        if (!availableFlag() || expired(deadline)) return;
        Accessible window = windowOf(std::nullopt, deadline);
        if (!window) return;
        ActiveWindow active;
        GError* error = nullptr;
        const guint processId = atspi_accessible_get_process_id(window.get(), &error);
        if (error != nullptr) {
          g_error_free(error);
          return;
        }
        active.pid = static_cast<int32_t>(processId);
        active.title = takeText(atspi_accessible_get_name(window.get(), nullptr));
        Accessible application(atspi_accessible_get_application(window.get(), nullptr));
        if (application) active.applicationName = takeText(atspi_accessible_get_name(application.get(), nullptr));
        *result = std::move(active);
      },
      deadline);
  return finished ? *result : std::nullopt;
}

bool AtspiReader::focusedIsPasswordField(std::optional<int32_t> pid, Deadline deadline) {
  auto result = std::make_shared<bool>(false);
  const bool finished = run(
      [result, pid, deadline] {
        if (!availableFlag() || expired(deadline)) return;
        Accessible window = windowOf(pid, deadline);
        if (!window) return;
        int visited = 0;
        Accessible focused = findFocused(window.get(), 0, visited, deadline);
        *result = focused && roleOf(focused.get()) == ATSPI_ROLE_PASSWORD_TEXT;
      },
      deadline);
  return finished && *result;
}

}  // namespace orlume
