#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/loadable_module.h"
#include "platform/mail/mail_module.h"

namespace platform::mail {

// The mail layer in its own module, loaded with dlopen on the first call that needs it and kept
// loaded for the rest of the run. Until then the application holds none of libetpan, OpenSSL or
// libxml2. A module that cannot be loaded makes every operation fail with the reason.
//
// The program that loads the module exports the platform core to it (`quorbly_loads_module` in
// CMake): the module uses the program's copy.
class MailModuleLoader final : public MailModule {
 public:
  // The module's file name, and the name of its entry function.
  static constexpr const char* kFileName = "libquorbly_mail.so";
  static constexpr const char* kEntryName = "quorbly_mail_module";

  // The places tried in turn: the first file that exists is loaded.
  explicit MailModuleLoader(std::vector<std::filesystem::path> candidates);
  // Where the module of the program at `executable` is (LoadableModule::places_for).
  static std::vector<std::filesystem::path> places_for(const std::filesystem::path& executable);

  BuiltMessage build_message(const OutgoingMessage& message) override;
  SmtpResult send(const SmtpSettings& settings, const ConnectionLogger& logger,
                  const SmtpEnvelope& envelope, std::string_view message) override;

 private:
  core::LoadableModule module_;
};

}  // namespace platform::mail
