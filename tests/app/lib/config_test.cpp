/*
 * Checks that Config::build_settings reads a JSON file named by QUORBLY_SETTINGS_FILE. A
 * development file points the token and update URLs at its base address and sets the mail and CA
 * values. An empty, non-object, truncated or mistyped file, or a missing path, leaves the built-in
 * values. ScopedEnvironment restores the variable afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/lib/config.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_environment.h"

namespace quorbly {
namespace {

using test_support::ScopedEnvironment;

std::string write_file(const std::string& name, const std::string& text) {
  const auto path = test_support::make_temp_dir("config") / name;
  // The ofstream is a temporary, so the file is flushed and closed before the path is returned and
  // read by build_settings.
  std::ofstream(path) << text;
  return path.string();
}

TEST(ConfigTest, ASettingsFileMovesTheServicesToLocalPeers) {
  const auto path = write_file("settings.json", R"({
    "development": true, "development_base_address": "http://127.0.0.1:4711",
    "smtp_host": "127.0.0.1", "smtp_port": 2465, "ca_file": "/tmp/ca.pem"})");
  ScopedEnvironment environment("QUORBLY_SETTINGS_FILE", path);

  const auto settings = Config::build_settings();
  EXPECT_TRUE(settings.development);
  EXPECT_EQ(settings.development_base_address, "http://127.0.0.1:4711");
  EXPECT_EQ(settings.google_token_url, "http://127.0.0.1:4711/token");
  EXPECT_EQ(settings.update_feed_url, "http://127.0.0.1:4711/updates/feed.json");
  EXPECT_EQ(settings.smtp_host, "127.0.0.1");
  EXPECT_EQ(settings.smtp_port, 2465);
  EXPECT_EQ(settings.ca_file, "/tmp/ca.pem");
}

TEST(ConfigTest, AMissingOrMalformedFileKeepsTheBuiltInSettings) {
  // The variable is unset first, so built_in holds the values that come without any settings file.
  ScopedEnvironment unset("QUORBLY_SETTINGS_FILE", std::nullopt);
  const auto built_in = Config::build_settings();
  for (const std::string text :
       {"", "[1, 2]", "{\"smtp_port\": \"many\"", "{\"smtp_port\": \"x\"}"}) {
    SCOPED_TRACE(text);
    ScopedEnvironment environment("QUORBLY_SETTINGS_FILE", write_file("bad.json", text));
    const auto settings = Config::build_settings();
    EXPECT_EQ(settings.smtp_port, built_in.smtp_port);
    EXPECT_EQ(settings.development_base_address, built_in.development_base_address);
  }
  ScopedEnvironment missing("QUORBLY_SETTINGS_FILE", "/nonexistent/settings.json");
  EXPECT_EQ(Config::build_settings().smtp_host, built_in.smtp_host);
}

}  // namespace
}  // namespace quorbly
