// Replacing a file that another process reads: the bytes go to a temporary file in the same
// folder, are synced, and then take the target's name in one rename, so a reader sees either the
// old complete file or the new one. Safe from any thread for distinct targets.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace orlume {

// Writes `bytes` to `target` with exactly the permission bits `mode`. Throws
// std::filesystem::filesystem_error on any failure, leaving an earlier file at `target` as it was
// and no temporary file behind. The folder must exist.
void replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           mode_t mode = 0644);

}  // namespace orlume
