#pragma once

#include <filesystem>
#include <string>

namespace quorbly::test_support {

// What the test back-end is told to do, read from "<state dir>/script" (lines of key=value) each
// time it needs to know, so that a test can change it between recordings:
//   answer=grant|cancel     what the user does in the dialog
//   restore=accept|refuse   whether an earlier grant is restored without asking
//   still=1                 send a picture only when asked (a still screen sends one at start)
//   bursts=1                send pictures in pairs a sixtieth of a second apart, ten pairs a
//                           second, as a compositor may
//   end_after_ms=N          the stream ends N ms after it started streaming
//   resize_after_ms=N       the picture doubles its size N ms after streaming started
//   missing_node=1          the portal is told a node id PipeWire does not have
//   dma_buf=1               the pictures go only in linear DMA-BUFs (memfds standing in for
//                           graphics memory, which a test machine may not have)
//   unreadable_after_ms=N   N ms after streaming started, every picture sent claims more bytes
//                           than its buffer holds
// What it did goes to "<state dir>/log", a line each: "dialog", "restored", "streaming",
// "resized", "ended", "closed".
struct BackendScript {
  std::string answer = "grant";
  std::string restore = "accept";
  bool still = false;
  bool bursts = false;
  int end_after_ms = -1;
  int resize_after_ms = -1;
  bool missing_node = false;
  bool dma_buf = false;
  int unreadable_after_ms = -1;

  static BackendScript read(const std::filesystem::path& state_dir);
  static void log(const std::filesystem::path& state_dir, const std::string& line);
};

}  // namespace quorbly::test_support
