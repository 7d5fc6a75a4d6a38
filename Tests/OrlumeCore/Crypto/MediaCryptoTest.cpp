#include "OrlumeCore/Crypto/MediaCrypto.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>

#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

std::vector<uint8_t> fromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

SymmetricKey countingKey(uint8_t start) {
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return SymmetricKey(bytes);
}

// Master key 00 01 .. 1f: HKDF-SHA256 (RFC 5869) with no salt and the media info, computed
// independently of this code base.
const SymmetricKey kMediaKeyOfCountingMaster =
    SymmetricKey(fromHex("5d1a834a2ae06150136cb9a7af426116437f3df4b4917e32087c864c9976f2b6"));

TEST(MediaCrypto, MediaKeyIsHkdfSha256OfTheMasterKeyWithTheMediaInfo) {
  EXPECT_EQ(MediaCrypto::mediaKey(countingKey(0)), kMediaKeyOfCountingMaster);
  EXPECT_EQ(MediaCrypto::mediaKey(countingKey(0)), MediaCrypto::mediaKey(countingKey(0)));
  EXPECT_FALSE(MediaCrypto::mediaKey(countingKey(1)) == kMediaKeyOfCountingMaster);
}

// nonce 64..6f ‖ ciphertext ‖ tag, sealed by another AES-GCM implementation: the file layout
// that every reader of stored media depends on.
TEST(MediaCrypto, OpensTheSealedLayoutOfAnotherImplementation) {
  const auto sealed = fromHex(
      "6465666768696a6b6c6d6e6f294b9d54f6eda36d8ac6e569860c8937d19922386219eaff552f528d4f6521b258eaae");
  EXPECT_EQ(MediaCrypto::open(sealed, kMediaKeyOfCountingMaster), bytesOf("orlume sealed media"));
}

TEST(MediaCrypto, SealOpensToThePlaintextWithAFreshNonceEachTime) {
  const SymmetricKey key = countingKey(7);
  std::vector<uint8_t> large(1 << 20);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 31 + 7);
  for (const auto& plaintext : {std::vector<uint8_t>{}, bytesOf("x"), bytesOf("a short line of speech"), large}) {
    SCOPED_TRACE(plaintext.size());
    const auto first = MediaCrypto::seal(plaintext, key);
    const auto second = MediaCrypto::seal(plaintext, key);
    EXPECT_EQ(first.size(), plaintext.size() + 28);
    EXPECT_NE(first, second);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 12),
              std::vector<uint8_t>(second.begin(), second.begin() + 12));
    EXPECT_EQ(MediaCrypto::open(first, key), plaintext);
    EXPECT_EQ(MediaCrypto::open(second, key), plaintext);
  }
}

TEST(MediaCrypto, OpenRejectsShortAlteredTruncatedAndForeignData) {
  const SymmetricKey key = countingKey(3);
  const auto sealed = MediaCrypto::seal(bytesOf("meeting audio"), key);
  auto flipped = [&](size_t at) {
    auto copy = sealed;
    copy[at] ^= 0x01;
    return copy;
  };
  using Code = MediaCryptoError::Code;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    SymmetricKey key;
    Code expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, key, Code::incorrectParameterSize},
      {"27 bytes", std::vector<uint8_t>(27, 0), key, Code::incorrectParameterSize},
      {"nonce byte changed", flipped(0), key, Code::authenticationFailure},
      {"ciphertext byte changed", flipped(12), key, Code::authenticationFailure},
      {"tag byte changed", flipped(sealed.size() - 1), key, Code::authenticationFailure},
      {"last byte cut off", std::vector<uint8_t>(sealed.begin(), sealed.end() - 1), key, Code::authenticationFailure},
      {"wrong key", sealed, countingKey(4), Code::authenticationFailure},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      MediaCrypto::open(testCase.data, testCase.key);
      FAIL() << "opened";
    } catch (const MediaCryptoError& error) {
      EXPECT_EQ(error.code(), testCase.expected) << error.what();
    }
  }
}

