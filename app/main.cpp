// The process entry: a tray application with no main window.

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>

#include "app/app_delegate.h"
#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/bundle_info.h"
#include "platform/core/notification_center.h"
#include "platform/core/pasteboard.h"
#include "platform/core/process_activity.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/url_opener.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/net/keychain.h"
#include "platform/net/secret_service_keychain.h"
#include "platform/ui/key_equivalents.h"
#include "platform/ui/logind_activities.h"
#include "platform/ui/logind_sleep_watcher.h"
#include "platform/ui/popover_window.h"
#include "platform/ui/qt_alert_presenter.h"
#include "platform/ui/qt_pasteboard.h"
#include "platform/ui/qt_url_opener.h"
#include "platform/ui/single_instance.h"

namespace {

int signal_pipe[2] = {-1, -1};

// How long the main loop has to end the run after a termination signal before the process ends
// without it.
constexpr suseconds_t kSignalGraceMicroseconds = 800'000;

void on_termination_signal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
  itimerval grace{};
  grace.it_value.tv_usec = kSignalGraceMicroseconds;
  ::setitimer(ITIMER_REAL, &grace, nullptr);
}

// The main loop did not get to the signal in time (something holds it): end anyway. What is
// recorded is on disk already.
void on_grace_over(int) {
  ::_exit(EXIT_SUCCESS);
}

// SIGINT and SIGTERM end the run like Quit does, within a second whatever the main loop is doing.
void quit_on_termination_signals(QApplication& app) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction grace_over {};
  grace_over.sa_handler = on_grace_over;
  sigemptyset(&grace_over.sa_mask);
  sigaction(SIGALRM, &grace_over, nullptr);
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(platform::core::BundleInfo::name()));
  QApplication::setApplicationVersion(
      QString::fromStdString(platform::core::BundleInfo::version()));
  QApplication::setQuitOnLastWindowClosed(false);
  quit_on_termination_signals(app);

  // One copy per session: a later launch shows this copy's popover and ends.
  platform::ui::SingleInstance single_instance(platform::core::BundleInfo::identifier(), [] {
    platform::core::post(quorbly::DisplayPopover);
  });
  if (single_instance.claim() == platform::ui::SingleInstance::Role::handed_over)
    return EXIT_SUCCESS;

  platform::core::QtEventLoop main_loop;
  quorbly::register_stylesheets();
  platform::core::Pasteboard::set_general(std::make_shared<platform::ui::QtPasteboard>());
  platform::core::AlertPresenter::set_shared(std::make_shared<platform::ui::QtAlertPresenter>());
  platform::core::ProcessActivities::set_shared(std::make_shared<platform::ui::LogindActivities>());
  platform::core::UrlOpener::set_shared(std::make_shared<platform::ui::QtUrlOpener>());
  auto keychain = std::make_shared<platform::net::SecretServiceKeychain>();
  // The keychain's unlock prompt must be able to take the keyboard and the pointer.
  keychain->set_on_waiting_changed(&platform::ui::PopoverWindow::set_outside_prompt_waiting);
  platform::net::Keychain::set_standard(keychain);
  // Areas are chosen in Qt's device-independent pixels (points); the capture grabs real pixels.
  const double pixels_per_point = app.primaryScreen() ? app.primaryScreen()->devicePixelRatio() : 1;
  platform::media::CaptureBackend::set_shared(
      std::make_shared<platform::media::FfmpegCaptureBackend>(
          platform::media::X11PulseSourceFactory::Options{"", "", pixels_per_point}));

  platform::ui::KeyEquivalents key_equivalents;
  app.installEventFilter(&key_equivalents);

  platform::ui::LogindSleepWatcher sleep_watcher;
  quorbly::AppDelegate delegate(quorbly::AppDelegate::application_services(&sleep_watcher));
  quorbly::AppDelegate::set_shared(&delegate);
  platform::core::EventLoop::main().post([&delegate] { delegate.applicationDidFinishLaunching(); });
  app.exec();
  // Workers may still be busy (unfinished uploads are lost on quit): leave without waiting.
  std::fflush(stdout);
  std::_Exit(EXIT_SUCCESS);
}
