#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::core {

// Folders and files that hold what a user recorded: readable by that user alone, whatever the
// process's umask lets others see.

// Makes `folder` and every missing folder above it with mode 0700, and gives `folder` itself
// mode 0700 when it was there already. An empty text on success, else what went wrong.
std::string make_private_folder(const std::filesystem::path& folder);

// Creates `file` with mode 0600 (or gives an existing plain file that mode) without changing its
// content, so that a writer that opens it afterwards (FFmpeg's, which creates files with 0666
// less the umask) writes into a private file. An empty text on success, else what went wrong.
std::string create_private_file(const std::filesystem::path& file);

// Replaces `file` with `content` in one step, as a file of mode 0600: a temporary file beside it
// is written, flushed to disk and renamed over it, and the folder is synced. A crash at any
// moment leaves the earlier content or the new one, never a part. An empty text on success, else
// what went wrong (the earlier content is then kept).
std::string replace_private_file(const std::filesystem::path& file, std::string_view content);

}  // namespace platform::core
