// The real application, as a person lives it: started as a program on a desktop of its own,
// clicked and typed at with xdotool, against the development server (and its Google stand-in),
// the SMTP peer, PulseAudio and the keychain, and checked from outside afterwards.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>

#include <QPoint>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/media/media_probe.h"
#include "platform/media/movie_joiner.h"
#include "tests/e2e/desktop_session.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_tmpfs.h"
#include "tests/support/secret_service_session.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificate_authority.h"
#include "tools/devserver/dev_server.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kApiToken[] = "e2eapitoken0123456789";
constexpr char kEmail[] = "ann@example.com";
constexpr char kPassword[] = "Secret-e2e-7731";

// Where a person clicks on each screen, from the popover's top-left corner (the stylesheets fix
// the layout of every screen).
namespace spot {
constexpr QPoint google_button{164, 142};
constexpr QPoint email_field{165, 257};
constexpr QPoint password_field{165, 317};
constexpr QPoint sign_in_button{165, 372};
constexpr QPoint record_button{164, 26};
constexpr QPoint settings_button{303, 25};
constexpr QPoint start_recording_button{174, 222};
constexpr QPoint stop_button{218, 110};
constexpr QPoint back_button{24, 26};
constexpr QPoint recipients_field{127, 298};
constexpr QPoint recipients_blank{220, 298};  // white inside the field, clear of its placeholder
constexpr QPoint send_button{277, 298};
constexpr QPoint subject_field{164, 333};
constexpr QPoint message_field{164, 394};
}  // namespace spot

// The popover's height tells its screens apart.
constexpr int kSignInHeight = 500;
constexpr int kIdleHeight = 450;
constexpr int kChooseInputHeight = 280;
constexpr int kRecordingHeight = 200;
constexpr int kShareHeight = 450;

// A disk for the captures with room for a few 20-second chunks of the desktop's screen (about
// 1 MB each, their exports about 0.4 MB), filled up by the test at the moment it chooses.
constexpr std::uintmax_t kSmallDiskBytes = 32 * 1000 * 1000;
// The room left to the chunk being written once the disk is filled: some seconds of it.
constexpr std::uintmax_t kRoomLeftOnFullDisk = 300 * 1000;
// The room left besides for each whole chunk whose export has not reached the service yet.
constexpr std::uintmax_t kRoomPerWaitingExport = 600 * 1000;