TEST(MediaCrypto, FileOperationsRoundTripAndWriteNothingOnFailure) {
  TemporaryDirectory dir;
  const SymmetricKey key = countingKey(9);
  const fs::path source = dir / "segment.caf";
  std::ofstream(source, std::ios::binary) << "pcm samples";

  MediaCrypto::encryptFile(source, dir / "segment.caf.enc", key);
  EXPECT_EQ(AtomicFile::read(source), bytesOf("pcm samples"));  // the source is left alone
  EXPECT_EQ(fs::file_size(dir / "segment.caf.enc"), 11u + 28u);
  EXPECT_EQ(MediaCrypto::decryptToData(dir / "segment.caf.enc", key), bytesOf("pcm samples"));
  MediaCrypto::decryptFile(dir / "segment.caf.enc", dir / "copy.caf", key);
  EXPECT_EQ(AtomicFile::read(dir / "copy.caf"), bytesOf("pcm samples"));

  EXPECT_THROW(MediaCrypto::decryptFile(dir / "segment.caf.enc", dir / "wrong.caf", countingKey(10)),
               MediaCryptoError);
  EXPECT_THROW(MediaCrypto::encryptFile(dir / "missing.caf", dir / "missing.caf.enc", key),
               fs::filesystem_error);

  // A recording that holds nothing is sealed to its nonce and tag alone and opens to nothing;
  // its tag still guards it.
  AtomicFile::write(dir / "silent.caf", std::vector<uint8_t>{});
  MediaCrypto::encryptFile(dir / "silent.caf", dir / "silent.caf.enc", key);
  EXPECT_EQ(fs::file_size(dir / "silent.caf.enc"), MediaCrypto::overheadBytes);
  MediaCrypto::decryptFile(dir / "silent.caf.enc", dir / "silent-copy.caf", key);
  EXPECT_EQ(fs::file_size(dir / "silent-copy.caf"), 0u);
  EXPECT_TRUE(MediaCrypto::decryptToData(dir / "silent.caf.enc", key).empty());
  EXPECT_THROW(MediaCrypto::decryptFile(dir / "silent.caf.enc", dir / "silent-wrong.caf", countingKey(10)),
               MediaCryptoError);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy.caf", "segment.caf", "segment.caf.enc", "silent-copy.caf",
                                             "silent.caf", "silent.caf.enc"}));
}

// Minutes of recorded sound are tens of MB: sealing and opening a file read it a slice at a time,
// give the same bytes as the in-memory forms, and hold about a slice, not copies of the file.
TEST(MediaCrypto, FilesAreSealedAndOpenedASliceAtATime) {
  TemporaryDirectory dir;
  const SymmetricKey key = countingKey(11);
  std::vector<uint8_t> plaintext(24 * 1024 * 1024 + 12345);
  for (size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  AtomicFile::write(dir / "long.caf", plaintext);

  const auto inUse = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  };
  std::vector<uint8_t> sealed;
  sealed.reserve(plaintext.size() + MediaCrypto::overheadBytes);
  const int64_t before = inUse();
  int64_t most = before;
  MediaCrypto::sealFile(dir / "long.caf", [&](std::span<const uint8_t> piece) {
    most = std::max(most, inUse());
    sealed.insert(sealed.end(), piece.begin(), piece.end());
  }, key);
  EXPECT_LT(most - before, int64_t{8} << 20);
  EXPECT_EQ(MediaCrypto::open(sealed, key), plaintext);

  AtomicFile::write(dir / "long.caf.enc", MediaCrypto::seal(plaintext, key));
  std::vector<uint8_t> opened;
  opened.reserve(plaintext.size());
  const int64_t start = inUse();
  most = start;
  MediaCrypto::openFile(dir / "long.caf.enc", [&](std::span<const uint8_t> piece) {
    most = std::max(most, inUse());
    opened.insert(opened.end(), piece.begin(), piece.end());
  }, key);
  EXPECT_LT(most - start, int64_t{8} << 20);
  EXPECT_EQ(opened, plaintext);

  // A byte altered far into the file fails only at the end: the copy being written goes.
  std::vector<uint8_t> altered = AtomicFile::read(dir / "long.caf.enc");
  altered[altered.size() / 2] ^= 0x01;
  AtomicFile::write(dir / "altered.caf.enc", altered);
  try {
    MediaCrypto::decryptFile(dir / "altered.caf.enc", dir / "altered.caf", key);
    ADD_FAILURE() << "opened an altered file";
  } catch (const MediaCryptoError& error) {
    EXPECT_EQ(error.code(), MediaCryptoError::Code::authenticationFailure);
  }
  AtomicFile::write(dir / "short.caf.enc", std::vector<uint8_t>(27, 7));
  try {
    MediaCrypto::openFile(dir / "short.caf.enc", [](std::span<const uint8_t>) { ADD_FAILURE() << "handed on bytes"; }, key);
    ADD_FAILURE() << "opened a short file";
  } catch (const MediaCryptoError& error) {
    EXPECT_EQ(error.code(), MediaCryptoError::Code::incorrectParameterSize);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"altered.caf.enc", "long.caf", "long.caf.enc", "short.caf.enc"}));
}

