/*
 * Drives the desktop portal's ScreenCast interface over D-Bus, synchronously, until it has a
 * PipeWire remote descriptor and the node and size of one shared monitor. start runs the steps in
 * a fixed order: connect, read version and cursor modes, CreateSession, SelectSources, Start,
 * OpenPipeWireRemote. It stops at the first failure, and each later step relies on the session
 * handle or state that an earlier one stored. Calls that ask the user return a request object, and
 * the code waits for that object's Response signal by iterating a private main context, pushed as
 * thread default while start runs. The descriptor stays owned here until take_pipewire_fd hands it
 * out, and the destructor closes the session and the bus connection.
 */
#include "platform/media/portal_screen_cast.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "platform/core/log.h"

namespace platform::media {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// These are bit values of the portal's source-type and cursor-mode flags. SelectSources asks only
// for monitors, and it asks for the embedded cursor only when the portal lists that mode.
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
// Kept until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Calls that show nothing to the user answer at once; a portal that takes longer is stuck.
constexpr int kCallTimeoutMs = 25000;

// These deleters let unique_ptr own GVariant and GError, so every early return frees them; a null
// pointer is allowed.
struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The portal's service is not on the bus, or is there without a ScreenCast back-end.
bool means_no_portal(const GError* error) {
  // Only D-Bus errors count. Errors from any other domain give false, and request then reports
  // them as kFailed.
  if (!error || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The Response signal handler fills this in. response starts at 2, which is neither 0 (success)
// nor 1 (refused), so an unset reply is never read as either.
struct PortalScreenCast::Reply {
  bool answered = false;
  std::uint32_t response = 2;
  VariantPtr results;
};

// Signals subscribed while this context is thread default are dispatched only when wait_for
// iterates it, not on any loop the caller runs.
PortalScreenCast::PortalScreenCast()
    : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {}

PortalScreenCast::~PortalScreenCast() {
  // The descriptor is closed only if take_pipewire_fd has not already taken it.
  if (pipewire_fd_ >= 0) ::close(pipewire_fd_);
  if (connection_) {
    // The context is pushed again so that closing the session and unsubscribing run under the same
    // thread-default context the subscriptions were made with.
    g_main_context_push_thread_default(context_);
    close_session();
    if (name_watch_) g_dbus_connection_signal_unsubscribe(connection_, name_watch_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
  }
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

void PortalScreenCast::cancel() {
  // Cancelling alone does not wake a g_main_context_iteration that is blocked in wait_for. The
  // wakeup makes it return so the loop checks the cancellable again.
  g_cancellable_cancel(cancellable_);
  g_main_context_wakeup(context_);
}

// Hands over ownership of the descriptor, so the destructor no longer closes it; a second call
// returns -1.
int PortalScreenCast::take_pipewire_fd() {
  const int fd = pipewire_fd_;
  pipewire_fd_ = -1;
  return fd;
}

Status PortalScreenCast::start(const Options& options) {
  // Every step runs with context_ pushed, so its signals land where wait_for looks. Status is
  // threaded through the steps so that the pop below happens on every path.
  g_main_context_push_thread_default(context_);
  Status status = connect(options.bus_address);
  if (status) status = read_capabilities();
  if (status) status = create_session();
  if (status) status = select_sources(options.restore_token);
  if (status) status = start_cast();
  if (status) status = open_pipewire_remote();
  g_main_context_pop_thread_default(context_);
  return status;
}

Status PortalScreenCast::connect(const std::string& bus_address) {
  GError* raw = nullptr;
  // An empty address means the session bus's usual address. Any other value is used as given.
  gchar* address = bus_address.empty()
                       ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &raw)
                       : g_strdup(bus_address.c_str());
  if (!address) {
    ErrorPtr error(raw);
    core::system_log(std::string("No session bus for the screen-sharing portal: ") +
                     (error ? error->message : ""));
    return Status::failure(kNoPortal);
  }
  // The message-bus flag makes GIO register with the bus, which gives the unique name that
  // sender_path_ is built from below.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_, &raw);
  g_free(address);
  ErrorPtr error(raw);
  if (!connection_) {
    core::system_log(std::string("Cannot reach the session bus: ") + (error ? error->message : ""));
    return Status::failure(kNoPortal);
  }
  // This keeps a closing bus from ever ending the process.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // For example, the unique name ":1.42" becomes "1_42", the form the portal uses in request
  // object paths.
  sender_path_ = g_dbus_connection_get_unique_name(connection_) + 1;  // without the ':'
  for (char& c : sender_path_) {
    if (c == '.') c = '_';
  }
  // A portal that goes away while the user is asked never answers.
  name_watch_ = g_dbus_connection_signal_subscribe(
      connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kPortalName, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        // The arguments are name, old owner and new owner. An empty new owner means the portal's
        // name lost its owner, and setting portal_gone_ ends wait_for.
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
        if (!new_owner || !*new_owner) static_cast<PortalScreenCast*>(data)->portal_gone_ = true;
      },
      this, nullptr);
  return Status::success();
}

Status PortalScreenCast::read_capabilities() {
  // Reads one ScreenCast property through Properties.Get and unwraps it from its (v) box. A failed
  // call or a value that is not uint32 gives nullopt.
  auto property = [&](const char* name) -> std::optional<std::uint32_t> {
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, cancellable_, &raw));
    ErrorPtr error(raw);
    if (!reply) {
      core::system_log(std::string("The screen-sharing portal does not answer: ") +
                       (error ? error->message : ""));
      return std::nullopt;
    }
    VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    VariantPtr value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(value.get());
  };
  const auto version = property("version");
  // A missing version means there is no usable portal, unless cancel caused the failure, in which
  // case it counts as a refusal.
  if (!version)
    return Status::failure(g_cancellable_is_cancelled(cancellable_) ? kRefused : kNoPortal);
  version_ = *version;
  // Missing cursor modes read as 0, so the embedded cursor is then never asked for.
  cursor_modes_ = property("AvailableCursorModes").value_or(0);
  return Status::success();
}

std::string PortalScreenCast::next_token() {
  // The counter is incremented before formatting, so consecutive calls give distinct tokens such
  // as screencast3 then screencast4.
  return "screencast" + std::to_string(++token_counter_);
}

void PortalScreenCast::wait_for(const Reply& reply) {
  // Returns when an answer arrives, when the portal vanishes or when the call is cancelled. The
  // caller tells these apart through reply.answered and the cancellable.
  while (!reply.answered && !portal_gone_ && !g_cancellable_is_cancelled(cancellable_)) {
    g_main_context_iteration(context_, TRUE);
  }
}

Result<GVariant*> PortalScreenCast::request(const char* method, GVariant* parameters,
                                            const std::string& token) {
  // Takes a strong reference to the parameters, which may be floating, so that owned_parameters
  // releases them on every return path.
  g_variant_ref_sink(parameters);
  VariantPtr owned_parameters(parameters);
  Reply reply;
  auto on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* answer, gpointer data) {
    auto* r = static_cast<Reply*>(data);
    GVariant* results = nullptr;
    g_variant_get(answer, "(u@a{sv})", &r->response, &results);
    r->results.reset(results);
    r->answered = true;
  };
  // Subscribed before the call (the bus gets the match first), so that an answer right away is
  // not missed.
  const std::string path = std::string(kPortalPath) + "/request/" + sender_path_ + "/" + token;
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection_, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, &reply, nullptr);
  GError* raw = nullptr;
  VariantPtr handle(g_dbus_connection_call_sync(
      connection_, kPortalName, kPortalPath, kScreenCast, method, owned_parameters.get(),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &raw));
  ErrorPtr error(raw);
  // The code waits only when the call produced a request handle; otherwise there is no Response to
  // expect.
  if (handle) wait_for(reply);
  g_dbus_connection_signal_unsubscribe(connection_, subscription);
  // Cancellation takes priority over every other outcome and is reported as kRefused.
  if (g_cancellable_is_cancelled(cancellable_)) return Result<GVariant*>::failure(kRefused);
  if (!handle) {
    core::system_log(std::string("The screen-sharing portal refused ") + method + ": " +
                     (error ? error->message : ""));
    return Result<GVariant*>::failure(means_no_portal(error.get()) ? kNoPortal : kFailed);
  }
  // There is a handle but no answer. Cancellation was ruled out above, so only portal_gone_ can
  // end the wait this way.
  if (!reply.answered) {
    core::system_log(std::string("The screen-sharing portal went away during ") + method);
    return Result<GVariant*>::failure(kNoPortal);
  }
  if (reply.response != 0) {
    core::system_log(std::string("The screen-sharing portal answered ") + method + " with " +
                     std::to_string(reply.response));
    // Response 1 is the user declining; any other nonzero value becomes kFailed.
    return Result<GVariant*>::failure(reply.response == 1 ? kRefused : kFailed);
  }
  // The caller takes ownership of the results dictionary and must unref it.
  return Result<GVariant*>::success(reply.results.release());
}

