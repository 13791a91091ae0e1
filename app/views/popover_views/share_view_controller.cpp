/*
 * Runs the sharing popover for one screencast: an e-mail form and a link tab share one tab view,
 * with the screencast's row drawn beneath them. send_email checks the typed recipients, sets
 * sending_, swaps the e-mail tab's view to a progress panel and hands a built Email to one of two
 * paths: a server render followed by EmailSender when the session is Google-authenticated,
 * otherwise direct delivery by the web API. Both paths end in the static finish_send, which
 * reaches the controller only through a weak pointer, so a send that ends after the screen is gone
 * still plays its sound but touches no view. The controller is also the recipients field's
 * delegate, turning typed text into EmailToken values.
 */
#include "app/views/popover_views/share_view_controller.h"

#include "app/api/email_sender.h"
#include "app/api/web_api.h"
#include "app/lib/notifications.h"
#include "app/models/email.h"
#include "app/models/recipient_text.h"
#include "app/models/screencast.h"
#include "app/models/user_session.h"
#include "app/views/tab_container_view.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/system_sounds.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::ProgressIndicator;
using platform::ui::ScrollView;
using platform::ui::TabView;
using platform::ui::TextField;
using platform::ui::TextView;
using platform::ui::TokenField;
using platform::ui::TokenStyle;
using platform::ui::ViewBuilder;

namespace {

// Names the e-mail tab item both when it is added and when its view is swapped between the form
// and the progress panel, so every use must give the same name.
constexpr const char* kEmailTab = "email_share";
// Shared failure text for both paths when the server reports failure or returns no rendered
// message.
constexpr const char* kCouldNotConnect = "Could not connect to quorbly server";

// The pointer form of any_cast yields null for any object that is not an EmailToken, so callers
// skip foreign objects instead of catching an exception.
const EmailToken* token_of(const std::any& object) {
  return std::any_cast<EmailToken>(&object);
}

}  // namespace

ShareViewController::ShareViewController(std::shared_ptr<Screencast> screencast, WebAPI& api,
                                         UserSession& session, EmailSender& sender,
                                         platform::ui::SystemSounds& sounds,
                                         platform::core::AlertPresenter& alerts,
                                         ScreencastRowView::Services row_services)
    : ViewController("share_view"),
      screencast_(std::move(screencast)),
      api_(api),
      session_(session),
      sender_(sender),
      sounds_(sounds),
      alerts_(alerts),
      row_services_(std::move(row_services)) {
  // A row given no alert presenter of its own uses the controller's, so the row's delete
  // confirmation has one to run on.
  if (!row_services_.alerts) row_services_.alerts = &alerts_;
}

ShareViewController::~ShareViewController() {
  // The field may outlive the screen in a window that still shows it.
  if (recipients_) recipients_->set_delegate(nullptr);
}

void ShareViewController::load_view() {
  // The base load_view runs first: the lines below use recipients_, screencast_row_view_ and
  // url_field_, which stay null until layout has assigned them.
  ViewController::load_view();
  // A recipient ends at Return, a comma or a semicolon; blanks between addresses are cut where
  // the tokens are added.
  recipients_->set_tokenizing_characters(U"\n,;");
  screencast_row_view_->set_screencast(screencast_);
  // With no screencast the link field is left empty.
  url_field_->set_string_value(screencast_ ? screencast_->public_watch_url() : std::string());
}

