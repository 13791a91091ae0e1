#pragma once

#include <QWidget>

namespace platform::ui {

// A plain view: a container that draws nothing itself. Its coordinates are not flipped unless
// set so (y then grows downwards from its top).
class View : public QWidget {
 public:
  explicit View(QWidget* parent = nullptr);
  bool is_flipped() const;
  void set_flipped(bool flipped);
};

}  // namespace platform::ui