Status PortalScreenCast::create_session() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // Two tokens are used here: this one names the request object, and the second one names the
  // session. Both come from the same counter, so they never collide.
  const std::string token = next_token();
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token().c_str()));
  auto results = request("CreateSession", g_variant_new("(a{sv})", &options), token);
  if (!results) return Status::failure(results.error);
  VariantPtr owned(*results);
  const gchar* handle = nullptr;
  // "&s" borrows the string from owned, so it is copied into session_handle_ before owned is
  // freed.
  if (!g_variant_lookup(owned.get(), "session_handle", "&s", &handle) || !handle) {
    core::system_log("The screen-sharing portal made a session without a handle");
    return Status::failure(kFailed);
  }
  session_handle_ = handle;
  return Status::success();
}

Status PortalScreenCast::select_sources(const std::string& restore_token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string token = next_token();
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  // If the portal does not list the embedded mode, cursor_mode is left out and the portal uses its
  // own default.
  if (cursor_modes_ & kCursorEmbedded) {
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorEmbedded));
  }
  // Restoring needs version 4; an older portal asks every time.
  if (version_ >= 4) {
    // A stored token is sent only alongside persist_mode, and only when it is non-empty.
    g_variant_builder_add(&options, "{sv}", "persist_mode",
                          g_variant_new_uint32(kPersistUntilRevoked));
    if (!restore_token.empty()) {
      g_variant_builder_add(&options, "{sv}", "restore_token",
                            g_variant_new_string(restore_token.c_str()));
    }
  }
  auto results =
      request("SelectSources", g_variant_new("(oa{sv})", session_handle_.c_str(), &options), token);
  if (!results) return Status::failure(results.error);
  // Nothing in the SelectSources results is needed, so they are freed at once.
  g_variant_unref(*results);
  return Status::success();
}

