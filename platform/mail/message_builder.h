#pragma once

#include "platform/mail/outgoing_message.h"

namespace platform::mail {

// Builds a MIME message with libetpan: Date, From (with its display name), To, Message-ID,
// Subject, and a multipart/alternative body of a plain-text part made from the HTML and the HTML
// part, both UTF-8 in quoted-printable. A subject, name or address holding a line break, an
// invalid address, or no recipient at all is refused, so no value can add a header of its own.
class MessageBuilder {
 public:
  static BuiltMessage build(const OutgoingMessage& message);
};

}  // namespace platform::mail
