#pragma once

#include <QImage>
#include <QJsonObject>
#include <QPoint>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A StatusNotifierItem host on a session bus, as the test sees it: the test host program
// (a watcher with a panel that reads its items' properties and activates them) started on
// `bus_address` and stopped by its pid. Its reports are read from files, so the test's own loop
// is never blocked by it.
class StatusNotifierTestHost {
 public:
  // `with_host`: false for a watcher whose panel is not running (no host registered).
  StatusNotifierTestHost(std::string bus_address, std::filesystem::path folder,
                         bool with_host = true);
  StatusNotifierTestHost(const StatusNotifierTestHost&) = delete;
  StatusNotifierTestHost& operator=(const StatusNotifierTestHost&) = delete;

  // Whether it holds the watcher's name; why not otherwise.
  bool is_ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // What the host last read of its item: Category, Id, Title, Status, IconName, ItemIsMenu,
  // Menu, ToolTipTitle, IconPixmapCount, IconWidth, IconHeight, and "reads" (how many times it
  // read them); nothing while no item is registered.
  std::optional<QJsonObject> item() const;
  // The item's first picture as the host decoded it.
  QImage icon() const;
  // The host activates its item as a click at (x, y) in the screen's pixels would.
  void activate(QPoint point);
  // The watcher and its host go away, as when the panel quits.
  void stop() { process_.stop(); }

 private:
  std::string bus_address_;
  std::filesystem::path folder_;
  ChildProcess process_;
  std::string error_;
};

}  // namespace quorbly::test_support
