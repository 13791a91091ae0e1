#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/email_token.h"
#include "app/views/layout.h"
#include "app/views/screencast_row_view.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/token_field.h"
#include "platform/ui/view_controller.h"

namespace platform::core {
class AlertPresenter;
}  // namespace platform::core
namespace platform::ui {
class Button;
class ImageView;
class ProgressIndicator;
class SystemSounds;
class TabView;
class TextField;
class TextView;
}  // namespace platform::ui

namespace quorbly {

class Email;
class EmailSender;
class Screencast;
class TabContainerView;
class UserSession;
class WebAPI;

// The sharing screen: sends one screencast by e-mail (through the user's Gmail account when
// signed in with Google, else through the web service), or shows its watch address to copy.
class ShareViewController : public platform::ui::ViewController,
                            public platform::ui::TokenFieldDelegate,
                            public Layout {
 public:
  explicit ShareViewController(std::shared_ptr<Screencast> screencast, WebAPI& api,
                               UserSession& session, EmailSender& sender,
                               platform::ui::SystemSounds& sounds,
                               platform::core::AlertPresenter& alerts,
                               // Its pasteboard writer also serves the Copy button; without alerts
                               // of their own the row's questions come through `alerts`.
                               ScreencastRowView::Services row_services = {});
  ~ShareViewController() override;

  const std::shared_ptr<Screencast>& screencast() const { return screencast_; }

  // Whether the form holds anything typed: a subject, a message or a recipient.
  bool is_composing();
  bool is_email_compose_fields_empty();

  // Actions.
  void send_email();
  void hide_sending_email_view();
  void copy_url();
  void back_to_idle() override;

  // The recipient tokens, in the field's order.
  std::vector<EmailToken> recipient_tokens() const;
  bool is_sending() const { return sending_; }

  platform::ui::TabView* share_tabs() const { return share_tabs_; }
  ShareScreencastRowView* screencast_row_view() const { return screencast_row_view_; }
  TabContainerView* email_share_tab_view() const { return email_share_tab_view_; }
  TabContainerView* sending_email_tab_view() const { return sending_email_tab_view_; }
  platform::ui::TokenField* recipients() const { return recipients_; }
  // The recipients: the screen opens to be typed into.
  QWidget* initial_first_responder() const override;
  platform::ui::TextField* subject() const { return subject_; }
  platform::ui::TextView* message_text_field() const { return message_text_field_; }
  platform::ui::Button* send_button() const { return send_button_; }
  platform::ui::ProgressIndicator* sending_email_spinner() const { return sending_email_spinner_; }
  platform::ui::ImageView* check_mark() const { return check_mark_; }
  platform::ui::ImageView* error_icon() const { return error_icon_; }
  platform::ui::TextField* sending_status() const { return sending_status_; }
  platform::ui::Button* try_again_button() const { return try_again_button_; }
  platform::ui::TextField* url_field() const { return url_field_; }
  platform::ui::Button* copy_url_button() const { return copy_url_button_; }

  // The token field's delegate: every typed recipient becomes an EmailToken; those without an
  // address stay in the field, marked as not valid.
  std::any represented_object(const std::string& editing_string) override;
  std::string display_string(const std::any& object) override;
  std::string editing_string(const std::any& object) override;
  platform::ui::TokenStyle style(const std::any& object) override;
  std::vector<std::any> should_add_objects(std::vector<std::any> objects, int index) override;

 protected:
  void load_view() override;
  void layout() override;

 private:
  // Why the recipients cannot be sent to, or none when they can.
  std::optional<std::string> recipients_problem() const;
  Email make_email() const;
  void show_sending_email_view();
  void send_email_via_gmail(const Email& email);
  void send_email_via_quorbly(const Email& email);
  void email_delivered();
  void email_delivery_failed(const std::string& text);
  // Runs once a send has ended, whether or not the screen is still there: plays the sound, and
  // updates the screen when it is.
  static void finish_send(platform::core::WeakPtr<ShareViewController> screen,
                          platform::ui::SystemSounds& sounds,
                          const std::optional<std::string>& failure);

  std::shared_ptr<Screencast> screencast_;
  WebAPI& api_;
  UserSession& session_;
  EmailSender& sender_;
  platform::ui::SystemSounds& sounds_;
  platform::core::AlertPresenter& alerts_;
  ScreencastRowView::Services row_services_;
  bool sending_ = false;

  platform::ui::TabView* share_tabs_ = nullptr;
  ShareScreencastRowView* screencast_row_view_ = nullptr;
  TabContainerView* email_share_tab_view_ = nullptr;
  TabContainerView* sending_email_tab_view_ = nullptr;
  platform::ui::TokenField* recipients_ = nullptr;
  platform::ui::TextField* subject_ = nullptr;
  platform::ui::TextView* message_text_field_ = nullptr;
  platform::ui::Button* send_button_ = nullptr;
  platform::ui::ProgressIndicator* sending_email_spinner_ = nullptr;
  platform::ui::ImageView* check_mark_ = nullptr;
  platform::ui::ImageView* error_icon_ = nullptr;
  platform::ui::TextField* sending_status_ = nullptr;
  platform::ui::Button* try_again_button_ = nullptr;
  platform::ui::TextField* url_field_ = nullptr;
  platform::ui::Button* copy_url_button_ = nullptr;
  platform::core::WeakPtrFactory<ShareViewController> weak_factory_{this};
};

}  // namespace quorbly
