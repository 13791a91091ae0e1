/*
 * Checks an address before handing it to the desktop's handler.
 */
#include "platform/ui/qt_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::ui {

bool QtUrlOpener::open(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  // An address without a host, such as "http:foo", is refused too.
  if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https")) {
    return false;
  }
  return QDesktopServices::openUrl(address);
}

}  // namespace platform::ui
