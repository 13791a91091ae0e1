/*
 * Builds a controller's root View on first request with the controller as builder, so the tree
 * uses its sheet, and owns it until a window reparents it.
 */
#include "platform/ui/view_controller.h"

#include "platform/ui/view.h"
#include "platform/ui/view_geometry.h"

namespace platform::ui {

ViewController::ViewController(std::string stylesheet) : stylesheet_(std::move(stylesheet)) {}

ViewController::~ViewController() {
  // A view that a window took belongs to the window.
  if (!root_ || root_->parent()) (void)owned_root_.release();
}

QWidget* ViewController::view() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (!root_) load_view();
  return root_;
}

void ViewController::load_view() {
  build_view("root", [this] { layout(); });
}

void ViewController::build_view(const std::string& root_style, const std::function<void()>& block) {
  owned_root_ = std::make_unique<View>();
  QWidget* root = owned_root_.get();
  ViewGeometry::set_autoresizing_mask(root, autoresizing::fill);
  root_ = root;
  ViewBuilder::build(root, this, root_style, block);
}

}  // namespace platform::ui
