#include "platform/media/x11_screen_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// Xlib's macro would hide the media layer's Status.
#undef Status

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/media/pointer_blend.h"
#include "platform/media/x11_error_trap.h"

namespace platform::media {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
// The image's pixels belong to the segment or the buffer, not to Xlib.
struct ImageDestroyer {
  void operator()(XImage* image) const {
    image->data = nullptr;
    XDestroyImage(image);
  }
};
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// What the conversion to the encoder's pictures reads: blue, green, red and a spare byte.
bool is_bgrx(const XImage& image) {
  return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
         image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

// A System V segment shared with the server. It is removed as soon as both sides have attached
// it, so that nothing is left behind whichever way the process ends; this side detaches when this
// goes.
struct SharedSegment {
  XShmSegmentInfo info{};
  SharedSegment() = default;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment() { detach(); }
  void detach() {
    if (info.shmaddr) shmdt(info.shmaddr);
    info.shmaddr = nullptr;
  }
};

}  // namespace

struct X11ScreenImage::Connection {
  std::unique_ptr<Display, DisplayCloser> display;
  X11ErrorTrap trap;
  Window root;
  bool with_pointer = false;
  SharedSegment segment;
  bool attached = false;
  std::unique_ptr<char[]> buffer;
  // A band of the area's rows; the last band, when shorter, has an image of its own over the same
  // memory (a shared image is read whole).
  std::unique_ptr<XImage, ImageDestroyer> image;
  std::unique_ptr<XImage, ImageDestroyer> last_image;

  explicit Connection(Display* opened)
      : display(opened), trap(opened), root(DefaultRootWindow(opened)) {}
  ~Connection() {
    if (attached) XShmDetach(display.get(), &segment.info);
    // Whatever the server still has to say about this connection is heard while it is trapped.
    XSync(display.get(), False);
  }

  // The reason the server's shared memory cannot be used, or empty.
  std::string set_up_shared_memory(Visual* visual, int depth, const PixelRect& area) {
    if (!XShmQueryExtension(display.get())) return "no shared memory extension";
    auto shared_image = [&](int rows) {
      return std::unique_ptr<XImage, ImageDestroyer>(XShmCreateImage(
          display.get(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment.info,
          static_cast<unsigned>(area.width), static_cast<unsigned>(rows)));
    };
    std::unique_ptr<XImage, ImageDestroyer> shared = shared_image(band_rows(area));
    const int last_rows = area.height % kBandRows;
    std::unique_ptr<XImage, ImageDestroyer> last;
    if (area.height > kBandRows && last_rows > 0) {
      last = shared_image(last_rows);
      if (!last) return "no shared image";
    }
    if (!shared) return "no shared image";
    const int id = shmget(IPC_PRIVATE, static_cast<size_t>(shared->bytes_per_line) * shared->height,
                          IPC_CREAT | 0600);
    if (id < 0) return std::strerror(errno);
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return std::strerror(errno);
    }
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(address);
    segment.info.readOnly = False;
    const bool sent = XShmAttach(display.get(), &segment.info);
    // The server has attached (or failed to) once the round trip is back.
    XSync(display.get(), False);
    shmctl(id, IPC_RMID, nullptr);
    const std::string error = trap.take_error();
    if (!sent || !error.empty()) {
      segment.detach();
      return error.empty() ? "the server did not attach" : error;
    }
    attached = true;
    shared->data = segment.info.shmaddr;
    image = std::move(shared);
    if (last) {
      last->data = segment.info.shmaddr;
      last_image = std::move(last);
    }
    return {};
  }

  // The reason it failed, or empty.
  std::string set_up_plain(Visual* visual, int depth, const PixelRect& area) {
    std::unique_ptr<XImage, ImageDestroyer> plain(XCreateImage(
        display.get(), visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
        static_cast<unsigned>(area.width), static_cast<unsigned>(band_rows(area)), 32, 0));
    if (!plain) return "the picture cannot be made";
    buffer = std::make_unique<char[]>(static_cast<size_t>(plain->bytes_per_line) * plain->height);
    plain->data = buffer.get();
    image = std::move(plain);
    return {};
  }

  static int band_rows(const PixelRect& area) { return std::min(area.height, kBandRows); }

