/*
 * Forwards each mail operation to the MailModule inside the library that core::LoadableModule
 * loads on demand. When that module cannot be had, the operation returns a failed BuiltMessage or
 * SmtpResult that carries LoadableModule's reason text instead.
 */
#include "platform/mail/mail_module_loader.h"

namespace platform::mail {

MailModuleLoader::MailModuleLoader(std::vector<std::filesystem::path> candidates)
    : module_("The mail library", kFileName, std::move(candidates), kEntryName) {}

std::vector<std::filesystem::path> MailModuleLoader::places_for(
    const std::filesystem::path& executable) {
  // Uses LoadableModule's search rule with this module's file name, so the loader and the build
  // agree on where the library lies.
  return core::LoadableModule::places_for(executable, kFileName);
}

BuiltMessage MailModuleLoader::build_message(const OutgoingMessage& message) {
  std::string error;
  // get returns null and fills error when the library or its entry cannot be used; that text
  // becomes the failed result.
  if (MailModule* module = module_.get<MailModule>(error)) return module->build_message(message);
  BuiltMessage failed;
  failed.error = error;
  return failed;
}

SmtpResult MailModuleLoader::send(const SmtpSettings& settings, const ConnectionLogger& logger,
                                  const SmtpEnvelope& envelope, std::string_view message) {
  std::string error;
  if (MailModule* module = module_.get<MailModule>(error)) {
    return module->send(settings, logger, envelope, message);
  }
  return {false, error};
}

}  // namespace platform::mail
