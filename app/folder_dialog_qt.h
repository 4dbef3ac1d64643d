#pragma once
// The platform's folder dialog on Qt: the installed window asks with it for
// the release folder before it starts.
#include <optional>
#include <string>

namespace quimbar {

// Modal, captioned kChooseFolderCaption (window_start.h), opening at
// `startFolder`; the chosen folder, or nullopt when the user chose none.
// Paths are this system's bytes.
std::optional<std::string> ChooseFolderDialog(const std::string& startFolder);

}  // namespace quimbar
