/*
 * Stores, reads and deletes passwords in the Secret Service through libsecret's blocking calls,
 * keyed by the "service" and "account" attributes of one shared generic schema. Before each call,
 * the process-wide session-bus connection is told, once per process, not to end the process when
 * it closes. Reading searches rather than looks up, and asks for the collection to be unlocked, so
 * that a keyring left locked is reported as an error and not as an absent item.
 */
#include "platform/net/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

namespace platform::net {

namespace {

const SecretSchema& generic_schema() {
  // Built once on first use; the entry with a null name ends the attribute list for libsecret.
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
  // Runs once per process even when the bus could not be reached; the error is dropped and the
  // attempt is not repeated. g_bus_get_sync returns the shared session connection with a new
  // reference, which the unref releases after the flag is set.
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
  // The label is the name the keyring shows for the item: service S and account A give "S (A)".
  std::string label = service + " (" + account + ")";
  // The attribute pairs after the error argument end with nullptr; a false return and a set error
  // both count as failure.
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
  // A search rather than a plain lookup: a lookup answers "nothing stored" when the item is there
  // but its collection stayed locked (the unlock prompt dismissed), and a caller taking that at
  // its word would forget a stored sign-in.
  using TablePtr = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;
  // The table has no free functions, so its keys and values only point into the literals and the
  // argument strings, which outlive the search.
  TablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                      const_cast<char*>(account.c_str()));
  GError* raw = nullptr;
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* found = secret_service_search_sync(nullptr, &generic_schema(), attributes.get(), flags,
                                            nullptr, &raw);
  ErrorPtr error(raw);
  using ItemsPtr = std::unique_ptr<GList, void (*)(GList*)>;
  ItemsPtr items(found, [](GList* list) { g_list_free_full(list, g_object_unref); });
  if (error) return {false, std::nullopt, describe("read", error.get())};
  // No error and no items means nothing is stored, and the answer carries neither a password nor
  // an error text.
  if (!items) return {true, std::nullopt, {}};
  // Only the first matching item is read when several carry the same attributes.
  auto* item = static_cast<SecretItem*>(items->data);
  // SECRET_SEARCH_UNLOCK only asks for an unlock; an item can still come back locked when the
  // prompt is dismissed.
  if (secret_item_get_locked(item)) {
    return {false, std::nullopt, "Could not read the keychain item: the keyring stayed locked"};
  }
  using ValuePtr = std::unique_ptr<SecretValue, decltype(&secret_value_unref)>;
  ValuePtr value(secret_item_get_secret(item), &secret_value_unref);
  if (!value) return {false, std::nullopt, "Could not read the keychain item: it has no secret"};
  gsize length = 0;
  // The length is passed on, so the password is taken by byte count rather than up to a null byte.
  const gchar* text = secret_value_get(value.get(), &length);
  return {true, std::string(text, length), {}};
}

KeychainResult SecretServiceKeychain::delete_password(const std::string& service,
                                                      const std::string& account) {
  keep_running_when_bus_closes();
  GError* raw = nullptr;
  // The return value is not examined and only a set error counts as failure, so deleting an item
  // that is not there answers ok.
  secret_password_clear_sync(&generic_schema(), nullptr, &raw, "service", service.c_str(),
                             "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return KeychainResult::failure(describe("delete", error.get()));
  return KeychainResult::ok();
}

}  // namespace platform::net