void ShareViewController::layout() {
  // Every button action below is bound to this weak pointer rather than to this, so a click
  // arriving after the controller is gone does nothing.
  auto weak = weak_factory_.get_weak_ptr();
  share_tabs_ = ViewBuilder::subview<TabView>("share_tabs");

  // The progress panel is built here but never added as a tab of its own; show_sending_email_view
  // puts it in place of the e-mail form under the same tab.
  sending_email_tab_view_ =
      ViewBuilder::subview<TabContainerView>("sending_email_tab_view", [&](TabContainerView&) {
        sending_email_spinner_ = ViewBuilder::subview<ProgressIndicator>("sending_email_spinner");
        check_mark_ = ViewBuilder::subview<ImageView>("check_mark");
        error_icon_ = ViewBuilder::subview<ImageView>("error_icon");
        sending_status_ = ViewBuilder::subview<TextField>("sending_status");
        try_again_button_ = ViewBuilder::subview<Button>("try_again_button");
        // Returns to the form; hide_sending_email_view ignores the press while a send is still
        // running.
        try_again_button_->on_action({weak, &ShareViewController::hide_sending_email_view});
      });

  email_share_tab_view_ =
      ViewBuilder::subview<TabContainerView>("email_share_tab_view", [&](TabContainerView&) {
        recipients_ = ViewBuilder::subview<TokenField>(
            "recipients", {{"placeholderString", "Type to add recipients.."}});
        // The destructor clears this delegate again when the field outlives the controller.
        recipients_->set_delegate(this);
        subject_ = ViewBuilder::subview<TextField>("subject", {{"placeholderString", "Subject"}});
        auto* scroll = ViewBuilder::subview<ScrollView>("message_scroll_view", [&](ScrollView&) {
          message_text_field_ = ViewBuilder::subview<TextView>("message");
        });
        // The message view becomes the scroll view's document, so a long message scrolls inside
        // the tab.
        scroll->set_document_view(message_text_field_);
        send_button_ = ViewBuilder::subview<Button>("send_button");
        send_button_->on_action({weak, &ShareViewController::send_email});
      });
  share_tabs_->add_tab_view_item(kEmailTab, "Email", email_share_tab_view_);

  auto* url_container =
      ViewBuilder::subview<TabContainerView>("url_share_container", [&](TabContainerView&) {
        url_field_ = ViewBuilder::subview<TextField>("url_field");
        copy_url_button_ = ViewBuilder::subview<Button>("copy_url_button");
        copy_url_button_->on_action({weak, &ShareViewController::copy_url});
        ViewBuilder::subview<ImageView>("lock_icon");
        ViewBuilder::subview<TextField>("private_description");
      });
  share_tabs_->add_tab_view_item("url_share", "Link", url_container);
  // The row is created without a parent and placed at origin 0,160 with size 330 by 250 within the
  // popover.
  screencast_row_view_ = static_cast<ShareScreencastRowView*>(
      ViewBuilder::add(new ShareScreencastRowView(nullptr, row_services_), "screencast_row_view",
                       {{"frame", platform::ui::Frame{{0, 160}, {330, 250}}}}));
  // The row's frame reaches down over the tab bar: it lies beneath the tabs so they take the
  // clicks.
  screencast_row_view_->stackUnder(share_tabs_);

  popover_header(true, [] { ViewBuilder::subview<TextField>("title"); });
}

bool ShareViewController::is_composing() {
  return !is_email_compose_fields_empty();
}

bool ShareViewController::is_email_compose_fields_empty() {
  // Before the view is loaded every field pointer is null, so the form counts as empty.
  if (!is_view_loaded()) return true;
  // Text typed into the recipients and not yet a token counts as a recipient too.
  return subject_->string_value().empty() && message_text_field_->string().empty() &&
         recipients_->number_of_tokens() == 0 && recipients_->pending_text().empty();
}

std::vector<EmailToken> ShareViewController::recipient_tokens() const {
  std::vector<EmailToken> tokens;
  // Without a loaded field there are no tokens; objects that are not EmailToken values are
  // skipped, not copied.
  if (!recipients_) return tokens;
  for (const std::any& object : recipients_->objects()) {
    if (const EmailToken* token = token_of(object)) tokens.push_back(*token);
  }
  return tokens;
}

