#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

namespace platform::ui {

// One running copy per desktop session. The first launch owns a well-known name on the session
// bus and answers org.freedesktop.Application's Activate on it; a later launch finds the name
// taken, asks its owner to show itself, and should then end. Main thread only.
class SingleInstance final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  enum class Role {
    first,        // this copy owns the name and hears later launches through `on_activate`
    handed_over,  // another copy owns it and has been asked to show itself
    unguarded,    // no session bus answered: this copy runs without the guard
  };

  // `bus_name` is a reverse-DNS name such as "com.example.App"; the object lives at its path
  // form ("/com/example/App").
  SingleInstance(const std::string& bus_name, std::function<void()> on_activate);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role claim();

 public slots:
  // Another launch asks this copy to show itself.
  void Activate(const QVariantMap& platform_data);

 private:
  bool hand_over();

  QString bus_name_;
  QString object_path_;
  std::function<void()> on_activate_;
  bool registered_ = false;
};

}  // namespace platform::ui