// How often part occurs in text.
int occurrences(const std::string& text, const std::string& part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// Fills the file system holding folder with a ballast file in it, leaving about room bytes free.
bool fill_disk_leaving(const fs::path& folder, std::uintmax_t room) {
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  if (error || space.available <= room) return !error;
  std::ofstream ballast(folder / ".ballast", std::ios::binary);
  const std::string block(64 * 1024, '\0');
  for (std::uintmax_t left = space.available - room; ballast && left > 0;) {
    const std::uintmax_t size = std::min<std::uintmax_t>(left, block.size());
    ballast.write(block.data(), static_cast<std::streamsize>(size));
    left -= size;
  }
  return static_cast<bool>(ballast.flush());
}

// CPU seconds used by this process and the children it has waited for.
double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

class QuorblyEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = std::make_unique<DesktopSession>(800, 600); }
  static void TearDownTestSuite() { desktop_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(desktop_->error().empty()) << desktop_->error();
    started_ = Clock::now();
    cpu_at_start_ = cpu_seconds();
    dir_ = make_temp_dir("e2e");
    home_ = dir_ / "home";
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / ".local" / "share");
    fs::create_directories(dir_ / "bin");
    std::cout << "files of this run: " << dir_.string() << "\n";
    forget_keychain();

    devserver::DevServerOptions options;
    options.port = 0;
    options.data_dir = dir_ / "server";
    options.api_token = kApiToken;
    options.log_requests = false;
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->add_routes([this](httplib::Server& routes) { google_.mount(routes); });
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(server_->store().create_user("Ann", kEmail, kPassword).ok());

    // The person's web browser: follows the sign-in's redirects back to the application.
    const fs::path browser = dir_ / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\n"
                           << "echo \"$1\" >> '" << (dir_ / "browser.log").string() << "'\n"
                           << "exec curl -s -o /dev/null -L --max-redirs 10 --noproxy '*' "
                              "--proto '=http' \"$1\"\n";
    fs::permissions(browser, fs::perms::owner_all);
  }

  void TearDown() override {
    app_.stop();
    small_disk_.reset();
    smtp_.reset();
    server_.reset();
    const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    std::cout << "run took " << wall << " s of wall time and " << cpu_seconds() - cpu_at_start_
              << " CPU-seconds in the test and its waited-for children\n";
  }

  // The settings file of the test build: every service on this computer.
  void write_settings() {
    nlohmann::json settings = {{"development", true},
                               {"development_base_address", server_->base_url()},
                               {"production_hostname", "127.0.0.1"},
                               {"production_port", server_->port()},
                               {"api_token", kApiToken}};
    if (smtp_) {
      settings["smtp_host"] = "localhost";
      settings["smtp_port"] = smtp_->port();
      settings["ca_file"] = authority_->authority.certificate().string();
    }
    std::ofstream(dir_ / "settings.json") << settings.dump();
  }

  void start_smtp_peer() {
    authority_ = std::make_unique<LocalhostAuthority>("Quorbly e2e test CA");
    ASSERT_TRUE(authority_->authority.ok()) << authority_->authority.error();
    smtp_ = std::make_unique<SmtpPeer>(
        dir_,
        SmtpPeer::Options{authority_->localhost.certificate, authority_->localhost.key,
                          "no-fixed-token", false},
        server_->base_url() + devserver::GoogleStandIn::kUserInfoPath);
    ASSERT_TRUE(smtp_->started()) << smtp_->error();
  }

  // Starts the program as the desktop would, its output kept for reading.
  void launch() {
    app_ = start_copy();
    ASSERT_TRUE(desktop_->wait_for([] { return desktop_->tray_icon().has_value(); }, 60s))
        << "the tray icon did not appear\n"
        << read_text_file(app_log());
  }
  // One more start of the program (its output in the next log).
  ChildProcess start_copy() {
    write_settings();
    ++launches_;
    auto environment = desktop_->environment();
    environment["HOME"] = home_.string();
    environment["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    environment["XDG_DATA_HOME"] = (home_ / ".local" / "share").string();
    environment["QUORBLY_SETTINGS_FILE"] = (dir_ / "settings.json").string();
    const char* path = std::getenv("PATH");
    environment["PATH"] = (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    return ChildProcess({fs::path(QUORBLY_BINARY_DIR) / "app" / "quorbly"}, environment, app_log());
  }
  int tray_icons() {
    int count = 0;
    for (const auto& window : desktop_->app_windows())
      count += window.frame.width() <= 64 && window.frame.top() < 40;
    return count;
  }
  fs::path app_log() const { return dir_ / ("quorbly-" + std::to_string(launches_) + ".log"); }
  std::string all_app_output() const {
    std::string text;
    for (int run = 1; run <= launches_; ++run)
      text += read_text_file(dir_ / ("quorbly-" + std::to_string(run) + ".log"));
    return text;
  }

  void screenshot(const std::string& name) { desktop_->screenshot(dir_, name); }

  // Clicks the tray icon and waits for the popover.
  void open_popover() {
    auto icon = desktop_->tray_icon();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(desktop_->click_at(icon->frame.center()));
    ASSERT_TRUE(desktop_->wait_for([] { return desktop_->popover().has_value(); }, 20s))
        << "the popover did not open";
  }
  bool popover_has_height(int height, std::chrono::milliseconds timeout = 30s) {
    return desktop_->wait_for(
        [&] {
          auto shown = desktop_->popover();
          return shown && shown->frame.height() == height;
        },
        timeout);
  }
  // Clicks a spot of the popover's screen.
  void click(QPoint spot) {
    auto shown = desktop_->popover();
    ASSERT_TRUE(shown) << "the popover is closed";
    ASSERT_TRUE(desktop_->click_at(shown->frame.topLeft() + spot));
  }

  int requests(const std::string& method, const std::string& path, int status = 200) {
    int count = 0;
    for (const auto& request : server_->journal().requests()) {
      if (request.method == method && request.path == path && request.status == status) ++count;
    }
    return count;
  }

  // The sign-in screen, filled in and sent as a person does; ends on the idle screen.
  void sign_in_with_email() {
    ASSERT_NO_FATAL_FAILURE(send_sign_in());
    ASSERT_TRUE(popover_has_height(kIdleHeight)) << read_text_file(app_log());
    EXPECT_EQ(requests("POST", "/api/sessions/authenticate"), 1);
  }
  void send_sign_in() {
    ASSERT_NO_FATAL_FAILURE(open_popover());
    ASSERT_TRUE(popover_has_height(kSignInHeight)) << "no sign-in screen";
    click(spot::email_field);
    ASSERT_TRUE(desktop_->type(kEmail));
    click(spot::password_field);
    ASSERT_TRUE(desktop_->type(kPassword));
    screenshot("sign_in_typed");
    click(spot::sign_in_button);
  }

  fs::path captures() const { return home_ / ".local" / "share" / "quorbly" / "captures"; }
  // The chunk files of the recordings under way or kept.
  std::vector<fs::path> capture_files(const std::string& extension) const {
    std::vector<fs::path> found;
    std::error_code error;
    if (!fs::exists(captures(), error)) return found;
    for (auto it = fs::recursive_directory_iterator(captures(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->path().extension() == extension) found.push_back(it->path());
    }
    return found;
  }

  // From the idle screen: the record button, the input choice with the default microphone, Start.
  // Answers when the first chunk file appeared, which is when the recording's time begins.
  Clock::time_point start_recording() {
    click(spot::record_button);
    EXPECT_TRUE(popover_has_height(kChooseInputHeight)) << "no input choice screen";
    screenshot("input_choice");
    const auto before = capture_files(".mov");
    start_pressed_ = Clock::now();
    click(spot::start_recording_button);
    EXPECT_TRUE(desktop_->wait_for(
        [&] {
          const auto now = capture_files(".mov");
          return std::any_of(now.begin(), now.end(), [&](const fs::path& file) {
            return std::find(before.begin(), before.end(), file) == before.end();
          });
        },
        60s))
        << "no chunk file was written\n"
        << read_text_file(app_log());
    const auto began = Clock::now();
    EXPECT_TRUE(desktop_->wait_for([] { return !desktop_->popover().has_value(); }, 20s))
        << "the popover stayed open while recording";
    return began;
  }

  // Signs in, records, and kills the application `after` into the recording, as a crash would.
  void kill_while_recording(std::chrono::seconds after) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
    const auto began = start_recording();
    ASSERT_FALSE(HasFailure()) << "the recording did not start";
    desktop_->wait_for([&] { return Clock::now() >= began + after; }, after + 20s);
    // The recording ends here. It began between the press of Start and the sight of its first
    // file: from that sight on is the least it can hold.
    stop_landed_ = Clock::now();
    recorded_before_kill_ = std::chrono::duration<double>(stop_landed_ - began).count();
    ASSERT_EQ(::kill(app_.pid(), SIGKILL), 0);
    EXPECT_EQ(app_.wait(10s), 128 + SIGKILL);
  }

  // With the recording screen opened from the tray a little before, Stop is pressed at `when`.
  void stop_recording_at(Clock::time_point when) {
    desktop_->wait_for([&] { return Clock::now() >= when - 3s; }, 120s);
    ASSERT_NO_FATAL_FAILURE(open_popover());
    ASSERT_TRUE(popover_has_height(kRecordingHeight)) << "no recording screen";
    screenshot("recording_screen");
    // The pointer waits on Stop, so that the press itself lands on time.
    const auto shown = desktop_->popover();
    ASSERT_TRUE(shown);
    const QPoint stop = shown->frame.topLeft() + spot::stop_button;
    ASSERT_TRUE(desktop_->xdotool(
        {"mousemove", "--sync", std::to_string(stop.x()), std::to_string(stop.y())}));
    desktop_->wait_for([&] { return Clock::now() >= when; }, 10s);
    ASSERT_TRUE(desktop_->xdotool({"click", "1"}));
    stop_landed_ = Clock::now();
  }

  // From the share screen: back, answering the launch-at-login question that the first return to
  // the idle screen asks, and the popover, back by itself after the question, on the idle screen.
  void back_to_idle() {
    click(spot::back_button);
    if (desktop_->wait_for([] { return desktop_->alert().has_value(); }, 5s)) {
      screenshot("launch_at_login_question");
      auto question = desktop_->alert();
      ASSERT_TRUE(question);
      ASSERT_TRUE(desktop_->click_at(question->frame.bottomRight() + QPoint(-52, -24)));  // No
      ASSERT_TRUE(desktop_->wait_for([] { return !desktop_->alert().has_value(); }, 10s));
    }
    ASSERT_TRUE(desktop_->wait_for([] { return desktop_->popover().has_value(); }, 10s))
        << "the popover did not come back after the question";
    ASSERT_TRUE(popover_has_height(kIdleHeight));
  }

  // From the share screen to Quit in the settings menu.
  void quit_from_settings_menu() {
    ASSERT_NO_FATAL_FAILURE(back_to_idle());
    click(spot::settings_button);
    ASSERT_TRUE(desktop_->wait_for([] { return desktop_->alert().has_value(); }, 10s))
        << "the settings menu did not open";
    screenshot("settings_menu");
    const auto menu = desktop_->alert();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(desktop_->click_at(menu->frame.bottomLeft() + QPoint(50, -11)));  // Quit
  }

  // After Stop the popover opens by itself on the share screen.
  bool wait_for_share_screen() {
    return desktop_->wait_for(
        [&] {
          auto shown = desktop_->popover();
          return shown && shown->frame.height() == kShareHeight &&
                 desktop_->pixel(shown->frame.topLeft() + spot::recipients_blank) ==
                     QColor(Qt::white) &&
                 requests("PUT",
                          "/api/screencasts/" + id_of(only_screencast()) + "/done_recording") == 1;
        },
        120s);
  }

  // A screencast's id as text (the server gives a number).
  static std::string id_of(const nlohmann::json& screencast) {
    if (!screencast.is_object() || !screencast.contains("id")) return "";
    const auto& id = screencast["id"];
    return id.is_string() ? id.get<std::string>() : id.dump();
  }

  // The one screencast on the server, of whichever account made it.
  nlohmann::json only_screencast() {
    for (std::int64_t user = 1; user <= 3; ++user) {
      const auto list = server_->store().list_screencasts(user, server_->base_url());
      if (!list.empty()) return list.front();
    }
    return nlohmann::json::object();
  }

  void send_email_from_share_screen() {
    click(spot::recipients_field);
    ASSERT_TRUE(desktop_->type("bob@example.com"));
    ASSERT_TRUE(desktop_->key("Return"));
    click(spot::subject_field);
    ASSERT_TRUE(desktop_->type("Our new screencast"));
    click(spot::message_field);
    ASSERT_TRUE(desktop_->type("Have a look."));
    screenshot("share_screen_filled");
    click(spot::send_button);
  }

  std::vector<fs::path> outbox() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_ / "server" / "outbox", error))
      found.push_back(entry.path());
    return found;
  }

  // The server's record of the screencast: done, and chunks 1 to n with n the final one.
  nlohmann::json stored_screencast(const std::string& id) const {
    const auto store =
        nlohmann::json::parse(read_text_file(dir_ / "server" / "store.json"), nullptr, false);
    if (!store.is_object()) return {};
    for (const auto& screencast : store.value("screencasts", nlohmann::json::array())) {
      if (id_of(screencast) == id) return screencast;
    }
    return {};
  }
  bool is_uploaded(const std::string& id) const {
    const auto screencast = stored_screencast(id);
    if (!screencast.is_object() || screencast.value("done", false) != true) return false;
    std::map<int, bool> final_by_number;
    for (const auto& chunk : screencast.value("chunks", nlohmann::json::array())) {
      final_by_number[chunk["chunk_number"].get<int>()] = chunk["final_chunk"] == true;
    }
    int expected = 1;
    for (const auto& [number, is_final] : final_by_number) {
      if (number != expected++) return false;
      if (is_final != (number == static_cast<int>(final_by_number.size()))) return false;
    }
    return !final_by_number.empty();
  }
  bool wait_until_uploaded(const std::string& id, std::chrono::seconds timeout) {
    return desktop_->wait_for([&] { return is_uploaded(id); }, timeout);
  }

  // The server's chunks joined in order: one video with sound, of at least `seconds` (to half a
  // second) and no longer than from the press of Start to the moment Stop had been pressed. Both
  // presses reach the application through the X server, late on a crowded machine, so the
  // recording may be longer than the clock the test aimed at, never shorter.
  void expect_whole_video(const std::string& id, double seconds) {
    auto chunks = stored_screencast(id).value("chunks", nlohmann::json::array());
    std::vector<std::pair<int, fs::path>> numbered;
    for (const auto& chunk : chunks) {
      numbered.emplace_back(chunk["chunk_number"].get<int>(), chunk["path"].get<std::string>());
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<fs::path> parts;
    for (const auto& [number, path] : numbered)
      parts.push_back(path);
    ASSERT_FALSE(parts.empty());
    const fs::path joined = dir_ / "joined.mp4";
    const auto status = platform::media::MovieJoiner::join(parts, joined);
    ASSERT_TRUE(status.ok) << status.error;
    const auto info = platform::media::MediaProbe::probe(joined);
    ASSERT_TRUE(info.ok()) << info.error;
    std::cout << "joined " << parts.size() << " chunks: " << info.value->duration << " s\n";
    const double longest = std::chrono::duration<double>(stop_landed_ - start_pressed_).count();
    EXPECT_GE(info.value->duration, seconds - 0.5);
    EXPECT_LE(info.value->duration, longest + 0.5);
    EXPECT_TRUE(info.value->video.has_value());
    ASSERT_TRUE(info.value->audio.has_value()) << "the video has no sound";
  }

  // Waits until the application's latest word on the service is that it went away.
  bool wait_until_service_seen_away(std::chrono::seconds timeout) {
    return desktop_->wait_for(
        [&] {
          const std::string output = read_text_file(app_log());
          const auto away = output.rfind("\"API became unreachable");
          const auto back = output.rfind("\"API became reachable\"");
          return away != std::string::npos && (back == std::string::npos || away > back);
        },
        timeout);
  }
  // Waits until a screencast's capture folder and journal are gone.
  bool wait_until_local_files_gone(const std::string& id, std::chrono::seconds timeout) {
    return desktop_->wait_for(
        [&] { return !fs::exists(captures() / id) && !fs::exists(captures() / (id + ".journal")); },
        timeout);
  }

  // The application's keychain item of this name, as secret-tool reads it.
  std::string keychain_item(const std::string& account) {
    const fs::path out = dir_ / ("keychain-" + account);
    ChildProcess lookup(
        {find_program("secret-tool"), "lookup", "service", "Quorbly", "account", account}, {}, out);
    lookup.wait(10s);
    return read_text_file(out);
  }

  // Neither the password nor any token the application holds appears in what it printed.
  void expect_no_secret_printed() {
    const std::string output = all_app_output();
    std::vector<std::string> secrets = {kPassword, kApiToken};
    // The stored user (name=value pieces) and the Google tokens.
    const std::string stored = keychain_item("usersession") + keychain_item("OAuth");
    const std::regex token_value(
        R"re((auth_token|access_token|refresh_token)"?\s*[=:]\s*"?([A-Za-z0-9._/]+(-[A-Za-z0-9._/]+)*))re");
    for (auto it = std::sregex_iterator(stored.begin(), stored.end(), token_value);
         it != std::sregex_iterator(); ++it) {
      secrets.push_back((*it)[2]);
    }
    for (const auto& token : google_.issued_tokens())
      secrets.push_back(token);
    for (const auto& secret : secrets) {
      if (secret.size() < 6) continue;
      EXPECT_EQ(output.find(secret), std::string::npos) << "a secret was printed";
    }
    std::cout << "checked " << secrets.size() << " secrets against the application's output\n";
  }

  // The keyring's unlock prompt (gcr-prompter's dialog) on the desktop.
  static std::optional<DesktopSession::AppWindow> unlock_prompt() {
    return desktop_->window_titled("Unlock Login Keyring");
  }
  // Types the keyring's password into its unlock prompt, as a person does.
  void unlock_keyring_in_prompt() {
    ASSERT_TRUE(desktop_->wait_for([] { return unlock_prompt().has_value(); }, 30s))
        << "no unlock prompt";
    ASSERT_TRUE(desktop_->type(SecretServiceSession::kKeyringPassword));
    ASSERT_TRUE(desktop_->key("Return"));
    ASSERT_TRUE(desktop_->wait_for([] { return !unlock_prompt().has_value(); }, 20s));
  }
  // Locks the login keyring and puts gnome's unlock prompter on the desktop.
  static void lock_keyring() {
    auto& keyring = SecretServiceSession::shared();
    ASSERT_TRUE(keyring.lock()) << "the login keyring did not lock";
    ASSERT_TRUE(keyring.start_prompter(desktop_->xvfb().display())) << "gcr-prompter did not start";
  }

  // Signs in with e-mail, ends the program, locks the keyring and starts the program again:
  // returns once the keyring's unlock prompt for the stored session is up.
  void relaunch_signed_in_behind_a_locked_keyring() {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
    ASSERT_TRUE(desktop_->wait_for(
        [&] { return keychain_item("usersession").find(kEmail) != std::string::npos; }, 30s));
    ASSERT_EQ(::kill(app_.pid(), SIGTERM), 0);
    ASSERT_EQ(app_.wait(10s), 0);

    ASSERT_NO_FATAL_FAILURE(lock_keyring());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(desktop_->wait_for([] { return unlock_prompt().has_value(); }, 30s))
        << "no unlock prompt\n"
        << read_text_file(app_log());
  }

  static std::map<std::string, std::uintmax_t> files_in(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->is_regular_file()) found[it->path().string()] = it->file_size();
    }
    return found;
  }

  static inline std::unique_ptr<DesktopSession> desktop_;
  Clock::time_point started_;
  Clock::time_point start_pressed_;  // the latest press of Start
  Clock::time_point stop_landed_;    // when the latest press of Stop had been sent
  double recorded_before_kill_ = 0;  // seconds from the first file's sight to the kill
  double cpu_at_start_ = 0;
  fs::path dir_;
  fs::path home_;
  devserver::GoogleStandIn google_;
  std::unique_ptr<devserver::DevServer> server_;
  std::unique_ptr<LocalhostAuthority> authority_;
  std::unique_ptr<SmtpPeer> smtp_;
  ChildProcess app_;
  int launches_ = 0;
  std::unique_ptr<ScopedTmpfs> small_disk_;  // over the captures folder, for a full disk

 private:
  // Items a run before this one left in the (process-wide) keychain.
  static void forget_keychain() {
    const std::string tool = find_program("secret-tool");
    if (tool.empty()) return;
    ChildProcess clear({tool, "clear", "service", "Quorbly"}, {});
    clear.wait(10s);
  }
};

