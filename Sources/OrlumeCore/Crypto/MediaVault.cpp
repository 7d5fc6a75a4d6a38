#include "OrlumeCore/Crypto/MediaVault.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <string>

#include "OrlumeCore/Storage/AtomicFile.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductFolder = "cc.zunt.orlume";
constexpr const char* kRuntimeFolder = "orlume";
constexpr const char* kFallbackFolder = "tmp";
constexpr const char* kAppFolder = "app";

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A random (version 4) UUID in its upper-case text form.
std::string randomUuid() {
  std::array<uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw MediaCryptoError::cipherFailure("drawing a random name");
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0f]);
  }
  return text;
}

// Makes `folder` a 0700 folder of this user's own, refusing anything another user could have
// put in its place.
void ensurePrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  if (errno != EEXIST) fail("cannot create the temporary folder", folder, errno);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) fail("cannot inspect the temporary folder", folder, errno);
  if (!S_ISDIR(info.st_mode)) fail("the temporary folder's place is taken by something else", folder, ENOTDIR);
  if (info.st_uid != ::geteuid()) fail("the temporary folder belongs to another user", folder, EACCES);
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    fail("cannot make the temporary folder private", folder, errno);
  }
}

}  // namespace

MediaVault::MediaVault(const SymmetricKey& masterKey, fs::path temporaryDirectory)
    : key_(MediaCrypto::mediaKey(masterKey)), temporaryDirectory_(std::move(temporaryDirectory)) {}

fs::path MediaVault::temporaryDirectoryFor(const XdgDirectories& directories) {
  fs::path folder;
  if (const auto runtime = directories.runtimeDir()) {
    folder = *runtime / kRuntimeFolder;
  } else {
    // Named per user: the system's temporary folder is shared, and ensurePrivateFolder refuses
    // a folder another user made under this name.
    folder = directories.temporaryDir() / (std::string(kRuntimeFolder) + "-" + std::to_string(::geteuid()));
  }
  ensurePrivateFolder(folder);
  return folder;
}

fs::path MediaVault::appTemporaryDirectoryFor(const XdgDirectories& directories) {
  const fs::path folder = temporaryDirectoryFor(directories) / kAppFolder;
  ensurePrivateFolder(folder);
  return folder;
}

fs::path MediaVault::formerTemporaryDirectoryFor(const XdgDirectories& directories) {
  return directories.dataHome() / kProductFolder / kFallbackFolder;
}

namespace {

// Calls `remove` for every "orlume-dec-…" entry of `directory` that is not a folder, with its
// own (not its target's) status; the number of entries removed.
template <typename ShouldRemove>
size_t sweepCopies(const fs::path& directory, ShouldRemove shouldRemove) noexcept {
  size_t removed = 0;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return 0;
  const std::string prefix = MediaVault::temporaryPrefix;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat info {};
    // lstat: a link named like a copy goes, its target stays.
    if (::lstat(entry.path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (!shouldRemove(info)) continue;
    std::error_code ignored;
    if (fs::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace

size_t MediaVault::sweepTemporaryFiles(const fs::path& directory) noexcept {
  return sweepCopies(directory, [](const struct stat&) { return true; });
}

size_t MediaVault::sweepTemporaryFiles(const fs::path& directory,
                                       std::chrono::system_clock::time_point olderThan) noexcept {
  return sweepCopies(directory, [olderThan](const struct stat& info) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return modified < olderThan;
  });
}

MediaVault::Location MediaVault::resolve(const fs::path& location) {
  const std::string text = location.string();
  const std::string suffix = encryptedSuffix;
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return {location, fs::path(text.substr(0, text.size() - suffix.size()))};
  }
  return {fs::path(text + suffix), location};
}

bool MediaVault::exists(const fs::path& path) noexcept {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void MediaVault::removeQuietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove(path, ignored);
}

fs::path MediaVault::encrypt(const fs::path& file) const {
  const fs::path sealed(file.string() + encryptedSuffix);
  MediaCrypto::encryptFile(file, sealed, key_);
  // A plaintext left behind beside its sealed twin is removed by the boot reconcilers.
  removeQuietly(file);
  return sealed;
}

void MediaVault::sealAs(const fs::path& file, const fs::path& sealedDestination) const {
  MediaCrypto::encryptFile(file, sealedDestination, key_);
}

fs::path MediaVault::decryptToTemporary(const Location& location) const {
  const fs::path copy = temporaryDirectory_ / (temporaryPrefix + randomUuid() +
                                               location.plaintext.extension().string());
  // A new name, created exclusively and never through a link; the path is handed out only once
  // the copy is complete and authenticated, so no reader ever sees it partial. The file is
  // opened a slice at a time (a recording of minutes is tens of MB), and a copy that fails to
  // open or to be written is removed, so a bad file leaves nothing behind.
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create a decrypted copy", copy, errno);
  try {
    MediaCrypto::openFile(location.sealed, [&](std::span<const uint8_t> piece) {
      if (!AtomicFile::writeAll(fd, piece)) fail("cannot write a decrypted copy", copy, errno);
    }, key_);
  } catch (...) {
    ::close(fd);
    removeQuietly(copy);
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    removeQuietly(copy);
    fail("cannot write a decrypted copy", copy, error);
  }
  return copy;
}

fs::path MediaVault::createTemporaryFile(const std::string& extension) const {
  const fs::path file = temporaryDirectory_ / (temporaryPrefix + randomUuid() + extension);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create a temporary file", file, errno);
  if (::close(fd) != 0) {
    const int error = errno;
    removeQuietly(file);
    fail("cannot create a temporary file", file, error);
  }
  return file;
}

MediaVault::Readable MediaVault::openReadable(const fs::path& location) const {
  const Location resolved = resolve(location);
  if (!exists(resolved.sealed)) return {resolved.plaintext, [] {}};
  fs::path copy = decryptToTemporary(resolved);
  return {copy, [copy] { removeQuietly(copy); }};
}

}  // namespace orlume
