#pragma once

#include <filesystem>
#include <string_view>

// $XDG_DATA_HOME/zelbrin-reference-service, else ~/.local/share/zelbrin-reference-service.
// Throws std::runtime_error when neither variable gives an absolute folder.
std::filesystem::path defaultDataFolder();

// Creates the folder (and missing parents) when absent, the folder itself readable by its owner
// only (0700). An existing folder keeps its mode; a warning goes to standard error when others
// may enter it. Throws std::runtime_error when it cannot be made or is not a folder.
void prepareDataFolder(const std::filesystem::path& folder);

// Replaces the file's content as one step: a sibling temporary file (mode 0600) is written,
// flushed to disk and renamed over the file, and the folder entry is flushed. Readers see the
// old content or the new one, never a mix; a crash leaves the old file in place.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content);