Status PortalScreenCast::start_cast() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string token = next_token();
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  auto results =
      request("Start", g_variant_new("(osa{sv})", session_handle_.c_str(), "", &options), token);
  if (!results) return Status::failure(results.error);
  VariantPtr owned(*results);
  const gchar* restore = nullptr;
  // The token is updated only when the portal sends a new one; otherwise restore_token_ keeps its
  // earlier value.
  if (g_variant_lookup(owned.get(), "restore_token", "&s", &restore) && restore) {
    restore_token_ = restore;
  }
  VariantPtr streams(g_variant_lookup_value(owned.get(), "streams", G_VARIANT_TYPE("a(ua{sv})")));
  if (!streams || g_variant_n_children(streams.get()) == 0) {
    core::system_log("The screen-sharing portal started a cast without a stream");
    return Status::failure(kFailed);
  }
  // One monitor was asked for: the first stream is it.
  VariantPtr properties;
  {
    GVariant* raw_properties = nullptr;
    g_variant_get_child(streams.get(), 0, "(u@a{sv})", &stream_.node_id, &raw_properties);
    properties.reset(raw_properties);
  }
  gint32 width = 0;
  gint32 height = 0;
  // size is optional in the stream properties. Without it, stream_'s width and height keep their
  // earlier values.
  if (g_variant_lookup(properties.get(), "size", "(ii)", &width, &height)) {
    stream_.width = width;
    stream_.height = height;
  }
  return Status::success();
}

Status PortalScreenCast::open_pipewire_remote() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GUnixFDList* raw_fds = nullptr;
  GError* raw = nullptr;
  // OpenPipeWireRemote returns an index into the descriptor list that travels beside the reply,
  // not a descriptor itself.
  VariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", session_handle_.c_str(), &options), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_fds, cancellable_, &raw));
  ErrorPtr error(raw);
  if (!reply || !raw_fds) {
    if (raw_fds) g_object_unref(raw_fds);
    if (g_cancellable_is_cancelled(cancellable_)) return Status::failure(kRefused);
    core::system_log(std::string("The screen-sharing portal opened no PipeWire remote: ") +
                     (error ? error->message : ""));
    return Status::failure(kFailed);
  }
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  GError* fd_raw = nullptr;
  // g_unix_fd_list_get returns a duplicate, so the list can be unreffed while pipewire_fd_ stays
  // open.
  pipewire_fd_ = g_unix_fd_list_get(raw_fds, index, &fd_raw);
  ErrorPtr fd_error(fd_raw);
  g_object_unref(raw_fds);
  if (pipewire_fd_ < 0) {
    core::system_log(std::string("The PipeWire remote cannot be read: ") +
                     (fd_error ? fd_error->message : ""));
    return Status::failure(kFailed);
  }
  return Status::success();
}

void PortalScreenCast::close_session() {
  // There is nothing to close if no session was created. Clearing the handle afterwards makes a
  // second call do nothing.
  if (session_handle_.empty()) return;
  // A short timeout and no cancellable let teardown go ahead even after cancel.
  g_dbus_connection_call_sync(connection_, kPortalName, session_handle_.c_str(),
                              "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  session_handle_.clear();
}

}  // namespace platform::media
