#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace quorbly::test_support {

// A person at GNOME's compositor without a GPU or an input device: a remote-desktop session of
// mutter's own (org.gnome.Mutter.RemoteDesktop, with a screen-cast session of the main monitor,
// which absolute pointer moves are measured against), on its own connection to the session bus.
// Mutter ends both sessions when that connection closes.
class MutterRemoteDesktop {
 public:
  explicit MutterRemoteDesktop(const std::string& bus_address);
  ~MutterRemoteDesktop();
  MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
  MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Each false (and error() set) when mutter refused.
  bool move_pointer(double x, double y);
  bool click();

 private:
  // Calls `method` of `interface` on `path` of `service`; the reply, or null with error_ set.
  GVariant* call(const char* service, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters);
  bool call_session(const char* method, GVariant* parameters);

  GDBusConnection* connection_ = nullptr;
  std::string session_;
  std::string stream_;
  std::string error_;
};

}  // namespace quorbly::test_support
