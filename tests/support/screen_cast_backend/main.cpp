// A ScreenCast back-end for tests (org.freedesktop.impl.portal.ScreenCast), put behind the real
// xdg-desktop-portal on a private session bus. It shows no dialog: the test's script says what
// the user answers, whether an earlier grant is restored, and what the stream does.
//
//   quorbly-test-screencast-backend --state-dir DIR --width W --height H
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/support/screen_cast_backend/backend_script.h"
#include "tests/support/screen_cast_backend/idle_camera.h"
#include "tests/support/screen_cast_backend/test_screen_stream.h"

using quorbly::test_support::BackendScript;
using quorbly::test_support::TestScreenStream;

namespace {

// The well-known name this back-end answers under; main claims it with RequestName.
constexpr const char* kBusName = "org.freedesktop.impl.portal.desktop.quorblytest";
constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// Introspection data for the two served interfaces: ScreenCast at kObjectPath and Session at each
// session's own path. main and create_session look the interfaces up in it by name.
const char* const kInterfaces = R"(
<node>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Holds the D-Bus registration id so close_session can unregister the object, what SelectSources
// asked for, and the stream Start made, which lives until the entry is erased.
struct Session {
  guint registration = 0;
  bool restore_requested = false;
  std::uint32_t persist_mode = 0;
  std::unique_ptr<TestScreenStream> stream;
};

// Process-wide state shared by main and the D-Bus handlers: the flags given, the bus connection,
// the parsed interfaces and the open sessions by path. Width and height are the starting size of
// every new stream.
struct Backend {
  std::filesystem::path state_dir;
  int width = 640;
  int height = 360;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  std::map<std::string, std::unique_ptr<Session>> sessions;
};

// A single global, since both vtables are registered with no user data.
Backend backend;

// A reply of the portal's shape: a response code (0 success, 1 cancelled by the user, 2 other
// failure) and an empty results dictionary, which g_variant_new consumes from the builder.
GVariant* empty_results(std::uint32_t response) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  return g_variant_new("(ua{sv})", response, &results);
}

// Unknown paths are ignored, so a second Close does nothing; erasing the entry destroys the
// session's TestScreenStream and with it its PipeWire objects.
void close_session(const std::string& path) {
  auto found = backend.sessions.find(path);
  if (found == backend.sessions.end()) return;
  g_dbus_connection_unregister_object(backend.connection, found->second->registration);
  backend.sessions.erase(found);
  BackendScript::log(backend.state_dir, "closed");
}

// Every call on the Session interface, Close or not, gets an empty reply.
void session_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                  const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Close") == 0) close_session(path);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Any property read here, in practice version, gives 1.
GVariant* session_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GError**, gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kSessionTable = {session_call, session_property, nullptr, {}};

// The stream ended on PipeWire's thread: the session closes on the main loop, as a compositor
// that stops sharing closes it.
void stream_ended(const std::string& path) {
  // The path is copied to the heap because the caller's string is gone by the time the idle
  // callback runs; the callback takes ownership and frees it.
  auto* owned = new std::string(path);
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::string> session_path(static_cast<std::string*>(data));
        // Broadcast with no destination; the session's entry stays in the map until a Close call
        // arrives.
        g_dbus_connection_emit_signal(backend.connection, nullptr, session_path->c_str(),
                                      "org.freedesktop.impl.portal.Session", "Closed", nullptr,
                                      nullptr);
        return G_SOURCE_REMOVE;
      },
      owned);
}

// The Session interface is registered at the path the portal chose, so Close can reach it later.
GVariant* create_session(const gchar* session_path) {
  auto session = std::make_unique<Session>();
  GError* error = nullptr;
  session->registration = g_dbus_connection_register_object(
      backend.connection, session_path,
      g_dbus_node_info_lookup_interface(backend.info, "org.freedesktop.impl.portal.Session"),
      &kSessionTable, nullptr, nullptr, &error);
  // A path already registered on this connection fails here too; the reply is response 2 and the
  // existing session stays.
  if (!session->registration) {
    g_printerr("cannot register the session: %s\n", error ? error->message : "");
    if (error) g_error_free(error);
    return empty_results(2);
  }
  backend.sessions[session_path] = std::move(session);
  return empty_results(0);
}

GVariant* select_sources(const gchar* session_path, GVariant* options) {
  auto found = backend.sessions.find(session_path);
  if (found == backend.sessions.end()) return empty_results(2);
  // Only whether restore_data was sent matters; its content is not looked at, so any restore token
  // counts.
  GVariant* restore = g_variant_lookup_value(options, "restore_data", nullptr);
  found->second->restore_requested = restore != nullptr;
  if (restore) g_variant_unref(restore);
  // Left unchanged when the option is absent, so 0 for a session that never sent it.
  g_variant_lookup(options, "persist_mode", "u", &found->second->persist_mode);
  return empty_results(0);
}