// Gives one message for no tokens at all and another listing every invalid token: two invalid
// tokens typed as a and b give Not an e-mail address: "a", "b". followed by the instruction to
// correct them.
std::optional<std::string> ShareViewController::recipients_problem() const {
  std::vector<EmailToken> tokens = recipient_tokens();
  if (tokens.empty()) return "Type the e-mail address of at least one recipient.";
  std::string invalid;
  for (const EmailToken& token : tokens) {
    if (!token.is_valid_email()) invalid += (invalid.empty() ? "\"" : ", \"") + token.raw() + "\"";
  }
  if (invalid.empty()) return std::nullopt;
  return "Not an e-mail address: " + invalid + ". Correct or remove it, then press Send again.";
}

Email ShareViewController::make_email() const {
  Email email;
  // A screen without a screencast sends an empty screencast id.
  email.set_screencast_id(screencast_ ? screencast_->id() : std::string());
  email.set_subject(subject_->string_value());
  email.set_message(message_text_field_->string());
  std::vector<std::string> recipients;
  for (const EmailToken& token : recipient_tokens())
    recipients.push_back(token.coded_format());
  email.set_recipients(std::move(recipients));
  return email;
}

void ShareViewController::send_email() {
  // One message is sent once: the form comes back only after the send has ended.
  if (sending_ || !is_view_loaded()) return;
  // Text typed but not yet turned into a token becomes one here, so it is checked and sent like
  // the others.
  recipients_->tokenize_pending();
  if (auto problem = recipients_problem()) {
    alerts_.run_modal(platform::core::Alert{
        "The e-mail was not sent", *problem, platform::core::AlertStyle::warning, {"OK"}});
    return;
  }
  // sending_ is set and the progress panel shown before either path starts, so even a result
  // delivered during the call finds the panel in place and is not overwritten by the Sending
  // status.
  sending_ = true;
  show_sending_email_view();
  Email email = make_email();
  if (session_.is_google_authenticated()) {
    send_email_via_gmail(email);
  } else {
    send_email_via_quorbly(email);
  }
}

// Two steps: the web API renders the message as HTML, then the sender delivers the rendered
// message. The lambdas capture copies of the sound and sender references, not this, so they never
// read members of a controller that may be gone.
void ShareViewController::send_email_via_gmail(const Email& email) {
  auto weak = weak_factory_.get_weak_ptr();
  platform::ui::SystemSounds& sounds = sounds_;
  EmailSender& sender = sender_;
  api_.get_html_email(std::make_shared<Email>(email),
                      [weak, &sounds, &sender](bool success, std::shared_ptr<Email> rendered) {
                        // A failed request and a missing rendered message both count as a
                        // connection failure.
                        if (!success || !rendered) {
                          finish_send(weak, sounds, kCouldNotConnect);
                          return;
                        }
                        sender.send_email(
                            *rendered,
                            [weak, &sounds](bool sent, const std::optional<std::string>& error) {
                              if (sent) {
                                finish_send(weak, sounds, std::nullopt);
                                return;
                              }
                              platform::core::trace("Display failed to send email message");
                              // A failure without text from the sender still reaches the screen as
                              // a failure, with an empty status line, since the optional is set.
                              finish_send(weak, sounds, error.value_or(""));
                            });
                      });
}

// The web service takes the message as built and answers with success or failure only, so any
// failure shows the connection text.
void ShareViewController::send_email_via_quorbly(const Email& email) {
  auto weak = weak_factory_.get_weak_ptr();
  platform::ui::SystemSounds& sounds = sounds_;
  api_.deliver_email(email, [weak, &sounds](bool success) {
    finish_send(weak, sounds,
                success ? std::nullopt : std::optional<std::string>(kCouldNotConnect));
  });
}

