#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/media/media_result.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;

namespace platform::media {

// One screen cast through the desktop portal (org.freedesktop.portal.ScreenCast on the session
// bus): a session for one monitor with the pointer drawn in, kept by the portal when it can (the
// restore token), and the PipeWire remote its stream is read from.
//
// Spoken with GDBus on a connection of its own, driven by the thread that calls start(): the
// portal may show the user a dialog, so start() blocks for as long as the user takes. Closing the
// connection (when this goes) ends the session.
class PortalScreenCast {
 public:
  struct Options {
    std::string bus_address;    // empty: the session bus
    std::string restore_token;  // from an earlier cast; empty the first time
  };
  struct Stream {
    std::uint32_t node_id = 0;
    int width = 0;  // as the portal reports it; 0 when it does not
    int height = 0;
  };

  PortalScreenCast();
  ~PortalScreenCast();
  PortalScreenCast(const PortalScreenCast&) = delete;
  PortalScreenCast& operator=(const PortalScreenCast&) = delete;

  // Asks for the cast and opens its PipeWire remote. The failure text says what went wrong in
  // words for the user.
  Status start(const Options& options);
  // From any thread: start() gives up and returns.
  void cancel();

  const Stream& stream() const { return stream_; }
  // The token to give next time; empty when the portal keeps nothing.
  const std::string& restore_token() const { return restore_token_; }
  // The PipeWire remote, once: the caller owns it.
  int take_pipewire_fd();

  // How the failures read.
  static constexpr const char* kNoPortal =
      "The desktop offers no screen sharing (its xdg-desktop-portal ScreenCast service does not "
      "answer).";
  static constexpr const char* kRefused = "Sharing the screen was not allowed.";
  static constexpr const char* kFailed = "The desktop could not share the screen.";

 private:
  struct Reply;

  Status connect(const std::string& bus_address);
  Status read_capabilities();
  std::string next_token();
  // Calls a method that answers through a Request object (named by the `handle_token` in its
  // options) and waits for that answer: its results, which the caller unrefs.
  Result<GVariant*> request(const char* method, GVariant* parameters, const std::string& token);
  // Runs the connection's events until the answer comes, the portal leaves or start() is given up.
  void wait_for(const Reply& reply);
  Status create_session();
  Status select_sources(const std::string& restore_token);
  Status start_cast();
  Status open_pipewire_remote();
  void close_session();

  GMainContext* context_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::string sender_path_;  // the connection's unique name as a path element
  unsigned token_counter_ = 0;
  std::uint32_t version_ = 0;
  std::uint32_t cursor_modes_ = 0;
  std::atomic<bool> portal_gone_{false};
  unsigned name_watch_ = 0;

  std::string session_handle_;
  Stream stream_;
  std::string restore_token_;
  int pipewire_fd_ = -1;
};

}  // namespace platform::media
