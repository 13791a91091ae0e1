#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/core/sequence_checker.h"
#include "platform/ui/view_builder.h"

namespace platform::ui {

// A screen: its view is built from its stylesheet the first time it is asked for. Subclasses
// name the sheet and give the layout block (the subview calls) in `layout()`, or override
// `load_view()` to do more around the build. For example:
//
//   Stylesheet::define("waiting_view", [](Stylesheet& s) {
//     s.import("general_styles");
//     s.style("root", {{"frame", Frame{{0, 0}, {200, 200}}}});
//     s.style("waiting_label", {{"extends", "label"}, {"frame", Frame::rect(20, 60, 160, 30)},
//                               {"setAlignment", TextAlignment::center}});
//   });
//
//   class WaitingViewController : public ViewController {
//     WaitingViewController() : ViewController("waiting_view") {}
//     void layout() override {
//       label_ = ViewBuilder::subview<TextField>("waiting_label", {{"editable", false}});
//     }
//   };
class ViewController : public QObject, public StylesheetHolder {
 public:
  explicit ViewController(std::string stylesheet);
  ~ViewController() override;

  // The root view, built on the first call. The controller owns it until someone reparents it
  // (a window); then the new parent does.
  QWidget* view();
  bool is_view_loaded() const { return root_ != nullptr; }

  std::string stylesheet_name() const override { return stylesheet_; }

  // The control that takes the keyboard when a window starts showing this screen, or none.
  virtual QWidget* initial_first_responder() const { return nullptr; }

 protected:
  // The default: builds the root view with the style `root` from `layout()`.
  virtual void load_view();
  // The layout block, run with the root view as the current parent.
  virtual void layout() {}
  // Builds `root` as this controller's view with the given root style and block.
  void build_view(const std::string& root_style, const std::function<void()>& block);

 private:
  std::string stylesheet_;
  QPointer<QWidget> root_;
  std::unique_ptr<QWidget> owned_root_;  // while no window has taken the view
  platform::core::SequenceChecker sequence_checker_;
};

}  // namespace platform::ui
