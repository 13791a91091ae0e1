/*
 * Draws on the root window of the display opened by the constructor; display_ is null when that
 * fails, as is_open reports. Each drawing call makes its own server resources, frees them, and
 * syncs, so the server has done the work before the call returns.
 */
#include "tests/support/media/x11_scene.h"

#include <X11/Xlib.h>

#include <vector>

namespace quorbly::test_support {

X11Scene::X11Scene(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

X11Scene::~X11Scene() = default;

void X11Scene::Closer::operator()(_XDisplay* display) const {
  XCloseDisplay(display);
}

void X11Scene::fill(const platform::media::PixelRect& area, unsigned long rgb) {
  Display* d = display_.get();
  const Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetForeground(d, gc, rgb);
  XFillRectangle(d, root, gc, area.x, area.y, static_cast<unsigned>(area.width),
                 static_cast<unsigned>(area.height));
  XFreeGC(d, gc);
  XSync(d, False);
}

void X11Scene::show_pointer(int x, int y, unsigned long rgb, int side, int hot) {
  Display* d = display_.get();
  const Window root = DefaultRootWindow(d);
  // A cursor of a bitmap all set, and a mask all set: the whole square in the foreground colour.
  const std::vector<char> bits(static_cast<size_t>((side + 7) / 8) * side, '\xff');
  const Pixmap shape = XCreateBitmapFromData(d, root, bits.data(), static_cast<unsigned>(side),
                                             static_cast<unsigned>(side));
  XColor foreground{};
  // Each 8-bit channel is widened to X's 16 bits by multiplying by 0x101: 0xff becomes 0xffff, and
  // 0x80 becomes 0x8080.
  foreground.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
  foreground.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
  foreground.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
  XColor background{};
  const Cursor cursor = XCreatePixmapCursor(d, shape, shape, &foreground, &background,
                                            static_cast<unsigned>(hot), static_cast<unsigned>(hot));
  XDefineCursor(d, root, cursor);
  XWarpPointer(d, None, root, 0, 0, 0, 0, x, y);
  // The cursor stays defined on the root window after this call; only this client's handle to it
  // is released.
  XFreeCursor(d, cursor);
  XFreePixmap(d, shape);
  XSync(d, False);
}

}  // namespace quorbly::test_support
