/*
 * Holds a share e-mail's fields as plain values, with getters and by-value setters;
 * write_attribute maps attribute names such as "recipients" onto these fields. The two recipient
 * lists are plain text lists, filled from JSON arrays or from single values.
 */
#pragma once

#include <string>
#include <vector>

#include "app/models/record.h"

namespace quorbly {

// A share e-mail: the screencast it shares, subject, message, the coded recipients, and what the
// web service returns when it renders the message.
class Email final : public Record {
 public:
  Email() = default;
  explicit Email(const Attributes& attributes);

  const std::string& id() const { return id_; }
  const std::string& message() const { return message_; }
  const std::string& screencast_id() const { return screencast_id_; }
  const std::string& email_body() const { return email_body_; }
  const std::string& subject() const { return subject_; }
  const std::vector<std::string>& recipients() const { return recipients_; }
  const std::vector<std::string>& bcc_recipients() const { return bcc_recipients_; }

  void set_id(std::string value) { id_ = std::move(value); }
  void set_message(std::string value) { message_ = std::move(value); }
  void set_screencast_id(std::string value) { screencast_id_ = std::move(value); }
  void set_email_body(std::string value) { email_body_ = std::move(value); }
  void set_subject(std::string value) { subject_ = std::move(value); }
  void set_recipients(std::vector<std::string> value) { recipients_ = std::move(value); }
  void set_bcc_recipients(std::vector<std::string> value) { bcc_recipients_ = std::move(value); }

 protected:
  // Returns true only for the seven attribute names it handles.
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  // Every field starts empty, so a default Email has no id and no recipients until they are set.
  std::string id_;
  std::string message_;
  std::string screencast_id_;
  std::string email_body_;
  std::string subject_;
  std::vector<std::string> recipients_;
  std::vector<std::string> bcc_recipients_;
};

}  // namespace quorbly
