/*
 * Fills an Email from JSON attributes by name, turning single values and lists into texts.
 */
#include "app/models/email.h"

#include <nlohmann/json.hpp>

namespace quorbly {

namespace {

// A list of texts from a JSON list; a single text counts as a list of one.
std::vector<std::string> texts(const nlohmann::json& value) {
  std::vector<std::string> list;
  // Null gives an empty list, and any other non-array value becomes a list of one.
  if (value.is_array()) {
    for (const auto& entry : value)
      list.push_back(text_form(entry));
  } else if (!value.is_null()) {
    list.push_back(text_form(value));
  }
  return list;
}

}  // namespace

Email::Email(const Attributes& attributes) {
  assign(attributes);
}

bool Email::write_attribute(std::string_view name, const nlohmann::json& value) {
  if (name == "id") {
    set_id(text_form(value));
  } else if (name == "message") {
    set_message(text_form(value));
  } else if (name == "screencast_id") {
    set_screencast_id(text_form(value));
  } else if (name == "email_body") {
    set_email_body(text_form(value));
  } else if (name == "subject") {
    set_subject(text_form(value));
  } else if (name == "recipients") {
    set_recipients(texts(value));
  } else if (name == "bcc_recipients") {
    set_bcc_recipients(texts(value));
  } else {
    // An unknown name leaves the email unchanged and reports false to the caller.
    return false;
  }
  return true;
}

}  // namespace quorbly
