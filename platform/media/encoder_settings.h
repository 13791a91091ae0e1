#pragma once

#include <cstdint>

namespace platform::media::encoder_settings {

// How Quorbly encodes, in one place: the recorded chunk files, the export made while a chunk is
// recorded and the export of a finished chunk all take their settings from here.

// Pictures captured a second.
inline constexpr int kFrameRate = 30;

// Recorded chunk files (.mov): an intermediate that only the export reads, kept safe by its
// fragments (which need no key frame: a file cut short reads from its start). Encoding them is
// most of what a recording costs, so they take the quickest preset at a constant quality, under a
// ceiling that follows the picture's size. On a scrolling terminal beside a playing video this
// costs a third of what the average bit rate with a key frame every 2 pictures did (that spent
// most bits on key frames: SSIM 0.966 against the screen, now 0.999), and the 720p export made
// from it is as good as one made from the screen itself.
inline constexpr double kRecordingBitsPerPixel = 11.1;  // ceiling, bits per second per pixel
inline constexpr int kRecordingCrf = 18;
// As often as the export's: a key frame costs as much as many other pictures.
inline constexpr int kRecordingMaxKeyFrameIntervalFrames = 2 * kFrameRate;
inline constexpr const char* kRecordingPreset = "ultrafast";

// Exports for upload (.mp4): H.264 fitted into 720p, at a quality capped by a bit rate so that a
// chunk stays quick to upload.
inline constexpr int kExportMaxWidth = 1280;
inline constexpr int kExportMaxHeight = 720;
inline constexpr const char* kExportPreset = "veryfast";
// An export made while recording that falls behind goes on with this one until it has caught up:
// much quicker, and with the same parameter sets, so that one file can hold both.
inline constexpr const char* kExportCatchUpPreset = "superfast";
inline constexpr int kExportCrf = 23;
inline constexpr std::int64_t kExportMaxBitsPerSecond = 5'000'000;
inline constexpr int kExportKeyFrameIntervalSeconds = 2;
// Pictures the export's rate control looks ahead. Each costs some 3 MB at 720p while a chunk is
// recorded; a screencast's mostly still pictures gain little from more (with 10, as veryfast has
// it, a still screen with a moving patch came out 13 % larger at an SSIM 0.001 higher).
inline constexpr int kExportLookAheadPictures = 3;
// Threads of the export made while recording. Each of x264's frame threads holds its own pictures
// (some 9 MB at 720p): left to choose, it takes one and a half per processor, hundreds of MB on a
// large machine for an export that only has to keep pace with the capture. One thread encodes
// 720p at four times the frame rate, so it keeps pace on half a core and catches up quickly.
inline constexpr int kLiveExportThreads = 1;

// Sound, in the chunk files, the exports and the joined movie alike: AAC.
inline constexpr std::int64_t kSoundBitsPerSecond = 128'000;

}  // namespace platform::media::encoder_settings
