#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {

// A frameless popup that hangs under an anchor (a tray icon) and shows one view at a time. Like a
// transient popover it closes when the user clicks outside it (the click that closes it goes no
// further) or presses Escape; an Escape that closes a pop-up inside it (a list, a menu) closes
// only that. A 1-pixel edge drawn over the view's border keeps it apart from a desktop of the
// same colour. It says when it has been shown and when it has closed. Main thread only.
class PopoverWindow final : public QWidget {
 public:
  PopoverWindow();
  ~PopoverWindow() override;

  // Shows `view` in place of the one before, which is given back to its owner (it has no parent
  // afterwards). The window takes the view's size.
  void set_content(QWidget* view);
  QWidget* content() const { return content_; }

  // Shows the popup under `anchor` (global coordinates), centred on it and kept on the work area
  // of the anchor's screen (beside the panels, not on them); above it when there is no room
  // below. An empty anchor puts it at the pointer. `on_panel`: the anchor is on a panel (a tray's
  // icon, a host's click), which the popup keeps off also where the work area does not know it
  // (with_its_panel). While it stays open, a change of size places it again for the same anchor.
  void show_relative_to(const QRect& anchor, bool on_panel = false);
  // Where the popup goes for that anchor.
  QRect placement_for(const QRect& anchor, bool on_panel = false) const;
  // The anchor with the part of its panel beside the popover: on a screen whose work area
  // (`area`) does not leave a panel out at the anchor's edge, the panel is taken to reach as far
  // beyond the anchor's middle as the screen's edge lies before it.
  static QRect with_its_panel(const QRect& anchor, const QRect& screen, const QRect& area);
  // How near the screen's top or bottom edge a tray's anchor may be taken to lie on a panel.
  static constexpr int kPanelReach = 64;

  // While an outside prompt (the keychain's unlock dialog) may be waiting for the user, popovers
  // hold no pointer or keyboard grab, so that the prompt can take them.
  static void set_outside_prompt_waiting(bool waiting);

  // A modal window is about to take the keyboard: an open popup would keep the keys and close at
  // the first click anyway, so it steps aside (closes). come_back() shows it again as it was (the
  // same place, the same view), unless it was closed or shown again meanwhile.
  void step_aside();
  void come_back();
  bool stepped_aside() const { return stepped_aside_; }

  void set_on_shown(std::function<void()> handler) { on_shown_ = std::move(handler); }
  void set_on_closed(std::function<void()> handler) { on_closed_ = std::move(handler); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void setVisible(bool visible) override;

 private:
  class Edge;

  QRect placement(const QRect& anchor, bool on_panel, QPoint pointer, QSize size) const;
  void show_at_anchor();
  void hold_grab(bool hold);

  QRect anchor_;
  bool anchor_on_panel_ = false;
  QPoint pointer_;
  QPointer<QWidget> content_;
  // The widget that had the focus when the popover was last hidden.
  QPointer<QWidget> focus_left_;
  std::unique_ptr<Edge> edge_;
  bool stepped_aside_ = false;
  bool stepping_aside_ = false;
  // Whether the popup has had the keyboard focus since it was last shown.
  bool activated_since_shown_ = false;
  bool closing_by_key_ = false;
  bool activation_asked_ = false;
  // When the last Escape that went first to a pop-up inside this one was pressed.
  std::optional<quint64> inner_escape_time_;
  std::function<void()> on_shown_;
  std::function<void()> on_closed_;
};

}  // namespace platform::ui
