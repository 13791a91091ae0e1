/*
 * Gives each ConnectionLogType a lower-case name for a trace line; a value outside the three
 * enumerators yields "unknown".
 */
#include "platform/mail/smtp_settings.h"

namespace platform::mail {

std::string_view connection_log_type_name(ConnectionLogType type) {
  switch (type) {
    case ConnectionLogType::received:
      return "received";
    case ConnectionLogType::sent:
      return "sent";
    case ConnectionLogType::error:
      return "error";
  }
  return "unknown";
}

}  // namespace platform::mail