// A person's first day: signs in with e-mail and password, records 45 seconds of a moving screen
// with the microphone, sends the link by e-mail from the share screen, quits from the settings
// menu, and is signed in by itself at the next start.
TEST_F(QuorblyEndToEndTest, SignInRecordShareQuitAndComeBack) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  screenshot("idle_after_sign_in");

  const auto began = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(began + 45s));
  ASSERT_TRUE(wait_for_share_screen()) << read_text_file(app_log());
  screenshot("share_screen");
  const nlohmann::json screencast = only_screencast();
  const std::string watch_url = screencast.value("public_watch_url", "");
  ASSERT_FALSE(watch_url.empty());
  // The link is on the clipboard (the setting is on unless turned off).
  EXPECT_TRUE(desktop_->wait_for([&] { return desktop_->clipboard_text() == watch_url; }, 10s))
      << "clipboard: " << desktop_->clipboard_text();

  ASSERT_NO_FATAL_FAILURE(send_email_from_share_screen());
  ASSERT_TRUE(desktop_->wait_for([&] { return !outbox().empty(); }, 30s)) << "no e-mail was sent";
  screenshot("share_screen_sent");
  ASSERT_TRUE(wait_until_uploaded(id_of(screencast), 180s));

  ASSERT_NO_FATAL_FAILURE(quit_from_settings_menu());
  ASSERT_EQ(app_.wait(30s), 0) << "the application did not end on Quit";

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(
      desktop_->wait_for([&] { return requests("POST", "/api/sessions/authenticate") == 2; }, 60s))
      << "no automatic sign-in\n"
      << read_text_file(app_log());
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kIdleHeight)) << "not signed in at the second start";
  screenshot("idle_after_second_start");

  // From outside: the whole video on the server, the e-mail with the link, no secret printed.
  expect_whole_video(id_of(screencast), 45.0);
  const std::string email = read_text_file(outbox().front());
  EXPECT_NE(email.find(watch_url), std::string::npos) << email;
  EXPECT_NE(email.find("bob@example.com"), std::string::npos) << email;
  expect_no_secret_printed();
}

