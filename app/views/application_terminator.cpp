/*
 * Ends the run by telling the Qt application's event loop to quit.
 */
#include "app/views/application_terminator.h"

#include <QCoreApplication>

namespace quorbly {

void ApplicationTerminator::terminate() {
  QCoreApplication::quit();
}

}  // namespace quorbly
