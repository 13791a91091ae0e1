/*
 * Tests the screencast model: building it from a server reply, which ids it accepts, the folders
 * derived from that id, the duration text, the strict creation-time parser, and the observable
 * upload state and byte counters. from_json returns null with an error message when the reply is
 * not an object or its id is unusable; otherwise the id names every local path. Setters notify
 * observers with the old and new values. The counters are changed through callbacks applied to the
 * current value, so concurrent threads lose no update.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/models/file_url.h"
#include "app/models/screencast.h"
#include "tests/support/core/scoped_environment.h"

namespace quorbly {
namespace {

using nlohmann::json;
using namespace std::chrono;

// The expected paths are built from HOME, so these tests need it set.
std::string home() {
  return std::getenv("HOME");
}

TEST(Screencast, FromJsonReadsItsKeysAndStartsUploaded) {
  // The numeric id is read as text, while bytes_to_upload, uploading_state and extra in the reply
  // are ignored.
  json reply = {{"id", 42},
                {"duration", 61.9},
                {"width", 1280},
                {"height", 720},
                {"file_name", "a.mp4"},
                {"public_token", "pt"},
                {"created_at", "2021-03-04T05:06:07Z"},
                {"public_watch_url", "https://example.com/w/pt"},
                {"public_video_url", "https://example.com/v/pt.mp4"},
                {"big_thumbnail_image_url", "https://example.com/t.png"},
                {"bytes_to_upload", 5},
                {"uploading_state", "crashed"},
                {"extra", "ignored"}};
  auto screencast = Screencast::from_json(reply);
  ASSERT_TRUE(screencast);
  EXPECT_EQ(screencast->id(), "42");
  EXPECT_EQ(screencast->duration(), 61.9);
  EXPECT_EQ(screencast->width(), 1280);
  EXPECT_EQ(screencast->height(), 720);
  EXPECT_EQ(screencast->file_name(), "a.mp4");
  EXPECT_EQ(screencast->public_token(), "pt");
  // The expected value is built as a UTC time point, so the parsed created_at carries no
  // local-time offset.
  EXPECT_EQ(screencast->created_at(),
            sys_days(year(2021) / 3 / 4) + hours(5) + minutes(6) + seconds(7));
  EXPECT_EQ(screencast->public_watch_url(), "https://example.com/w/pt");
  EXPECT_EQ(screencast->public_video_url(), "https://example.com/v/pt.mp4");
  EXPECT_EQ(screencast->big_thumbnail_image_url(), "https://example.com/t.png");
  // Only the reply's ten keys are read; the upload counters and state are local.
  EXPECT_EQ(screencast->bytes_to_upload(), std::nullopt);
  EXPECT_EQ(screencast->uploaded_bytes(), std::nullopt);
  // A screencast built from a reply starts uploaded, even though the reply said crashed.
  EXPECT_TRUE(screencast->is_uploaded());
}

TEST(Screencast, MissingKeysLeaveAttributesEmpty) {
  // Missing keys give empty or null values instead of a failure; the id is the only key needed.
  auto screencast = Screencast::from_json(json{{"id", "abc"}});
  ASSERT_TRUE(screencast);
  EXPECT_EQ(screencast->big_thumbnail_image_url(), "");
  EXPECT_EQ(screencast->duration(), std::nullopt);
  // width is read without conversion, so a missing width shows as null, not zero.
  EXPECT_TRUE(screencast->width().is_null());
  EXPECT_EQ(screencast->created_at(), std::nullopt);
  EXPECT_TRUE(screencast->is_uploaded());
}

struct IdCase {
  const char* label;
  json id;
  bool accepted;
  const char* text;
};

TEST(Screencast, OnlySafeIdsAreAccepted) {
  // The table accepts whole numbers and text of ASCII letters, digits, dash and underscore up to
  // 128 characters. It refuses text that could name another folder (dot, dot-dot, slashes,
  // absolute paths), blanks, control bytes, non-ASCII letters, empty text, and fractions, booleans
  // and lists.
  const std::vector<IdCase> cases = {
      {"number", 42, true, "42"},
      {"text digits", "42", true, "42"},
      {"hex with dash and underscore", "a1B2-c3_d4", true, "a1B2-c3_d4"},
      {"128 characters", std::string(128, 'a'), true, nullptr},
      {"129 characters", std::string(129, 'a'), false, nullptr},
      {"parent", "..", false, nullptr},
      {"dot", ".", false, nullptr},
      {"climbs out", "../../etc", false, nullptr},
      {"slash", "a/b", false, nullptr},
      {"backslash", "a\\b", false, nullptr},
      {"absolute", "/tmp/x", false, nullptr},
      {"space", "a b", false, nullptr},
      {"nul inside", std::string("a\0b", 3), false, nullptr},
      {"newline", "a\n", false, nullptr},
      {"unicode", "äb", false, nullptr},
      {"empty", "", false, nullptr},
      {"missing", nullptr, false, nullptr},
      {"fraction", 4.5, false, nullptr},
      {"boolean", true, false, nullptr},
      {"list", json::array({1}), false, nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    json reply = json::object();
    // A null id is left out of the reply, so the missing case tests an absent key rather than a
    // null value.
    if (!c.id.is_null()) reply["id"] = c.id;
    auto screencast = Screencast::from_json(reply, &error);
    EXPECT_EQ(screencast != nullptr, c.accepted) << c.label;
    if (screencast && c.text) {
      EXPECT_EQ(screencast->id(), c.text) << c.label;
    }
    if (!screencast) {
      // Every refused id gives this same message, whatever the reason.
      EXPECT_EQ(error, "The screencast has no usable id") << c.label;
    }
  }
  std::string error;
  // A reply that is not an object is refused before the id is looked at, with its own message.
  EXPECT_EQ(Screencast::from_json(json::array(), &error), nullptr);
  EXPECT_EQ(error, "The screencast is not a JSON object");
}

TEST(Screencast, WriterRefusesUnsafeIdAndKeepsTheOldOne) {
  Screencast screencast;
  // set_id returns whether the id was taken; a refused id leaves the previous one in place.
  EXPECT_TRUE(screencast.set_id("7"));
  EXPECT_FALSE(screencast.set_id("../7"));
  EXPECT_EQ(screencast.id(), "7");
}

// Recordings are the user's data: under $XDG_DATA_HOME when it is an absolute path, else under
// ~/.local/share.
TEST(Screencast, CaptureFoldersFromIdInTheDataFolder) {
  // An unset, empty or relative XDG_DATA_HOME falls back to HOME/.local/share. The last case shows
  // that a trailing slash is not doubled and that a space is kept.
  const struct {
    std::optional<std::string> data_home;
    std::string data;
  } cases[] = {
      {std::nullopt, home() + "/.local/share/quorbly/"},
      {"", home() + "/.local/share/quorbly/"},
      {"relative/data", home() + "/.local/share/quorbly/"},
      {"/srv/a b/data/", "/srv/a b/data/quorbly/"},
  };
  for (const auto& c : cases) {
    // Holds XDG_DATA_HOME at this case's value only for the loop body.
    test_support::ScopedEnvironment data_home("XDG_DATA_HOME", c.data_home);
    auto screencast = Screencast::from_json(json{{"id", 42}});
    // For example, id 42 under the fallback gives HOME/.local/share/ plus the app folder plus
    // captures/42/, with chunks/ and chunks/compressed/ below it and 42_full.mp4 as the joined
    // video, given as a file URL.
    const std::string base = c.data + "captures/42/";
    EXPECT_EQ(Screencast::data_folder(), c.data);
    EXPECT_EQ(screencast->local_folder(), base);
    EXPECT_EQ(screencast->chunks_folder(), base + "chunks/");
    EXPECT_EQ(screencast->compressed_chunks_folder(), base + "chunks/compressed/");
    EXPECT_EQ(screencast->concatenated_video_url(), file_url(base + "42_full.mp4"));
  }
  EXPECT_EQ(Screencast::legacy_captures_folder(),
            home() + "/Library/Application Support/Quorbly/Captures/");
}

TEST(Screencast, NoIdGivesNoFolders) {
  // Without an id every path is empty, rather than a folder named by an empty id.
  Screencast screencast;
  EXPECT_EQ(screencast.local_folder(), "");
  EXPECT_EQ(screencast.chunks_folder(), "");
  EXPECT_EQ(screencast.compressed_chunks_folder(), "");
  EXPECT_EQ(screencast.concatenated_video_url(), "");
}

struct DurationCase {
  json duration;
  const char* text;
};

TEST(Screencast, PrettyDurationTable) {
  // Fractions of a second are cut off, not rounded: 61.9 gives 01:01 and 0.99 gives 00:00. From
  // 3600 on, hours appear, two digits wide, and they widen past two digits at 360000. Null,
  // negative, text and huge values give --:--.
  const std::vector<DurationCase> cases = {
      {59, "00:59"}, {3599, "59:59"},      {3600, "01:00:00"},    {3725, "01:02:05"},
      {0, "00:00"},  {36000, "10:00:00"},  {61.9, "01:01"},       {0.99, "00:00"},
      {60, "01:00"}, {359999, "99:59:59"}, {360000, "100:00:00"}, {nullptr, "--:--"},
      {-1, "--:--"}, {"12", "--:--"},      {1e300, "--:--"},
  };
  for (const auto& c : cases) {
    // The constructor takes a reply with no id, which from_json would refuse.
    Screencast screencast(json{{"duration", c.duration}});
    EXPECT_EQ(screencast.pretty_duration(), c.text) << c.duration.dump();
  }
}

struct DateCase {
  const char* text;
  bool parses;
};

TEST(Screencast, CreatedAtStrictUtcParse) {
  // Only the exact form YYYY-MM-DDTHH:MM:SSZ parses. Fractions, offsets, lower-case letters,
  // blanks, short fields and out-of-range fields are refused, and 29 February parses only in a
  // leap year.
  const std::vector<DateCase> cases = {
      {"2021-03-04T05:06:07Z", true},      {"1999-12-31T23:59:59Z", true},
      {"2024-02-29T00:00:00Z", true},      {"2023-02-29T00:00:00Z", false},
      {"2021-03-04T05:06:07.123Z", false}, {"2021-03-04T05:06:07+00:00", false},
      {"2021-03-04T05:06:07", false},      {"2021-03-04", false},
      {"2021-13-04T05:06:07Z", false},     {"2021-03-32T05:06:07Z", false},
      {"2021-03-04T24:00:00Z", false},     {"2021-03-04T05:60:07Z", false},
      {"2021-03-04T05:06:60Z", false},     {"2021-03-04t05:06:07z", false},
      {"2021-3-04T05:06:07Z ", false},     {"+021-03-04T05:06:07Z", false},
      {" 2021-03-04T05:06:07Z", false},    {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Screencast::parse_created_at(c.text).has_value(), c.parses) << c.text;
  }
  EXPECT_EQ(Screencast::parse_created_at(json()), std::nullopt);
  // A number is not read as epoch seconds; only text is parsed.
  EXPECT_EQ(Screencast::parse_created_at(1614834367), std::nullopt);
  // One second past the epoch gives exactly one second, so the parse is UTC with no local offset.
  EXPECT_EQ(Screencast::parse_created_at("1970-01-01T00:00:01Z")->time_since_epoch(), seconds(1));
}

TEST(Screencast, StateTestsAndOperations) {
  Screencast screencast;
  // A default-built screencast has no upload state, so all three tests are false and the first
  // notice has no old value.
  EXPECT_FALSE(screencast.is_uploaded());
  EXPECT_FALSE(screencast.is_uploading());
  EXPECT_FALSE(screencast.is_crashed());
  std::vector<std::pair<std::optional<UploadingState>, std::optional<UploadingState>>> seen;
  auto observation =
      screencast.observe_uploading_state([&](const auto& old_value, const auto& new_value) {
        seen.emplace_back(old_value, new_value);
      });
  screencast.mark_uploading();
  EXPECT_TRUE(screencast.is_uploading());
  screencast.mark_crashed();
  EXPECT_TRUE(screencast.is_crashed());
  screencast.mark_uploading();  // no guard: any state may follow any other
  screencast.mark_uploaded();
  EXPECT_TRUE(screencast.is_uploaded());
  using S = UploadingState;
  std::vector<std::pair<std::optional<S>, std::optional<S>>> expected = {
      {std::nullopt, S::uploading},
      {S::uploading, S::crashed},
      {S::crashed, S::uploading},
      {S::uploading, S::uploaded}};
  EXPECT_EQ(seen, expected);
}

TEST(Screencast, ObserversSeeOldAndNewValuesAndStopWithTheirObservation) {
  Screencast screencast;
  std::vector<std::string> seen;
  auto observation = screencast.observe_big_thumbnail_image_url(
      [&](const std::string& old_value, const std::string& new_value) {
        seen.push_back(old_value + "->" + new_value);
      });
  screencast.set_big_thumbnail_image_url("a");
  screencast.set_big_thumbnail_image_url("b");
  // Resetting the observation unregisters the observer, so the change to c is never seen.
  observation.reset();
  screencast.set_big_thumbnail_image_url("c");
  EXPECT_EQ(seen, (std::vector<std::string>{"->a", "a->b"}));
}

TEST(Screencast, CountersLoseNoUpdateFromManyThreads) {
  Screencast screencast;
  // Starts from zero; the notice count below checks that each uploaded_bytes change reaches the
  // observer exactly once.
  screencast.set_bytes_to_upload(0);
  std::atomic<int> notices{0};
  auto observation = screencast.observe_uploaded_bytes(
      [&](const auto&, const auto&) { notices.fetch_add(1, std::memory_order_relaxed); });
  constexpr int kThreads = 4;
  constexpr int kAdds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kAdds; ++i) {
        // Each change runs its callback on the current value, so the read and the write of an
        // addition happen as one step and no thread overwrites another's result.
        screencast.change_uploaded_bytes(
            [](std::optional<std::int64_t>& bytes) { bytes = bytes.value_or(0) + 3; });
        screencast.change_bytes_to_upload(
            [](std::optional<std::int64_t>& bytes) { bytes = bytes.value_or(0) + 5; });
        screencast.mark_uploading();
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Four threads times 2000 additions of 3 give 24000, and additions of 5 give 40000.
  EXPECT_EQ(screencast.uploaded_bytes(), std::int64_t{3} * kThreads * kAdds);
  EXPECT_EQ(screencast.bytes_to_upload(), std::int64_t{5} * kThreads * kAdds);
  // 8000 notices: one for each uploaded_bytes change, none merged or dropped, even with
  // mark_uploading calls in between.
  EXPECT_EQ(notices.load(), kThreads * kAdds);
}

}  // namespace
}  // namespace quorbly