// Signing in with Google (the browser follows the stand-in's redirect back to the application)
// and sending through Gmail: SMTP with XOAUTH2 to the SMTP peer, which asks Google's stand-in
// whether the token is good.
TEST_F(QuorblyEndToEndTest, GoogleAccountSignsInAndSendsThroughGmail) {
  ASSERT_NO_FATAL_FAILURE(start_smtp_peer());
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kSignInHeight)) << "no sign-in screen";
  click(spot::google_button);
  ASSERT_TRUE(popover_has_height(kIdleHeight, 60s)) << read_text_file(app_log());
  EXPECT_EQ(requests("POST", "/api/sessions/authenticate_with_google"), 1);
  EXPECT_NE(read_text_file(dir_ / "browser.log").find(devserver::GoogleStandIn::kAuthorizationPath),
            std::string::npos);

  const auto began = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(began + 6s));
  ASSERT_TRUE(wait_for_share_screen()) << read_text_file(app_log());
  const nlohmann::json screencast = only_screencast();
  const std::string watch_url = screencast.value("public_watch_url", "");
  ASSERT_NO_FATAL_FAILURE(send_email_from_share_screen());
  ASSERT_TRUE(desktop_->wait_for([&] { return !smtp_->records("message").empty(); }, 60s))
      << "no message reached the SMTP server\n"
      << read_text_file(app_log());
  screenshot("gmail_sent");
  const auto auths = smtp_->records("auth");
  ASSERT_FALSE(auths.empty());
  EXPECT_EQ(auths.back()["method"], "XOAUTH2");
  EXPECT_EQ(auths.back()["accepted"], true);
  EXPECT_EQ(auths.back()["username"], "dev.user@example.com");
  const auto message = smtp_->records("message").front();
  EXPECT_EQ(message["envelope"]["rcptTo"], nlohmann::json::array({"bob@example.com"}));
  EXPECT_NE(message["html"].get<std::string>().find(watch_url), std::string::npos);
  EXPECT_TRUE(outbox().empty()) << "a Google account's mail went through the service";
  ASSERT_TRUE(wait_until_uploaded(id_of(screencast), 120s));

  // A second recording in the same run takes the same road with its own link.
  ASSERT_NO_FATAL_FAILURE(back_to_idle());
  const auto again = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(again + 5s));
  ASSERT_TRUE(wait_for_share_screen()) << read_text_file(app_log());
  const nlohmann::json second = only_screencast();
  ASSERT_NE(id_of(second), id_of(screencast));
  EXPECT_TRUE(desktop_->wait_for(
      [&] { return desktop_->clipboard_text() == second.value("public_watch_url", ""); }, 10s))
      << "clipboard: " << desktop_->clipboard_text();
  ASSERT_TRUE(wait_until_uploaded(id_of(second), 120s));
  screenshot("second_share_screen");
  expect_no_secret_printed();
}

