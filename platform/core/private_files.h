#pragma once

#include <filesystem>
#include <string>

namespace platform::core {

// Folders and files that hold what a user recorded: readable by that user alone, whatever the
// process's umask lets others see.

// Makes `folder` and every missing folder above it with mode 0700, and gives `folder` itself
// mode 0700 when it was there already. An empty text on success, else what went wrong.
std::string make_private_folder(const std::filesystem::path& folder);

// Creates `file` with mode 0600 (or gives an existing one that mode) without changing its
// content, so that a writer that opens it afterwards (FFmpeg's, which creates files with 0666
// less the umask) writes into a private file. An empty text on success, else what went wrong.
std::string create_private_file(const std::filesystem::path& file);

}  // namespace platform::core
