// Folders and paths: the stand-ins for the Windows shell folders.
#pragma once

#include <string>

namespace paths {

// The per-user local application-data folder ($XDG_DATA_HOME, else
// ~/.local/share); empty when it cannot be determined.
std::string local_app_data();

// Create a directory and every missing parent; true when it exists after.
bool make_dirs(const std::string& path);

// Full path of the running program ("" when unknown) and its folder.
std::string program_path();
std::string program_dir();

}  // namespace paths