// The service goes away for 30 seconds in the middle of a recording: the chunk finished meanwhile
// waits, is sent when the service is back, and the screencast ends uploaded and whole.
TEST_F(QuorblyEndToEndTest, ServiceAwayMidRecordingStillEndsUploadedAndWhole) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  const auto began = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  desktop_->wait_for([&] { return Clock::now() >= began + 8s; }, 20s);
  server_->refuse_for(30s);  // over the first chunk's end (at 20 s)
  const auto back = Clock::now() + 30s;
  // The application hears of the outage only from a request that fails while it lasts (the first
  // chunk's upload, when it is sent before the service is back). Each reachability notice closes
  // the popover while recording (a person sees the tray icon brighten and opens it again): Stop
  // is pressed once the service is back and, where its absence was noticed, its return too.
  ASSERT_TRUE(desktop_->wait_for(
      [&] {
        if (Clock::now() < back) return false;
        const std::string output = read_text_file(app_log());
        const int away = occurrences(output, "\"API became unreachable");
        return away == 0 || occurrences(output, "\"API became reachable\"") > away;
      },
      90s))
      << "the service's return was not noticed\n"
      << read_text_file(app_log());
  const auto stop_at = std::max(began + 42s, Clock::now() + 4s);
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(stop_at));
  ASSERT_TRUE(wait_for_share_screen()) << read_text_file(app_log());
  const std::string id = id_of(only_screencast());
  ASSERT_TRUE(wait_until_uploaded(id, 240s)) << read_text_file(app_log());
  // The first chunk, finished while the service was away, was sent: once it was back if the
  // application had already seen it go, else again after a refused attempt. Either way it is in
  // the whole video checked below.
  EXPECT_GE(occurrences(read_text_file(app_log()), "\"1 - Uploading\""), 1);
  EXPECT_FALSE(desktop_->alert()) << "an alert is up";
  screenshot("uploaded_after_outage");
  expect_whole_video(id, std::chrono::duration<double>(stop_at - began).count());
}

// The application killed in the middle of a recording: the next start works, with its settings
// readable, its keychain item intact and the person signed in.
TEST_F(QuorblyEndToEndTest, KilledMidRecordingTheNextStartIsSignedIn) {
  ASSERT_NO_FATAL_FAILURE(kill_while_recording(5s));

  const auto defaults = nlohmann::json::parse(
      read_text_file(home_ / ".config" / "Quorbly" / "defaults.json"), nullptr, false);
  EXPECT_TRUE(defaults.is_object()) << "the settings file is not readable";
  const std::string stored = keychain_item("usersession");
  EXPECT_NE(stored.find(kEmail), std::string::npos) << "the keychain item is gone";

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(
      desktop_->wait_for([&] { return requests("POST", "/api/sessions/authenticate") == 2; }, 60s))
      << read_text_file(app_log());
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kIdleHeight)) << "not signed in after the kill";
  screenshot("idle_after_kill");
  EXPECT_FALSE(desktop_->alert());
}