GVariant* start(const gchar* session_path) {
  auto found = backend.sessions.find(session_path);
  if (found == backend.sessions.end()) return empty_results(2);
  Session& session = *found->second;
  const BackendScript script = BackendScript::read(backend.state_dir);
  // An accepted restore skips the dialog and the answer, so even answer=cancel then streams;
  // without restore data, or with restore=refuse, only answer=grant goes on and anything else
  // replies 1.
  if (session.restore_requested && script.restore == "accept") {
    BackendScript::log(backend.state_dir, "restored");
  } else {
    BackendScript::log(backend.state_dir, "dialog");
    if (script.answer != "grant") return empty_results(1);
  }
  // Copied, because session_path points into the call's parameters and the end callback may run
  // long after this reply.
  const std::string path = session_path;
  session.stream = std::make_unique<TestScreenStream>(
      backend.state_dir, backend.width, backend.height, [path] { stream_ended(path); });
  // A fresh PipeWire connection per session; 0 means it could not be made, answered with response
  // 2.
  const std::uint32_t node = session.stream->start();
  if (node == 0) {
    g_printerr("cannot share the test screen through PipeWire\n");
    return empty_results(2);
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "size",
                        g_variant_new("(ii)", backend.width, backend.height));
  g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", 0, 0));
  // Source type 1 is a monitor, the only type this back-end offers.
  g_variant_builder_add(&properties, "{sv}", "source_type", g_variant_new_uint32(1));
  GVariantBuilder streams;
  g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
  // A node PipeWire does not have, where the test asks for one.
  const std::uint32_t shared_node = script.missing_node ? node + 1000 : node;
  // For example, with missing_node a node 57 is handed out as 1057.
  g_variant_builder_add(&streams, "(ua{sv})", shared_node, &properties);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
  // Only when the client asked to persist is the mode echoed back, with restore data in the (suv)
  // shape of vendor, version and value; a later SelectSources carrying any restore_data then
  // counts as a restore request.
  if (session.persist_mode != 0) {
    g_variant_builder_add(&results, "{sv}", "persist_mode",
                          g_variant_new_uint32(session.persist_mode));
    g_variant_builder_add(
        &results, "{sv}", "restore_data",
        g_variant_new("(suv)", "quorblytest", 1u, g_variant_new_string("monitor-0")));
  }
  return g_variant_new("(ua{sv})", 0u, &results);
}

// Dispatches the three ScreenCast methods; each helper returns a floating reply that return_value
// consumes.
void screen_cast_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer) {
  const gchar* handle = nullptr;
  const gchar* session_path = nullptr;
  const gchar* app_id = nullptr;
  GVariant* options = nullptr;
  GVariant* reply = nullptr;
  if (g_strcmp0(method, "CreateSession") == 0) {
    // The &o and &s strings point into parameters and are not freed; @a{sv} takes a reference to
    // options, dropped below.
    g_variant_get(parameters, "(&o&o&s@a{sv})", &handle, &session_path, &app_id, &options);
    reply = create_session(session_path);
  } else if (g_strcmp0(method, "SelectSources") == 0) {
    g_variant_get(parameters, "(&o&o&s@a{sv})", &handle, &session_path, &app_id, &options);
    reply = select_sources(session_path, options);
  } else if (g_strcmp0(method, "Start") == 0) {
    const gchar* parent = nullptr;
    g_variant_get(parameters, "(&o&o&s&s@a{sv})", &handle, &session_path, &app_id, &parent,
                  &options);
    reply = start(session_path);
  }
  if (options) g_variant_unref(options);
  // Only a method outside the three above leaves reply null.
  if (!reply) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "unknown method");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, reply);
}

GVariant* screen_cast_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer) {
  // Bit flags of the ScreenCast interface: 1 is monitor, and for cursor modes 1 is hidden and 2
  // embedded.
  if (g_strcmp0(name, "AvailableSourceTypes") == 0) return g_variant_new_uint32(1);
  if (g_strcmp0(name, "AvailableCursorModes") == 0) return g_variant_new_uint32(1 | 2);
  // Any other name, in practice version, reads as 4.
  return g_variant_new_uint32(4);
}

const GDBusInterfaceVTable kScreenCastTable = {screen_cast_call, screen_cast_property, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
  // Flags come in flag-value pairs; an unknown flag skips its value, a trailing flag with no value
  // is ignored, and atoi turns a non-number size into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--state-dir") backend.state_dir = argv[i + 1];
    if (flag == "--width") backend.width = std::atoi(argv[i + 1]);
    if (flag == "--height") backend.height = std::atoi(argv[i + 1]);
  }
  if (backend.state_dir.empty()) {
    g_printerr("usage: %s --state-dir DIR [--width W --height H]\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  backend.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  backend.info = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (!backend.connection || !backend.info) {
    g_printerr("cannot start: %s\n", error ? error->message : "");
    return 1;
  }
  // Registered before the name is claimed, so the object is already there when the first call
  // comes.
  g_dbus_connection_register_object(
      backend.connection, kObjectPath,
      g_dbus_node_info_lookup_interface(backend.info, "org.freedesktop.impl.portal.ScreenCast"),
      &kScreenCastTable, nullptr, nullptr, &error);
  // Flag 4 asks not to be queued behind another owner of the name.
  GVariant* owned = g_dbus_connection_call_sync(
      backend.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kBusName, 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) {
    g_printerr("cannot own %s: %s\n", kBusName, error ? error->message : "");
    return 1;
  }
  g_variant_unref(owned);
  // Kept for the whole run, so a stream asking for a node PipeWire lacks has a video source to be
  // linked to.
  quorbly::test_support::IdleCamera camera;
  if (!camera.start()) {
    g_printerr("cannot share the idle camera\n");
    return 1;
  }
  // D-Bus handlers and the idle callbacks of ended streams run on this loop; PipeWire callbacks
  // run on each stream's own thread.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
