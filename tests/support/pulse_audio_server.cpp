#include "tests/support/pulse_audio_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

namespace quorbly::test_support {

PulseAudioServer::PulseAudioServer() {
  const std::string daemon = find_program("pulseaudio");
  if (daemon.empty()) return;
  // Socket paths are short-lived and limited in length: the folder goes under /tmp.
  char pattern[] = "/tmp/qpa-XXXXXX";
  if (!::mkdtemp(pattern)) return;
  folder_ = pattern;
  const auto socket_path = folder_ / "native";
  const auto script = folder_ / "daemon.pa";
  {
    std::ofstream out(script);
    out << "load-module module-null-sink sink_name=quorbly_null rate=48000 "
           "sink_properties=device.description=Null\n"
        << "load-module module-sine sink=quorbly_null frequency=440\n"
        << "load-module module-remap-source master=quorbly_null.monitor source_name=" << kMicrophone
        << " source_properties='device.description=\"" << kMicrophoneName << "\"'\n"
        << "load-module module-sine-source source_name=" << kSecondMicrophone
        << " rate=48000 frequency=880 source_properties='device.description=\""
        << kSecondMicrophoneName << "\"'\n"
        << "set-default-source " << kMicrophone << "\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << socket_path.string() << "\n";
  }
  // A home and runtime folder of its own, so that nothing of the machine's user is touched; as
  // root the daemon warns but runs in this per-user mode.
  const std::string home = folder_.string();
  process_ = ChildProcess({daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                           "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                           "--log-target=stderr", "-F", script.string()},
                          {{"HOME", home},
                           {"XDG_RUNTIME_DIR", home},
                           {"XDG_CONFIG_HOME", home + "/config"},
                           {"PULSE_RUNTIME_PATH", home + "/runtime"},
                           {"PULSE_STATE_PATH", home + "/state"},
                           {"DISPLAY", ""},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                          make_temp_dir("pulseaudio") / "daemon.log");
  ready_ = wait_until([&] { return !process_.running() || unix_socket_accepts(socket_path); }) &&
           process_.running();
  if (!ready_) return;
  server_ = "unix:" + socket_path.string();
  // A null output (and a source made of its monitor) renders in blocks as long as its latency
  // allows (two seconds) while no one asks for less, and a new recording would wait that long for
  // its first sound. Listeners that ask for 20 ms keep the tone flowing like a real microphone's.
  const std::string parec = find_program("parec");
  if (parec.empty()) return;
  const std::map<std::string, std::string> client_env{{"HOME", home},
                                                      {"PULSE_RUNTIME_PATH", home + "/runtime"}};
  listener_ = ChildProcess(
      {parec, "--server=" + server_, "--latency-msec=20", "--device=quorbly_null.monitor"},
      client_env);
  microphone_listener_ = ChildProcess(
      {parec, "--server=" + server_, "--latency-msec=20", std::string("--device=") + kMicrophone},
      client_env);
  // Ready once a new recording of the microphone gets its first 100 ms of sound promptly (a fresh
  // daemon takes a couple of seconds before it does).
  ready_ = false;
  const auto probe_file = folder_ / "probe.raw";
  for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove(probe_file, ignored);
    const auto started = std::chrono::steady_clock::now();
    ChildProcess probe({parec, "--server=" + server_, "--raw", "--latency-msec=20",
                        std::string("--device=") + kMicrophone, probe_file.string()},
                       client_env);
    const bool heard = wait_until(
        [&] {
          std::error_code error;
          return std::filesystem::file_size(probe_file, error) >= 19200 && !error;
        },
        std::chrono::seconds(3));
    const auto took = std::chrono::steady_clock::now() - started;
    ready_ = heard && took < std::chrono::milliseconds(400);
  }
}

PulseAudioServer::~PulseAudioServer() {
  microphone_listener_.stop();
  listener_.stop();
  process_.stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace quorbly::test_support
