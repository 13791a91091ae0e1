#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::mail {

// A name and an address; an empty name leaves the bare address.
struct Mailbox {
  std::string display_name;
  std::string address;
};

// What an outgoing message says.
struct OutgoingMessage {
  Mailbox from;
  std::vector<Mailbox> to;
  std::string subject;
  std::string html_body;
  std::chrono::system_clock::time_point date = std::chrono::system_clock::now();
};

// The message's bytes (CRLF lines, ready for SMTP's DATA), or why it could not be built.
struct BuiltMessage {
  bool ok = false;
  std::string data;
  std::string message_id;  // without the angle brackets
  std::string error;
};

}  // namespace platform::mail
