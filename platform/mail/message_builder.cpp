/*
 * Validates an OutgoingMessage and turns it into the bytes of a MIME message with libetpan. build
 * first refuses a bad subject, mailbox or empty recipient list. It then draws random hex for the
 * Message-ID and the boundary and builds a tree: a message root holding the header fields, and
 * under it one multipart/alternative part with a plain-text child and an HTML child. Finally it
 * writes that tree to memory. The helpers each wrap one libetpan constructor and settle who frees
 * what when a step fails; once a node is added to its parent, the root's deleter frees it with the
 * rest of the tree.
 */
#include "platform/mail/message_builder.h"

#include <libetpan/libetpan.h>
#include <openssl/rand.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "platform/mail/header_text.h"
#include "platform/mail/html_to_text.h"
#include "platform/mail/openssl_setup.h"

namespace platform::mail {

namespace {

// Deleters for the libetpan objects kept in unique_ptr: a MIME node and the growable memory string
// the message is written into.
struct MimeFree {
  void operator()(mailmime* mime) const { mailmime_free(mime); }
};
struct StringFree {
  void operator()(MMAPString* string) const { mmap_string_free(string); }
};
using MimePtr = std::unique_ptr<mailmime, MimeFree>;

BuiltMessage failure(std::string error) {
  BuiltMessage result;
  result.error = std::move(error);
  return result;
}

// Returns `bytes` random bytes from RAND_bytes as lower-case hex, two digits per byte, or an empty
// string when the generator fails; 16 bytes give 32 characters.
std::string random_hex(std::size_t bytes) {
  OpenSslSetup::ensure();
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // High nibble first: for the byte 0xA7, 0xA7 >> 4 is 10, giving 'a', and 0xA7 & 15 is 7, so
    // the pair is "a7".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Checks one mailbox; returns the failure text or nothing.
std::string check(const Mailbox& mailbox, const char* whose) {
  // Line breaks are tested before address syntax, so such an address gets the line-break message;
  // `whose` starts the name message, as in "The sender's name cannot hold a line break."
  if (HeaderText::has_line_break(mailbox.address))
    return "An e-mail address cannot hold a line break.";
  if (HeaderText::has_line_break(mailbox.display_name)) {
    return std::string(whose) + " name cannot hold a line break.";
  }
  if (!HeaderText::is_valid_address(mailbox.address)) {
    return "\"" + mailbox.address + "\" is not a valid e-mail address.";
  }
  return {};
}

// Adds a header as an unparsed custom field built from heap copies of name and value, which the
// field takes over when it is created. When creation fails, both copies are freed here (free of a
// null copy does nothing); when adding fails, freeing the field frees them too.
bool add_custom_field(mailimf_fields* fields, const char* name, const std::string& value) {
  char* name_copy = strdup(name);
  char* value_copy = strdup(value.c_str());
  mailimf_field* field =
      name_copy && value_copy ? mailimf_field_new_custom(name_copy, value_copy) : nullptr;
  if (!field) {
    free(name_copy);
    free(value_copy);
    return false;
  }
  if (mailimf_fields_add(fields, field) != MAILIMF_NO_ERROR) {
    mailimf_field_free(field);
    return false;
  }
  return true;
}

bool append_parameter(mailmime_content* content, const char* name, const std::string& value) {
  mailmime_parameter* parameter =
      mailmime_param_new_with_data(const_cast<char*>(name), const_cast<char*>(value.c_str()));
  if (!parameter) return false;
  // A content with no parameter list cannot take the parameter; in that case and when appending
  // fails, the unattached parameter is freed here.
  if (!content->ct_parameters || clist_append(content->ct_parameters, parameter) != 0) {
    mailmime_parameter_free(parameter);
    return false;
  }
  return true;
}

// A part of the given content type with one parameter. Takes the fields, also on failure.
MimePtr new_part(const char* type, const char* parameter, const std::string& value,
                 mailmime_fields* fields) {
  // A null fields argument means its constructor failed; content is then never made, and the
  // failure path frees nothing and returns null.
  mailmime_content* content = fields ? mailmime_content_new_with_str(type) : nullptr;
  if (!content || !append_parameter(content, parameter, value)) {
    if (content) mailmime_content_free(content);
    if (fields) mailmime_fields_free(fields);
    return nullptr;
  }
  // mailmime_new_empty takes over content and fields only when it succeeds, so on a null result
  // both are freed here and the null part is returned.
  MimePtr part(mailmime_new_empty(content, fields));
  if (!part) {
    mailmime_content_free(content);
    mailmime_fields_free(fields);
  }
  return part;
}

// A text part in UTF-8, quoted-printable. The body text is not copied: it must outlive the tree.
MimePtr text_part(const char* type, const std::string& body) {
  // The fields come straight from mailmime_fields_new_encoding; new_part handles a null result
  // from it.
  MimePtr part = new_part(type, "charset", "utf-8",
                          mailmime_fields_new_encoding(MAILMIME_MECHANISM_QUOTED_PRINTABLE));
  // When setting the body fails, returning null lets the MimePtr free the part together with its
  // content and fields.
  if (!part || mailmime_set_body_text(part.get(), const_cast<char*>(body.data()), body.size()) !=
                   MAILIMF_NO_ERROR) {
    return nullptr;
  }
  return part;
}

// multipart/alternative with a boundary of our own: "=_" never occurs in quoted-printable text,
// so no body line can be read as a boundary (libetpan's own boundary is predictable).
MimePtr alternative_part(const std::string& boundary) {
  MimePtr part(mailmime_multiple_new("multipart/alternative"));
  // libetpan's multipart constructor already puts a boundary parameter on the content type; its
  // value is replaced below rather than a second boundary being added.
  if (!part || !part->mm_content_type || !part->mm_content_type->ct_parameters) return nullptr;
  for (clistiter* it = clist_begin(part->mm_content_type->ct_parameters); it; it = clist_next(it)) {
    auto* parameter = static_cast<mailmime_parameter*>(clist_content(it));
    if (std::strcmp(parameter->pa_name, "boundary") != 0) continue;
    char* value = strdup(boundary.c_str());
    if (!value) return nullptr;
    free(parameter->pa_value);
    parameter->pa_value = value;
    return part;
  }
  // With no boundary parameter found, the part is dropped and freed by the MimePtr, so build fails
  // rather than going on with libetpan's boundary.
  return nullptr;
}

// Adds part as a child of parent. A null part, which any failed builder step yields, and a failed
// add both return false, and the MimePtr then frees the part.
bool add_part(mailmime* parent, MimePtr part) {
  if (!part || mailmime_smart_add_part(parent, part.get()) != MAILIMF_NO_ERROR) return false;
  part.release();  // the parent owns it now
  return true;
}

}  // namespace

BuiltMessage MessageBuilder::build(const OutgoingMessage& message) {
  // Every check runs before random bytes are drawn or libetpan objects are made, so a refused
  // message leaves nothing to clean up.
  if (HeaderText::has_line_break(message.subject)) {
    return failure("The subject cannot hold a line break.");
  }
  if (std::string error = check(message.from, "The sender's"); !error.empty()) {
    return failure(error);
  }
  if (message.to.empty()) return failure("The message has no recipient.");
  for (const Mailbox& recipient : message.to) {
    if (std::string error = check(recipient, "A recipient's"); !error.empty()) {
      return failure(error);
    }
  }

  const char* kCannotBuild = "The message could not be built.";
  // 16 random bytes give a 32-character Message-ID local part; 12 bytes give a 24-character
  // boundary token, which is 26 characters with its "=_" prefix.
  std::string unique = random_hex(16);
  std::string boundary_token = random_hex(12);
  if (unique.empty() || boundary_token.empty()) return failure(kCannotBuild);
  // The right side is the sender's domain: for a sender at example.org the value reads "<32 hex
  // digits>@example.org", kept without angle brackets.
  std::string message_id = unique + "@" + std::string(HeaderText::domain_of(message.from.address));
  std::string from = HeaderText::mailbox(message.from.display_name, message.from.address);
  std::string to;
  for (const Mailbox& recipient : message.to) {
    // Recipients are joined into one To value with ", " between the formatted mailboxes.
    if (!to.empty()) to += ", ";
    to += HeaderText::mailbox(recipient.display_name, recipient.address);
  }
  // text_part keeps pointers to these bodies rather than copies, so both must live until
  // mailmime_write_mem. plain_text is declared before root and is therefore destroyed after it;
  // html refers to the caller's message.
  const std::string plain_text = HtmlToText::convert(message.html_body);
  const std::string& html = message.html_body;

  // The fields are attached to the root right after creation, so on every later failure root's
  // deleter frees them with the tree.
  MimePtr root(mailmime_new_message_data(nullptr));
  mailimf_fields* fields = mailimf_fields_new_empty();
  if (!root || !fields) {
    if (fields) mailimf_fields_free(fields);
    return failure(kCannotBuild);
  }
  mailmime_set_imf_fields(root.get(), fields);  // the root owns the fields now

  std::time_t seconds = std::chrono::system_clock::to_time_t(message.date);
  mailimf_date_time* date = mailimf_get_date(seconds);
  // mailimf_fields_add_data takes its values in header order: date, from, sender, reply-to, to,
  // cc, bcc, message-id, in-reply-to, references, subject. Only the date is passed here, and it is
  // freed here only when adding it failed.
  if (!date ||
      mailimf_fields_add_data(fields, date, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr) != MAILIMF_NO_ERROR) {
    if (date) mailimf_date_time_free(date);
    return failure(kCannotBuild);
  }
  // From and To go in as custom fields holding text already formatted by HeaderText::mailbox, not
  // as libetpan address lists; this keeps the headers in the order Date, From, To, Message-ID,
  // Subject.
  if (!add_custom_field(fields, "From", from) || !add_custom_field(fields, "To", to)) {
    return failure(kCannotBuild);
  }
  // The Message-ID fills the eighth slot and the Subject the eleventh; the subject is first turned
  // into header text by HeaderText::unstructured.
  char* id_copy = strdup(message_id.c_str());
  char* subject_copy = strdup(HeaderText::unstructured(message.subject).c_str());
  if (!id_copy || !subject_copy ||
      mailimf_fields_add_data(fields, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              id_copy, nullptr, nullptr, subject_copy) != MAILIMF_NO_ERROR) {
    free(id_copy);
    free(subject_copy);
    return failure(kCannotBuild);
  }

  // The alternative part joins the root before its children are made; alternative_raw keeps a
  // pointer to it after ownership moves to root.
  MimePtr alternative = alternative_part("=_" + boundary_token);
  mailmime* alternative_raw = alternative.get();
  // || stops at the first failed step; a child that was made but never added is freed inside
  // add_part.
  if (!add_part(root.get(), std::move(alternative)) ||
      !add_part(alternative_raw, text_part("text/plain", plain_text)) ||
      !add_part(alternative_raw, text_part("text/html", html))) {
    return failure(kCannotBuild);
  }

  // column tracks the output column that libetpan uses while writing and must start at 0 for a
  // fresh message.
  std::unique_ptr<MMAPString, StringFree> out(mmap_string_new(""));
  int column = 0;
  if (!out || mailmime_write_mem(out.get(), &column, root.get()) != MAILIMF_NO_ERROR) {
    return failure(kCannotBuild);
  }
  BuiltMessage result;
  result.ok = true;
  // The bytes are copied out before out's deleter frees the memory string.
  result.data.assign(out->str, out->len);
  result.message_id = std::move(message_id);
  return result;
}

}  // namespace platform::mail
