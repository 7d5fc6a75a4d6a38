#include "orlume/AppCore/DecryptedCopies.hpp"

#include "OrlumeCore/Crypto/MediaVault.hpp"

namespace orlume::app::DecryptedCopies {

std::filesystem::path folder(const XdgDirectories& directories) {
  return MediaVault::appTemporaryDirectoryFor(directories);
}

size_t sweepLeftovers(const XdgDirectories& directories, std::chrono::system_clock::time_point processStart) noexcept {
  size_t removed = 0;
  try {
    removed += MediaVault::sweepTemporaryFiles(folder(directories), processStart);
  } catch (...) {
    // No private folder can be made: no copy of ours can be in it either.
  }
  try {
    // Copies went here before they moved to the temporary folder; only the older ones, since
    // a daemon of that time may still be running.
    removed += MediaVault::sweepTemporaryFiles(MediaVault::formerTemporaryDirectoryFor(directories), processStart);
  } catch (...) {
  }
  return removed;
}

}  // namespace orlume::app::DecryptedCopies
