/*
 * Connects to a given bus and builds a Mutter remote-desktop session: it creates the session,
 * reads its SessionId, creates a screen-cast session tied to that id, records the main monitor to
 * get a stream, then starts the session. move_pointer and click send events through that session,
 * with pointer positions given against the stream. Each failing call stores its message in
 * `error_` and ends the constructor there, leaving the later steps undone.
 */
#include "tests/support/gnome/mutter_remote_desktop.h"

#include <gio/gio.h>

namespace quorbly::test_support {

namespace {
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr int kCallTimeoutMs = 10000;
// The left button, as the kernel's input events number it (BTN_LEFT).
constexpr int kLeftButton = 0x110;
}  // namespace

// Connecting by address needs these flags to authenticate as a client and register on the message
// bus.
MutterRemoteDesktop::MutterRemoteDesktop(const std::string& bus_address) {
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    error_ = std::string("Cannot reach the session bus: ") + error->message;
    g_error_free(error);
    return;
  }
  GVariant* reply = call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                         "CreateSession", nullptr);
  if (!reply) return;
  const gchar* path = nullptr;
  // "&o" borrows the path from the reply, so it is copied before the reply is released.
  g_variant_get(reply, "(&o)", &path);
  session_ = path;
  g_variant_unref(reply);

  reply = call(kRemoteDesktop, session_, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kSessionInterface, "SessionId"));
  if (!reply) return;
  GVariant* boxed = nullptr;
  // The property comes wrapped in a variant, which is owned here and released after its string is
  // copied.
  g_variant_get(reply, "(v)", &boxed);
  const std::string session_id = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(reply);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // Passing the remote-desktop SessionId ties the screen-cast session to it.
  g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                        g_variant_new_string(session_id.c_str()));
  reply = call(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
               g_variant_new("(a{sv})", &options));
  if (!reply) return;
  g_variant_get(reply, "(&o)", &path);
  const std::string cast = path;
  g_variant_unref(reply);

  // The main monitor (an empty connector), without the pointer drawn in: only its size matters.
  GVariantBuilder stream_options;
  g_variant_builder_init(&stream_options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&stream_options, "{sv}", "cursor-mode", g_variant_new_uint32(0));
  reply = call(kScreenCast, cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
               g_variant_new("(sa{sv})", "", &stream_options));
  if (!reply) return;
  g_variant_get(reply, "(&o)", &path);
  stream_ = path;
  g_variant_unref(reply);

  // A failed Start leaves its message in `error_` only.
  call_session("Start", nullptr);
}

// Without a connection there is nothing to stop; a session is stopped before the connection is
// closed and released.
MutterRemoteDesktop::~MutterRemoteDesktop() {
  if (!connection_) return;
  if (!session_.empty()) call_session("Stop", nullptr);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

// Waits up to kCallTimeoutMs for the reply, which the caller must release; on failure it stores
// "Interface.Method failed: message" and returns null.
GVariant* MutterRemoteDesktop::call(const char* service, const std::string& path,
                                    const char* interface, const char* method,
                                    GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, service, path.c_str(), interface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    error_ = std::string(interface) + "." + method + " failed: " + error->message;
    g_error_free(error);
  }
  return reply;
}

// Without a connection or a session it returns false and sends nothing.
bool MutterRemoteDesktop::call_session(const char* method, GVariant* parameters) {
  if (!connection_ || session_.empty()) return false;
  GVariant* reply = call(kRemoteDesktop, session_, kSessionInterface, method, parameters);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// The position is given against the recorded monitor's stream.
bool MutterRemoteDesktop::move_pointer(double x, double y) {
  return call_session("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), x, y));
}

// The release is sent only if the press succeeded.
bool MutterRemoteDesktop::click() {
  return call_session("NotifyPointerButton", g_variant_new("(ib)", kLeftButton, TRUE)) &&
         call_session("NotifyPointerButton", g_variant_new("(ib)", kLeftButton, FALSE));
}

}  // namespace quorbly::test_support