// Killed in the middle of a recording, with the chunk being written cut off: the next start signs
// in, finishes the screencast on the service with every whole chunk and what can be read of the
// cut one (all but its last second at most), and leaves no file behind.
struct KillCase {
  const char* name;
  std::chrono::seconds after;  // into the recording
  std::size_t chunks;          // on the service afterwards
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class KilledMidRecordingTest : public QuorblyEndToEndTest,
                               public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidRecordingTest, TheNextStartFinishesTheWholeChunksAndTheCutOne) {
  const KillCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(kill_while_recording(c.after));
  const std::string id = id_of(only_screencast());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(fs::exists(captures() / (id + ".journal")));
  EXPECT_FALSE(stored_screencast(id).value("done", false));

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(desktop_->wait_for([&] { return stored_screencast(id).value("done", false); }, 120s))
      << read_text_file(app_log());
  ASSERT_TRUE(desktop_->wait_for(
      [&] { return !fs::exists(captures() / id) && !fs::exists(captures() / (id + ".journal")); },
      60s))
      << "local files left\n"
      << read_text_file(app_log());
  const auto chunks = stored_screencast(id).value("chunks", nlohmann::json::array());
  ASSERT_EQ(chunks.size(), c.chunks) << chunks.dump();
  std::set<int> numbers;
  for (const auto& chunk : chunks) {
    const int number = chunk["chunk_number"].get<int>();
    numbers.insert(number);
    if (number == static_cast<int>(c.chunks)) continue;  // the cut one
    const auto info = platform::media::MediaProbe::probe(chunk["path"].get<std::string>());
    ASSERT_TRUE(info.ok()) << info.error;
    EXPECT_NEAR(info.value->duration, 20.0, 1.0) << "chunk " << number;
  }
  EXPECT_EQ(numbers.size(), c.chunks);
  EXPECT_EQ(*numbers.rbegin(), static_cast<int>(c.chunks));
  // At most a second short of the least the recording held, and no longer than the most (from
  // the press of Start); half a second of each bound is the helper's own allowance.
  ASSERT_NO_FATAL_FAILURE(expect_whole_video(id, recorded_before_kill_ - 0.5));
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kIdleHeight));
  screenshot("idle_after_finishing_a_killed_recording");
  EXPECT_FALSE(desktop_->alert());
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledMidRecordingTest,
                         ::testing::Values(KillCase{"inside_chunk_1", 8s, 1},
                                           KillCase{"inside_chunk_2", 26s, 2}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The recording's chunk folder becomes unwritable, for root too (tests run as root in CI, where
// permission bits stop nothing and a read-only mount needs privileges): the folder is moved aside
// and a file takes its name, so no chunk can be created or read under that path (ENOTDIR for
// every user). The recording ends on the failure road with its alert, and nothing already
// written is deleted.
TEST_F(QuorblyEndToEndTest, UnwritableChunkFolderEndsInTheAlertAndKeepsTheFiles) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  const fs::path chunks = capture_files(".mov").front().parent_path();
  const fs::path moved = chunks.parent_path() / "chunks-moved-away";
  fs::rename(chunks, moved);
  std::ofstream(chunks) << "not a folder";

  ASSERT_TRUE(desktop_->wait_for([] { return desktop_->alert().has_value(); }, 90s))
      << "no alert\n"
      << read_text_file(app_log());
  screenshot("failure_alert");
  const auto kept = files_in(moved);
  ASSERT_FALSE(kept.empty());
  // Chunk 1 was written whole into the folder moved aside, so the recording is cut short when
  // chunk 2 cannot be made ("Your recording stopped"), and chunk 1 then cannot be processed under
  // its path ("This is embarrassing..."), on top of the launch-at-login question that the return
  // to the idle screen asked first. The alerts stack, each of its own size, so each is answered
  // with the keyboard, the topmost first, as it comes, until none has come for a while.
  for (int answered = 0; answered < 8; ++answered) {
    if (!desktop_->wait_for([] { return desktop_->alert().has_value(); }, 8s)) break;
    if (answered == 1) screenshot("second_alert");
    desktop_->key("Return");
    desktop_->pass(1s);
  }
  ASSERT_FALSE(desktop_->alert().has_value()) << "an alert stays up";
  desktop_->pass(2s);
  EXPECT_TRUE(app_.running());
  EXPECT_EQ(files_in(moved), kept) << "files were deleted on the failure road";
  EXPECT_EQ(read_text_file(chunks), "not a folder");
  EXPECT_EQ(requests("POST", "/api/screencasts/" + id_of(only_screencast()) + "/video_chunks.json"),
            0);
  // The recording cut short opened the share screen; the popover comes back once the alerts are
  // answered, showing the idle list the failure returned to.
  ASSERT_TRUE(desktop_->wait_for([] { return desktop_->popover().has_value(); }, 20s))
      << "the popover did not come back after the alerts";
  EXPECT_TRUE(popover_has_height(kIdleHeight));
  screenshot("idle_after_failure");
}

// The service goes away 30 seconds into a recording and comes back a minute later, well after
// Stop at 45 seconds: while it is away the row shows the screencast still finishing; once it is
// back the chunks finished meanwhile and the report that the recording is done reach it, and the
// screencast ends done there and whole, with no local file left.
TEST_F(QuorblyEndToEndTest, ServiceAwayAcrossStopStillEndsDoneAndWhole) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  const auto began = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  desktop_->wait_for([&] { return Clock::now() >= began + 30s; }, 40s);
  server_->refuse_for(60s);
  const auto back = Clock::now() + 60s;
  // The notice that the service is gone closes the popover while recording: Stop is pressed after
  // it.
  ASSERT_TRUE(wait_until_service_seen_away(30s)) << read_text_file(app_log());
  const auto stop_at = std::max(began + 45s, Clock::now() + 4s);
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(stop_at));
  const std::string id = id_of(only_screencast());
  ASSERT_FALSE(id.empty());
  // The share screen comes up by itself, its row showing the upload that waits.
  if (!popover_has_height(kShareHeight, 20s)) std::cout << "no share screen while away\n";
  screenshot("finishing_while_service_away");
  ASSERT_LT(Clock::now(), back) << "the service came back before the screen was seen";
  EXPECT_FALSE(stored_screencast(id).value("done", false));
  EXPECT_EQ(requests("PUT", "/api/screencasts/" + id + "/done_recording"), 0);

  ASSERT_TRUE(wait_until_uploaded(id, 240s)) << read_text_file(app_log());
  screenshot("done_after_service_back");
  ASSERT_TRUE(wait_until_local_files_gone(id, 60s)) << "local files left\n"
                                                    << read_text_file(app_log());
  EXPECT_FALSE(desktop_->alert()) << "an alert is up";
  expect_whole_video(id, std::chrono::duration<double>(stop_at - began).count());
}