// Read in pieces of whatever size its reader asks for, a sealed file gives its plaintext in
// order; its tag is checked once it was all read, and a file altered far in fails only then.
TEST(MediaCrypto, AnOpenedFileIsReadInThePiecesItsReaderAsksFor) {
  TemporaryDirectory dir;
  const SymmetricKey key = countingKey(5);
  std::vector<uint8_t> plaintext(3 * 1024 * 1024 + 777);
  for (size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<uint8_t>((i * 40503u) >> 7);
  AtomicFile::write(dir / "a.caf.enc", MediaCrypto::seal(plaintext, key));
  std::vector<uint8_t> empty;
  AtomicFile::write(dir / "empty.caf.enc", MediaCrypto::seal(empty, key));

  for (const size_t piece : {size_t{1000}, size_t{64 * 1024}, size_t{5 * 1024 * 1024}}) {
    MediaCrypto::OpenedFile opened(dir / "a.caf.enc", key);
    std::vector<uint8_t> read;
    std::vector<uint8_t> buffer(piece);
    for (size_t got = opened.read(buffer); got > 0; got = opened.read(buffer)) {
      read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_EQ(opened.read(buffer), 0u) << "the end stays the end";
    EXPECT_NO_THROW(opened.finish());
    EXPECT_EQ(read, plaintext) << piece;
  }
  {
    // Finishing early reads the rest to check the tag.
    MediaCrypto::OpenedFile opened(dir / "a.caf.enc", key);
    std::vector<uint8_t> buffer(10);
    ASSERT_EQ(opened.read(buffer), 10u);
    EXPECT_NO_THROW(opened.finish());
    MediaCrypto::OpenedFile nothing(dir / "empty.caf.enc", key);
    EXPECT_EQ(nothing.read(buffer), 0u);
    EXPECT_NO_THROW(nothing.finish());
  }

  std::vector<uint8_t> altered = AtomicFile::read(dir / "a.caf.enc");
  altered[altered.size() / 2] ^= 0x01;
  AtomicFile::write(dir / "altered.caf.enc", altered);
  const struct {
    const char* name;
    SymmetricKey key;
  } failing[] = {{"altered.caf.enc", key}, {"a.caf.enc", countingKey(6)}};
  for (const auto& f : failing) {
    MediaCrypto::OpenedFile opened(dir / f.name, f.key);
    std::vector<uint8_t> buffer(plaintext.size());
    EXPECT_GT(opened.read(buffer), 0u) << "unauthenticated bytes come out before the tag is checked";
    try {
      opened.finish();
      ADD_FAILURE() << f.name << " passed its tag";
    } catch (const MediaCryptoError& error) {
      EXPECT_EQ(error.code(), MediaCryptoError::Code::authenticationFailure) << f.name;
    }
  }
  AtomicFile::write(dir / "short.caf.enc", std::vector<uint8_t>(27, 7));
  EXPECT_THROW(MediaCrypto::OpenedFile(dir / "short.caf.enc", key), MediaCryptoError);
}

}  // namespace
}  // namespace orlume
