#include "platform/net/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

namespace platform::net {

namespace {

const SecretSchema& generic_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

std::string describe(const char* what, GError* error) {
  std::string text = std::string("Could not ") + what + " the keychain item";
  if (error && error->message) text += std::string(": ") + error->message;
  return text;
}

// GLib ends the process when its session-bus connection closes; losing the keychain's bus must
// not end the application, so the connection is told not to.
void keep_running_when_bus_closes() {
  static std::once_flag once;
  std::call_once(once, [] {
    GError* raw = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (connection) {
      g_dbus_connection_set_exit_on_close(connection, FALSE);
      g_object_unref(connection);
    }
  });
}

}  // namespace

KeychainResult SecretServiceKeychain::set_password(const std::string& service,
                                                   const std::string& account,
                                                   const std::string& password) {
  keep_running_when_bus_closes();
  GError* raw = nullptr;
  std::string label = service + " (" + account + ")";
  gboolean stored = secret_password_store_sync(
      &generic_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &raw,
      "service", service.c_str(), "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (!stored || error) return KeychainResult::failure(describe("write", error.get()));
  return KeychainResult::ok();
}

KeychainLookup SecretServiceKeychain::get_password(const std::string& service,
                                                   const std::string& account) {
  keep_running_when_bus_closes();
  GError* raw = nullptr;
  SecretPtr secret(secret_password_lookup_sync(&generic_schema(), nullptr, &raw, "service",
                                               service.c_str(), "account", account.c_str(),
                                               nullptr));
  ErrorPtr error(raw);
  if (error) return {false, std::nullopt, describe("read", error.get())};
  if (!secret) return {true, std::nullopt, {}};
  return {true, std::string(secret.get()), {}};
}

KeychainResult SecretServiceKeychain::delete_password(const std::string& service,
                                                      const std::string& account) {
  keep_running_when_bus_closes();
  GError* raw = nullptr;
  secret_password_clear_sync(&generic_schema(), nullptr, &raw, "service", service.c_str(),
                             "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return KeychainResult::failure(describe("delete", error.get()));
  return KeychainResult::ok();
}

}  // namespace platform::net