// The disk fills up while a chunk is written: a tmpfs over the captures folder, filled by the
// test once a chunk is on the service, leaving room for the exports of whole chunks still on their
// way, so that the running chunk runs out of room within seconds whatever pace the exports keep.
// The person is told why the recording stopped and makes room on the disk, and the recording
// becomes a done screencast on the service with no local file left: every whole chunk, and the
// chunk that was being written as far as it was written (as after a kill; its export waits for
// room). The popover then offers it on the share screen, not the recording screen of a recording
// that is over.
TEST_F(QuorblyEndToEndTest, FullDiskEndsInTheAlertAndTheShareScreenWithEverythingRecorded) {
  small_disk_ = std::make_unique<ScopedTmpfs>(captures(), kSmallDiskBytes);
  if (!small_disk_->mounted()) {
    GTEST_SKIP() << "no small disk for the captures (mounting a tmpfs needs root or "
                    "CAP_SYS_ADMIN): "
                 << small_disk_->error();
  }
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  int started = 0;
  int uploaded = 0;
  ASSERT_TRUE(desktop_->wait_for(
      [&] {
        const std::string output = read_text_file(app_log());
        started = occurrences(output, "\"Started recording to ");
        uploaded = occurrences(output, " - Uploaded\"");
        return uploaded >= 1;
      },
      180s))
      << "no chunk reached the service\n"
      << read_text_file(app_log());
  // Whole chunks still on their way (exports lag on a loaded machine) keep room for their exports.
  const auto waiting = static_cast<std::uintmax_t>(std::max(0, started - 1 - uploaded));
  ASSERT_TRUE(fill_disk_leaving(captures(), kRoomLeftOnFullDisk + waiting * kRoomPerWaitingExport));
  ASSERT_TRUE(desktop_->wait_for([] { return desktop_->alert().has_value(); }, 60s))
      << "no alert\n"
      << read_text_file(app_log());
  screenshot("disk_full_alert");
  const std::string id = id_of(only_screencast());
  ASSERT_FALSE(id.empty());
  // The person makes room on the disk: the chunk that was cut off can now be processed.
  std::error_code ignored;
  fs::remove(captures() / ".ballast", ignored);
  ASSERT_TRUE(wait_until_uploaded(id, 180s)) << read_text_file(app_log());
  // Numbered from 1 to the final one (checked above): every chunk begun, the last one cut.
  const std::string output = read_text_file(app_log());
  const auto chunks = stored_screencast(id).value("chunks", nlohmann::json::array());
  EXPECT_EQ(static_cast<int>(chunks.size()), occurrences(output, "\"Started recording to "))
      << "the chunk being written when the disk filled is kept\n"
      << output;
  for (const auto& chunk : chunks) {
    const auto info = platform::media::MediaProbe::probe(chunk["path"].get<std::string>());
    ASSERT_TRUE(info.ok()) << info.error;
    if (chunk["chunk_number"].get<int>() == static_cast<int>(chunks.size())) {
      std::cout << "the cut chunk holds " << info.value->duration << " s\n";
      EXPECT_GT(info.value->duration, 0.0);
      EXPECT_LE(info.value->duration, 21.0);
    } else {
      EXPECT_NEAR(info.value->duration, 20.0, 1.0) << "chunk " << chunk["chunk_number"];
    }
  }
  ASSERT_TRUE(wait_until_local_files_gone(id, 60s)) << "local files left\n"
                                                    << read_text_file(app_log());
  ASSERT_TRUE(desktop_->alert().has_value()) << "the alert went by itself";
  ASSERT_TRUE(desktop_->key("Return"));
  ASSERT_TRUE(desktop_->wait_for([] { return !desktop_->alert().has_value(); }, 10s));
  EXPECT_TRUE(app_.running());
  // The popover comes back after the alert, or is opened from the tray: the share screen of the
  // screencast (or the list, should it have gone back by itself), never the recording screen.
  if (!desktop_->wait_for([] { return desktop_->popover().has_value(); }, 10s)) {
    ASSERT_NO_FATAL_FAILURE(open_popover());
  }
  ASSERT_TRUE(desktop_->wait_for(
      [] {
        auto shown = desktop_->popover();
        return shown &&
               (shown->frame.height() == kShareHeight || shown->frame.height() == kIdleHeight);
      },
      20s))
      << "the popover stays on the recording screen";
  screenshot("after_full_disk");
}

// The login keyring locked, with gnome's unlock prompt on the desktop: the sign-in does not wait
// for the keychain (the person is signed in at once) and the popover lets go of the keyboard, so
// the prompt can take it; when the prompt is dismissed, the person is told that the sign-in will
// not be remembered, and stays signed in for the run.
TEST_F(QuorblyEndToEndTest, LockedKeyringSignInGoesOnAndSaysWhenNotRemembered) {
  ASSERT_NO_FATAL_FAILURE(lock_keyring());
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(send_sign_in());
  ASSERT_TRUE(desktop_->wait_for([] { return unlock_prompt().has_value(); }, 30s))
      << "no unlock prompt\n"
      << read_text_file(app_log());
  EXPECT_EQ(requests("POST", "/api/sessions/authenticate"), 1);
  screenshot("unlock_prompt_after_sign_in");
  // The prompt has the keyboard: Escape dismisses it.
  ASSERT_TRUE(desktop_->key("Escape"));
  ASSERT_TRUE(desktop_->wait_for([] { return desktop_->alert().has_value(); }, 30s))
      << "no word that the sign-in is not remembered\n"
      << read_text_file(app_log());
  EXPECT_FALSE(unlock_prompt().has_value());
  screenshot("sign_in_not_remembered");
  const auto alert = desktop_->alert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(desktop_->click_at(alert->frame.bottomRight() + QPoint(-52, -24)));  // OK
  ASSERT_TRUE(desktop_->wait_for([] { return !desktop_->alert().has_value(); }, 10s));
  if (!desktop_->popover()) {
    ASSERT_NO_FATAL_FAILURE(open_popover());
  }
  EXPECT_TRUE(popover_has_height(kIdleHeight)) << "signed out by the keychain's failure";
  EXPECT_TRUE(SecretServiceSession::shared().is_locked());
  EXPECT_EQ(keychain_item("usersession"), "");
}

// A session kept from an earlier run, and the keyring locked at the next start: the tray icon is
// there while the unlock prompt is up, SIGTERM still ends the program then, and once the person
// unlocks the keyring the stored session signs in by itself.
TEST_F(QuorblyEndToEndTest, LockedKeyringAtLaunchShowsTheIconAndSignsInOnceUnlocked) {
  ASSERT_NO_FATAL_FAILURE(relaunch_signed_in_behind_a_locked_keyring());
  EXPECT_EQ(tray_icons(), 1) << "no tray icon while the keychain waits";
  screenshot("unlock_prompt_at_launch");
  // Nothing waits on the main loop: the signal ends the run at once.
  ASSERT_EQ(::kill(app_.pid(), SIGTERM), 0);
  EXPECT_EQ(app_.wait(5s), 0) << "SIGTERM did not end the program while the keychain waited";
  app_.stop();
  // The prompt outlives the program that caused it, until the person dismisses it.
  ASSERT_TRUE(desktop_->key("Escape"));
  ASSERT_TRUE(desktop_->wait_for([] { return !unlock_prompt().has_value(); }, 30s));
  ASSERT_NO_FATAL_FAILURE(lock_keyring());
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(unlock_keyring_in_prompt());
  ASSERT_TRUE(
      desktop_->wait_for([&] { return requests("POST", "/api/sessions/authenticate") == 2; }, 60s))
      << "the stored session did not sign in once the keyring was unlocked\n"
      << read_text_file(app_log());
  ASSERT_NO_FATAL_FAILURE(open_popover());
  EXPECT_TRUE(popover_has_height(kIdleHeight));
  screenshot("signed_in_after_unlock");
}