void ShareViewController::finish_send(platform::core::WeakPtr<ShareViewController> screen,
                                      platform::ui::SystemSounds& sounds,
                                      const std::optional<std::string>& failure) {
  // The sound tells the outcome also when the screen has been left meanwhile.
  sounds.play(failure ? "Basso" : "Glass");
  ShareViewController* self = screen.get();
  // The screen was closed while sending: only the sound above takes effect.
  if (!self) return;
  self->sending_ = false;
  if (failure) {
    self->email_delivery_failed(*failure);
  } else {
    self->email_delivered();
  }
}

// Resets the icons and the try-again button left over from an earlier attempt before showing the
// spinner.
void ShareViewController::show_sending_email_view() {
  sending_email_tab_view_->show();
  sending_email_spinner_->start_animation();
  sending_email_spinner_->show();
  try_again_button_->hide();
  error_icon_->hide();
  check_mark_->hide();
  sending_status_->set_string_value("Sending email..");
  share_tabs_->set_view_of_item(kEmailTab, sending_email_tab_view_);
}

// Leaves the panel in place with a check mark; nothing here returns to the form.
void ShareViewController::email_delivered() {
  sending_status_->set_string_value("Screencast email sent!");
  sending_email_spinner_->stop_animation();
  sending_email_spinner_->hide();
  check_mark_->show();
}

// Shows the failure text with an error icon and the try-again button, which leads back to the form
// with its contents unchanged.
void ShareViewController::email_delivery_failed(const std::string& text) {
  sending_status_->set_string_value(text);
  sending_email_spinner_->stop_animation();
  sending_email_spinner_->hide();
  error_icon_->show();
  try_again_button_->show();
}

void ShareViewController::hide_sending_email_view() {
  // The form cannot come back mid-send, so the same message cannot be sent twice.
  if (sending_ || !is_view_loaded()) return;
  share_tabs_->set_view_of_item(kEmailTab, email_share_tab_view_);
}

void ShareViewController::copy_url() {
  // Copies only when there is a screencast and a pasteboard writer was supplied.
  if (screencast_ && row_services_.write_pasteboard)
    row_services_.write_pasteboard(screencast_->public_watch_url());
}

void ShareViewController::back_to_idle() {
  // Posts the application-wide notification for returning to the idle view; the controller does
  // nothing more itself.
  platform::core::post(ReturnToIdleView);
}

std::any ShareViewController::represented_object(const std::string& editing_string) {
  // Any text becomes a token, valid address or not; invalid ones are kept and marked through
  // style.
  return EmailToken(editing_string);
}

std::string ShareViewController::display_string(const std::any& object) {
  // Objects that are not EmailToken values display as empty text.
  const EmailToken* token = token_of(object);
  if (!token) return {};
  // A token without a name shows its address, and one without an address its text as typed.
  if (!token->display_string().empty()) return token->display_string();
  return token->email().value_or(token->raw());
}

std::string ShareViewController::editing_string(const std::any& object) {
  const EmailToken* token = token_of(object);
  return token ? token->raw() : std::string();
}

TokenStyle ShareViewController::style(const std::any& object) {
  // A token is drawn invalid unless it holds a valid e-mail address; foreign objects are drawn
  // invalid too.
  const EmailToken* token = token_of(object);
  return token && token->is_valid_email() ? TokenStyle::rounded : TokenStyle::invalid;
}

// The insertion index is ignored; objects that are not EmailToken values are dropped, and each
// remaining token's raw text may yield several tokens from RecipientText::split.
std::vector<std::any> ShareViewController::should_add_objects(std::vector<std::any> objects, int) {
  // Text pasted or typed with blanks between several addresses becomes one token per recipient.
  std::vector<std::any> accepted;
  for (const std::any& object : objects) {
    const EmailToken* token = token_of(object);
    if (!token) continue;
    for (std::string& text : RecipientText::split(token->raw()))
      accepted.push_back(EmailToken(std::move(text)));
  }
  return accepted;
}

QWidget* ShareViewController::initial_first_responder() const {
  // The recipients field takes keyboard focus when the popover opens.
  return recipients_;
}

}  // namespace quorbly
