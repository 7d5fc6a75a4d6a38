#include "orlume/AppCore/AppReaderFactory.hpp"

#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume::app {

std::optional<SymmetricKey> AppReaderFactory::keyFor(const std::filesystem::path& url,
                                                     const KeyStoreMaker& makeKeyStore) {
  if (!OrlumeStore::isEncryptedFile(url)) return std::nullopt;
  const std::unique_ptr<MasterKeyStore> keyStore = makeKeyStore();
  std::optional<SymmetricKey> key = keyStore->load();
  if (!key) throw StoreError::masterKeyMissing(url);
  return key;
}

std::shared_ptr<DatabaseReadOnlyPool> AppReaderFactory::openAt(const std::filesystem::path& url,
                                                               const KeyStoreMaker& makeKeyStore) {
  return OrlumeStore::openReader(url, keyFor(url, makeKeyStore));
}

std::shared_ptr<DatabaseReadOnlyPool> AppReaderFactory::openWithoutKey(const std::filesystem::path& url) {
  return OrlumeStore::openReader(url, std::nullopt);
}

std::shared_ptr<DatabaseReadOnlyPool> AppReaderFactory::makeReader(const XdgDirectories& directories,
                                                                   const KeyStoreMaker& makeKeyStore) {
  return openAt(OrlumeStore::defaultDatabaseURL(directories), makeKeyStore);
}

}  // namespace orlume::app