  // Reads `band` (a rectangle of the screen, as tall as a band or the last one) into the image;
  // the server's reason when it sent no picture, or empty.
  std::string grab(const PixelRect& band) {
    bool read = false;
    if (attached) {
      XImage* target = band.height < image->height ? last_image.get() : image.get();
      read = XShmGetImage(display.get(), root, target, band.x, band.y, AllPlanes);
    } else {
      read = XGetSubImage(display.get(), root, band.x, band.y, static_cast<unsigned>(band.width),
                          static_cast<unsigned>(band.height), AllPlanes, ZPixmap, image.get(), 0,
                          0) != nullptr;
    }
    const std::string error = trap.take_error();
    if (read && error.empty()) return {};
    return error.empty() ? "the server sent no picture"
                         : "the server refused the picture: " + error;
  }

  // The pointer as it is now, or none when it cannot be read this time (the picture then goes
  // without it).
  std::unique_ptr<XFixesCursorImage, XFreer> read_pointer() {
    std::unique_ptr<XFixesCursorImage, XFreer> cursor(XFixesGetCursorImage(display.get()));
    if (!trap.take_error().empty()) return nullptr;
    return cursor;
  }
};

Result<std::unique_ptr<X11ScreenImage>> X11ScreenImage::open(const std::string& display,
                                                             const PixelRect& area,
                                                             bool with_pointer) {
  using Failure = Result<std::unique_ptr<X11ScreenImage>>;
  const std::string cannot = "Cannot grab the screen " + display + ": ";
  Display* opened = XOpenDisplay(display.c_str());
  if (!opened) return Failure::failure(cannot + "the display cannot be opened");
  auto image = std::make_unique<X11ScreenImage>(Token{}, area);
  image->connection_ = std::make_unique<Connection>(opened);
  Connection& c = *image->connection_;

  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  XGetGeometry(opened, c.root, &root, &x, &y, &width, &height, &border, &depth);
  if (area.width < 1 || area.height < 1 || area.x < 0 || area.y < 0 ||
      area.x + area.width > static_cast<int>(width) ||
      area.y + area.height > static_cast<int>(height)) {
    return Failure::failure(cannot + "the area of " + size_text(area.width, area.height) + " at " +
                            std::to_string(area.x) + "," + std::to_string(area.y) +
                            " is outside the screen of " +
                            size_text(static_cast<int>(width), static_cast<int>(height)));
  }
  const int screen = DefaultScreen(opened);
  Visual* visual = DefaultVisual(opened, screen);
  const int screen_depth = DefaultDepth(opened, screen);
  if (!c.set_up_shared_memory(visual, screen_depth, area).empty()) {
    // The server cannot share memory with this process: the pictures come by the wire.
    const std::string error = c.set_up_plain(visual, screen_depth, area);
    if (!error.empty()) return Failure::failure(cannot + error);
  }
  if (!is_bgrx(*c.image)) {
    return Failure::failure(cannot + "its pixels have " + std::to_string(c.image->bits_per_pixel) +
                            " bits (depth " + std::to_string(screen_depth) +
                            "); only screens of 32-bit pixels can be recorded");
  }
  if (with_pointer) {
    int event_base = 0;
    int error_base = 0;
    // Without the cursor extension the pictures go without the pointer.
    c.with_pointer = XFixesQueryExtension(opened, &event_base, &error_base);
  }
  return Failure::success(std::move(image));
}

X11ScreenImage::X11ScreenImage(Token, const PixelRect& area) : area_(area) {}

X11ScreenImage::~X11ScreenImage() = default;

Status X11ScreenImage::grab(const std::function<void(const Band&)>& take) {
  Connection& c = *connection_;
  std::unique_ptr<XFixesCursorImage, XFreer> cursor;
  if (c.with_pointer) cursor = c.read_pointer();
  auto* pixels = reinterpret_cast<std::uint8_t*>(c.image->data);
  const int stride = c.image->bytes_per_line;
  for (int first_row = 0; first_row < area_.height; first_row += kBandRows) {
    const PixelRect band{area_.x, area_.y + first_row, area_.width,
                         std::min(kBandRows, area_.height - first_row)};
    if (std::string error = c.grab(band); !error.empty()) return Status::failure(error);
    if (cursor) {
      const PointerImage pointer{cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width,
                                 cursor->height, cursor->pixels};
      blend_pointer(pointer, band, pixels, stride);
    }
    take({pixels, stride, first_row, band.height});
  }
  return Status::success();
}

bool X11ScreenImage::uses_shared_memory() const {
  return connection_->attached;
}

}  // namespace platform::media