// The keyring's unlock prompt at launch is dismissed: the sign-in form that comes instead says
// why, in red under the fields.
TEST_F(QuorblyEndToEndTest, ADismissedUnlockPromptAtLaunchIsExplainedOnTheSignInScreen) {
  ASSERT_NO_FATAL_FAILURE(relaunch_signed_in_behind_a_locked_keyring());
  ASSERT_TRUE(desktop_->key("Escape"));
  ASSERT_TRUE(desktop_->wait_for([] { return !unlock_prompt().has_value(); }, 30s));
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kSignInHeight)) << "no sign-in screen";
  // The notice, red, between the Sign In button and the link under it.
  const auto red_text_shown = [&] {
    const auto shown = desktop_->popover();
    if (!shown) return false;
    for (int y = 392; y < 420; y += 2) {
      for (int x = 40; x < 290; x += 2) {
        const QColor c = desktop_->pixel(shown->frame.topLeft() + QPoint(x, y));
        if (c.red() > 150 && c.green() < 110 && c.blue() < 110) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(desktop_->wait_for(red_text_shown, 10s)) << "the sign-in screen says nothing";
  screenshot("sign_in_after_the_unlock_prompt_was_dismissed");
  EXPECT_EQ(requests("POST", "/api/sessions/authenticate"), 1);
}

// A second start, after the first or at the same moment, opens the running copy's popover and
// ends: one tray icon, one copy.
TEST_F(QuorblyEndToEndTest, ASecondStartOpensTheRunningCopyAndEnds) {
  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_FALSE(desktop_->popover().has_value());
  ChildProcess second = start_copy();
  EXPECT_EQ(second.wait(30s), 0) << read_text_file(app_log());
  EXPECT_TRUE(desktop_->wait_for([] { return desktop_->popover().has_value(); }, 20s))
      << "the running copy did not open its popover";
  screenshot("second_start_opened_the_popover");
  EXPECT_TRUE(app_.running());
  EXPECT_EQ(tray_icons(), 1);
  ASSERT_EQ(::kill(app_.pid(), SIGTERM), 0);
  ASSERT_EQ(app_.wait(10s), 0);

  // Two at once (the autostart entry and a click in the menu): one stays.
  ChildProcess copies[2] = {start_copy(), start_copy()};
  std::optional<int> ends[2];
  const auto ended = [&] {
    for (int i = 0; i < 2; ++i) {
      if (ends[i]) continue;
      const int status = copies[i].wait(1ms);
      if (status != -1) ends[i] = status;
    }
    return ends[0].has_value() + ends[1].has_value();
  };
  ASSERT_TRUE(desktop_->wait_for([&] { return ended() > 0; }, 60s));
  ASSERT_TRUE(desktop_->wait_for([&] { return tray_icons() == 1; }, 60s));
  desktop_->pass(2s);
  EXPECT_EQ(ended(), 1) << "not exactly one copy ended";
  EXPECT_EQ(ends[0].value_or(0) + ends[1].value_or(0), 0) << "the copy that ended failed";
  EXPECT_EQ(tray_icons(), 1);
  ChildProcess& running = ends[0] ? copies[1] : copies[0];
  ::kill(running.pid(), SIGTERM);
  EXPECT_EQ(running.wait(10s), 0);
}

// Ctrl+Q, shown on Quit in the settings menu, quits with the menu open and with the popover
// focused and the menu closed.
// After Stop the share screen opens with the keyboard in its recipients field: what is typed
// at once goes there (and is sent). Ctrl+Q quits from that screen too, where the settings
// button that holds the shortcut is not shown.
TEST_F(QuorblyEndToEndTest, TheShareScreenTakesTypingAtOnceAndControlQQuitsFromIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  const auto began = start_recording();
  ASSERT_FALSE(HasFailure()) << "the recording did not start";
  ASSERT_NO_FATAL_FAILURE(stop_recording_at(began + 5s));
  ASSERT_TRUE(wait_for_share_screen()) << read_text_file(app_log());
  ASSERT_TRUE(desktop_->type("bob@example.com"));
  ASSERT_TRUE(desktop_->key("Return"));
  screenshot("share_screen_typed_without_a_click");
  click(spot::send_button);
  ASSERT_TRUE(desktop_->wait_for(
      [&] {
        const auto sent = outbox();
        return !sent.empty() &&
               read_text_file(sent.front()).find("bob@example.com") != std::string::npos;
      },
      30s))
      << "nothing was sent to bob: the typing did not reach the recipients";
  screenshot("share_screen_sent_before_control_q");
  ASSERT_TRUE(desktop_->key("ctrl+q"));
  EXPECT_EQ(app_.wait(10s), 0) << "Ctrl+Q on the share screen did not quit";
}

TEST_F(QuorblyEndToEndTest, ControlQQuitsFromTheSettingsMenuAndThePopover) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(sign_in_with_email());
  click(spot::settings_button);
  ASSERT_TRUE(desktop_->wait_for([] { return desktop_->alert().has_value(); }, 10s))
      << "the settings menu did not open";
  screenshot("settings_menu_before_control_q");
  ASSERT_TRUE(desktop_->key("ctrl+q"));
  EXPECT_EQ(app_.wait(10s), 0) << "Ctrl+Q in the settings menu did not quit";
  app_.stop();

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(
      desktop_->wait_for([&] { return requests("POST", "/api/sessions/authenticate") == 2; }, 60s));
  ASSERT_NO_FATAL_FAILURE(open_popover());
  ASSERT_TRUE(popover_has_height(kIdleHeight));
  ASSERT_TRUE(desktop_->key("ctrl+q"));
  EXPECT_EQ(app_.wait(10s), 0) << "Ctrl+Q in the popover did not quit";
}

}  // namespace
}  // namespace quorbly::test_support
