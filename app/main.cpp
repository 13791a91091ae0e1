// The process entry: a tray application with no main window.

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app_services.h"
#include "app/lib/legacy_captures_move.h"
#include "app/lib/notifications.h"
#include "app/lib/screen_cast_permission.h"
#include "app/styles/stylesheets.h"
#include "platform/core/autostart_entry.h"
#include "platform/core/bundle_info.h"
#include "platform/core/heap_policy.h"
#include "platform/core/notification_center.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/mail_module_loader.h"
#include "platform/media/media_module_loader.h"
#include "platform/net/keychain.h"
#include "platform/net/loopback_module_loader.h"
#include "platform/net/secret_service_keychain.h"
#include "platform/ui/canberra_sounds.h"
#include "platform/ui/images.h"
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

std::filesystem::path running_executable() {
  return platform::core::AutostartEntry::running_executable().value_or(std::filesystem::path());
}

// The media layer is a module of its own, loaded when a recording first needs it. The
// permission outlives the capture.
std::shared_ptr<platform::media::MediaModuleLoader> media_module() {
  return std::make_shared<platform::media::MediaModuleLoader>(
      platform::media::MediaModuleLoader::places_for(running_executable()));
}

// So is the mail layer, loaded when a screencast is first shared through Gmail.
std::shared_ptr<platform::mail::MailModuleLoader> mail_module() {
  return std::make_shared<platform::mail::MailModuleLoader>(
      platform::mail::MailModuleLoader::places_for(running_executable()));
}

// And the Google sign-in's redirect listener, loaded when the user first signs in with Google.
std::shared_ptr<platform::net::LoopbackModuleLoader> loopback_module() {
  return std::make_shared<platform::net::LoopbackModuleLoader>(
      platform::net::LoopbackModuleLoader::places_for(running_executable()));
}

platform::media::DesktopCaptureSettings capture_settings(
    double pixels_per_point, quorbly::ScreenCastPermission& permission) {
  platform::media::DesktopCaptureSettings settings;
  settings.pixels_per_point = pixels_per_point;
  settings.restore_token = [&permission] { return permission.restore_token(); };
  settings.keep_restore_token = [&permission](const std::string& token) {
    permission.keep_restore_token(token);
  };
  return settings;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::core::HeapPolicy::apply();
  // On a Wayland session the interface runs through XWayland: a Wayland client may not place its
  // own windows, and the popover must hang where the tray was clicked.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(platform::core::BundleInfo::name()));
  // Task lists, alerts and Wayland's app id find the desktop entry and its icon.
  QGuiApplication::setDesktopFileName(
      QString::fromStdString(platform::core::BundleInfo::identifier()));
  QApplication::setWindowIcon(platform::ui::Images::icon("quorbly"));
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
  // Only the copy that runs moves them, before anything reads them.
  quorbly::LegacyCapturesMove::run();

  platform::core::QtEventLoop main_loop;
  quorbly::register_stylesheets();
  // The keychain is the platform's own: the Google sign-in keeps its tokens there too.
  auto keychain = std::make_shared<platform::net::SecretServiceKeychain>();
  // The keychain's unlock prompt must be able to take the keyboard and the pointer.
  keychain->set_on_waiting_changed(&platform::ui::PopoverWindow::set_outside_prompt_waiting);
  platform::net::Keychain::set_standard(keychain);

  platform::ui::LogindSleepWatcher sleep_watcher;
  quorbly::AppServices::Desktop desktop;
  desktop.user_defaults = std::make_shared<platform::core::UserDefaults>(
      platform::core::UserDefaults::standard_file(), platform::core::BundleInfo::identifier());
  desktop.alerts = std::make_shared<platform::ui::QtAlertPresenter>();
  desktop.url_opener = std::make_shared<platform::ui::QtUrlOpener>();
  desktop.pasteboard = std::make_shared<platform::ui::QtPasteboard>();
  desktop.activities = std::make_shared<platform::ui::LogindActivities>();
  desktop.sounds = std::make_shared<platform::ui::CanberraSounds>();
  quorbly::ScreenCastPermission screen_cast_permission(*desktop.user_defaults);
  // Areas are chosen in Qt's device-independent pixels (points); the capture grabs real pixels.
  const double pixels_per_point = app.primaryScreen() ? app.primaryScreen()->devicePixelRatio() : 1;
  desktop.media = media_module();
  desktop.capture_backend = desktop.media->make_capture_backend(
      capture_settings(pixels_per_point, screen_cast_permission));
  desktop.mail = mail_module();
  desktop.loopback = loopback_module();
  desktop.system_sleep = &sleep_watcher;

  platform::ui::KeyEquivalents key_equivalents;
  app.installEventFilter(&key_equivalents);

  quorbly::AppServices services(std::move(desktop));
  platform::core::EventLoop::main().post(
      [&services] { services.delegate().applicationDidFinishLaunching(); });
  app.exec();
  // Workers may still be busy (unfinished uploads are lost on quit): leave without waiting.
  std::fflush(stdout);
  std::_Exit(EXIT_SUCCESS);
}
