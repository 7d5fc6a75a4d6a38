// Where the app puts decrypted copies of sealed media (for playback and frames), and the
// clean-up of copies an earlier app left behind when it ended without its own clean-up (a
// crash, a kill it could not handle). Stateless; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app::DecryptedCopies {

// The app's own private folder (MediaVault::appTemporaryDirectoryFor). Throws as that does.
std::filesystem::path folder(const XdgDirectories& directories);

// Removes the "orlume-dec-…" files last modified before `processStart` from the app's folder
// and from the data folder's former "tmp" folder; nothing else (the daemon's copies sit in the
// folder above the app's and are never touched). Never throws; the number removed.
size_t sweepLeftovers(const XdgDirectories& directories, std::chrono::system_clock::time_point processStart) noexcept;

}  // namespace orlume::app::DecryptedCopies
