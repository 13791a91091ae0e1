/*
 * Reads a top-level window's EWMH and ICCCM properties into an X11WindowState over a short-lived
 * Xlib connection. The property template fetches a property's raw items, atom_names turns atom
 * lists into names, and of() fills each field from them. A display that cannot be opened leaves
 * every field at its default.
 */
#include "tests/support/x11_window_state.h"
#include "tests/support/x11_display_closer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

namespace quorbly::test_support {

namespace {

// A property's items (32-bit ones as longs, 8-bit ones as bytes); empty when it is not set.
template <class Item>
std::vector<Item> property(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> items;
  // The length is counted in 32-bit units, so up to 1 << 20 of them are read. False leaves the
  // property in place. Item must fit the format, since Xlib hands 32-bit items back as longs.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False,
                         type, &actual, &format, &count, &after, &data) == Success &&
      data) {
    const auto* begin = reinterpret_cast<const Item*>(data);
    items.assign(begin, begin + count);
  }
  if (data) XFree(data);
  return items;
}

std::vector<std::string> atom_names(Display* display, const std::vector<long>& atoms) {
  std::vector<std::string> names;
  for (long atom : atoms) {
    // Atoms the server cannot name are skipped.
    if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

std::string text(Display* display, Window window, const char* name) {
  const auto bytes =
      property<char>(display, window, name, XInternAtom(display, "UTF8_STRING", False));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool X11WindowState::has_state(const std::string& state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

X11WindowState X11WindowState::of(const std::string& display_name, unsigned long window) {
  X11WindowState state;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
  if (!display) return state;
  Display* d = display.get();
  const auto clients = property<long>(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW);
  state.managed =
      std::find(clients.begin(), clients.end(), static_cast<long>(window)) != clients.end();
  state.states = atom_names(d, property<long>(d, window, "_NET_WM_STATE", XA_ATOM));
  state.types = atom_names(d, property<long>(d, window, "_NET_WM_WINDOW_TYPE", XA_ATOM));
  state.title = text(d, window, "_NET_WM_NAME");
  // _NET_WM_ICON starts with a width and a height, so more than two values means at least one
  // pixel follows.
  state.has_icon = property<long>(d, window, "_NET_WM_ICON", XA_CARDINAL).size() > 2;
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    // Only the class part of WM_CLASS is kept, but both strings that Xlib allocated are freed.
    if (hint.res_class) state.wm_class = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return state;
}

}  // namespace quorbly::test_support
