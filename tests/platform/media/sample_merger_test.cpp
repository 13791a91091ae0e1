/*
 * Checks the merger that puts pictures, sound blocks and commands from separate sources into one
 * stream ordered by start time. Each test opens the sources to be waited on, pushes events with a
 * start and an end, and drains at a chosen now. An event leaves once every open source is known
 * past it, its source is closed, or it has waited the lag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/media/sample_merger.h"

using namespace platform::media;

namespace {

// These events are default-constructed: only which alternative of CaptureEvent they hold matters
// here.
CaptureEvent picture() {
  return VideoFrame{};
}
CaptureEvent sound() {
  return AudioBuffer{};
}
CaptureEvent command() {
  return OutputCommand{};
}

// Pops what can go at `now`, naming each event by its kind.
std::vector<char> drain(SampleMerger& merger, std::int64_t now) {
  std::vector<char> kinds;
  while (auto event = merger.pop(now)) {
    // Anything neither a picture nor a sound counts as a command.
    kinds.push_back(std::holds_alternative<VideoFrame>(*event)    ? 'v'
                    : std::holds_alternative<AudioBuffer>(*event) ? 'a'
                                                                  : 'c');
  }
  return kinds;
}

// How long an event waits for a source that sends nothing: at its start plus 300000 it leaves
// anyway.
constexpr std::int64_t kLag = 300000;

}  // namespace

TEST(SampleMergerTest, PicturesWaitForLateSoundAndLeaveInTimeOrder) {
  SampleMerger merger(kLag);
  merger.open_source(SampleMerger::video);
  merger.open_source(SampleMerger::audio);
  merger.push(SampleMerger::video, 1000, 34333, picture());
  merger.push(SampleMerger::video, 34333, 67666, picture());
  // Nothing is known of the sound yet: the pictures wait.
  EXPECT_TRUE(drain(merger, 40000).empty());
  EXPECT_EQ(merger.pictures_held(), 2u);
  // Sound up to 21000 lets the first picture and that block go; the second picture waits on.
  merger.push(SampleMerger::audio, 1000, 21000, sound());
  // The picture at 1000 was pushed before the sound block that also starts at 1000, so at equal
  // starts the picture leaves first.
  EXPECT_EQ(drain(merger, 40000), (std::vector<char>{'v', 'a'}));
  merger.push(SampleMerger::audio, 21000, 41000, sound());
  EXPECT_EQ(drain(merger, 45000), (std::vector<char>{'a', 'v'}));
  EXPECT_EQ(merger.pictures_held(), 0u);
}

TEST(SampleMergerTest, AStalledSourceHoldsNothingLongerThanTheLag) {
  SampleMerger merger(kLag);
  merger.open_source(SampleMerger::video);
  merger.open_source(SampleMerger::audio);
  merger.push(SampleMerger::video, 1000, 34333, picture());
  // One short of the lag the picture still waits; at exactly 1000 plus the lag it leaves.
  EXPECT_TRUE(drain(merger, 1000 + kLag - 1).empty());
  EXPECT_EQ(drain(merger, 1000 + kLag), (std::vector<char>{'v'}));
}

TEST(SampleMergerTest, ClosedSourcesAreNotWaitedFor) {
  SampleMerger merger(kLag);
  merger.open_source(SampleMerger::video);
  merger.open_source(SampleMerger::audio);
  merger.push(SampleMerger::video, 1000, 34333, picture());
  merger.close_source(SampleMerger::audio);
  EXPECT_EQ(drain(merger, 2000), (std::vector<char>{'v'}));
}

TEST(SampleMergerTest, CommandsTakeEffectAfterTheSamplesBeforeThem) {
  SampleMerger merger(kLag);
  merger.open_source(SampleMerger::video);
  merger.open_source(SampleMerger::audio);
  merger.push(SampleMerger::audio, 0, 20000, sound());
  merger.push(SampleMerger::commands, 30000, 30000, command());
  merger.push(SampleMerger::video, 25000, 58333, picture());
  // The command waits until the sound is known past its time.
  EXPECT_EQ(drain(merger, 31000), (std::vector<char>{'a'}));
  merger.push(SampleMerger::audio, 20000, 40000, sound());
  // Sound now known to 40000 passes both the picture at 25000 and the command at 30000, which
  // leave in start order.
  EXPECT_EQ(drain(merger, 41000), (std::vector<char>{'a', 'v', 'c'}));
}

TEST(SampleMergerTest, EqualTimesKeepTheirArrivalOrder) {
  SampleMerger merger(kLag);
  // No source is opened, so nothing is waited for; the second event goes in as a command yet is
  // named by its own kind, 'a'.
  merger.push(SampleMerger::commands, 5000, 5000, command());
  merger.push(SampleMerger::commands, 5000, 5000, sound());
  EXPECT_EQ(drain(merger, 5000), (std::vector<char>{'c', 'a'}));
}

TEST(SampleMergerTest, PicturesAndCommandsComeAfterTheSoundOfTheLeadPastThem) {
  SampleMerger merger(kLag);
  merger.set_sound_lead(10000);
  merger.open_source(SampleMerger::video);
  merger.open_source(SampleMerger::audio);
  merger.push(SampleMerger::video, 1000, 34333, picture());
  merger.push(SampleMerger::commands, 2000, 2000, command());
  merger.push(SampleMerger::audio, 0, 10000, sound());
  // The sound is known up to 10000: past the picture, but not by the lead.
  EXPECT_EQ(drain(merger, 12000), (std::vector<char>{'a'}));
  merger.push(SampleMerger::audio, 10000, 11000, sound());
  // Sound known to 11000 reaches the picture's 1000 plus the lead; the sound block from 10000
  // still leaves ahead of the picture, which with the lead counts as at 11000.
  EXPECT_EQ(drain(merger, 12000), (std::vector<char>{'a', 'v'}));
  merger.push(SampleMerger::audio, 11000, 12000, sound());
  // The command at 2000 needs sound known to 12000, and comes after the block from 11000.
  EXPECT_EQ(drain(merger, 13000), (std::vector<char>{'a', 'c'}));
}
