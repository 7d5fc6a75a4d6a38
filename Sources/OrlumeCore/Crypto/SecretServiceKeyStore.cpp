#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"

#include <libsecret/secret.h>

#include "OrlumeCore/Crypto/SecretServiceConnection.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace orlume {

namespace {

// The content type of the raw key bytes.
constexpr const char* kContentType = "application/octet-stream";

// libsecret and GLib hand out objects that the caller must release; these own them.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Items of a search, each released with the list.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  explicit ItemList(GList* list) : items(list) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

HashTablePtr attributesOf(const std::string& service, const std::string& account) {
  // Keys and values point into the store's own strings, which outlive the table.
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// Null when the service has no keyring under `alias`.
ObjectPtr<SecretCollection> collectionFor(SecretService* service, const std::string& alias) {
  GError* raw = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, alias.c_str(), SECRET_COLLECTION_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) SecretServiceConnection::raise(*error, "finding the keyring '" + alias + "'");
  return ObjectPtr<SecretCollection>(collection);
}

// Object paths carry a counter (".../login/9", ".../login/10"): order by length first so that
// the counter compares as a number.
bool pathBefore(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The item every process settles on when creators raced: the oldest, then the lowest path.
SecretItem* chooseItem(GList* items) {
  SecretItem* chosen = nullptr;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (chosen == nullptr) {
      chosen = item;
      continue;
    }
    const guint64 created = secret_item_get_created(item);
    const guint64 chosenCreated = secret_item_get_created(chosen);
    if (created < chosenCreated ||
        (created == chosenCreated &&
         pathBefore(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)),
                    g_dbus_proxy_get_object_path(G_DBUS_PROXY(chosen))))) {
      chosen = item;
    }
  }
  return chosen;
}

}  // namespace

SecretServiceKeyStore::SecretServiceKeyStore(std::string service, std::string account,
                                             std::optional<std::string> collection)
    : service_(std::move(service)), account_(std::move(account)), collection_(std::move(collection)) {}

std::optional<SymmetricKey> SecretServiceKeyStore::load() {
  const SecretServiceConnection conversation;
  SecretService* service = conversation.service();
  auto attributes = attributesOf(service_, account_);
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                    SECRET_SEARCH_LOAD_SECRETS);
  GError* raw = nullptr;
  ItemList found;
  if (collection_) {
    auto collection = collectionFor(service, *collection_);
    if (!collection) return std::nullopt;
    found.items = secret_collection_search_sync(collection.get(), nullptr, attributes.get(), flags,
                                                nullptr, &raw);
  } else {
    found.items = secret_service_search_sync(service, nullptr, attributes.get(), flags, nullptr, &raw);
  }
  ErrorPtr error(raw);
  if (error) SecretServiceConnection::raise(*error, "looking up the master key");

  SecretItem* item = chooseItem(found.items);
  if (item == nullptr) return std::nullopt;
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    // The search unlocks what it can; a secret still missing sits in a keyring that stayed
    // locked (the unlock prompt was dismissed or could not be shown).
    throw KeyStoreError::keychain(G_IO_ERROR_PERMISSION_DENIED,
                                  "the keyring holding the master key is locked and was not unlocked",
                                  KeyServiceCondition::keyringLocked);
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (bytes == nullptr || length != SymmetricKey::sizeBytes) throw KeyStoreError::unexpectedData();
  return SymmetricKey(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes), length));
}

void SecretServiceKeyStore::store(const SymmetricKey& key) {
  const SecretServiceConnection conversation;
  SecretService* service = conversation.service();
  const std::string alias = collection_.value_or(SECRET_COLLECTION_DEFAULT);
  auto collection = collectionFor(service, alias);
  if (!collection) {
    throw KeyStoreError::keychain(G_IO_ERROR_NOT_FOUND,
                                  "the Secret Service has no keyring '" + alias + "' to hold the master key");
  }
  if (secret_collection_get_locked(collection.get())) {
    GList objects = {collection.get(), nullptr, nullptr};
    GError* raw = nullptr;
    secret_service_unlock_sync(service, &objects, nullptr, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) SecretServiceConnection::raise(*error, "unlocking the keyring '" + alias + "'");
    if (secret_collection_get_locked(collection.get())) {
      throw KeyStoreError::keychain(G_IO_ERROR_PERMISSION_DENIED,
                                    "the keyring '" + alias + "' is locked and was not unlocked",
                                    KeyServiceCondition::keyringLocked);
    }
  }

  auto attributes = attributesOf(service_, account_);
  const auto bytes = key.bytes();
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                  static_cast<gssize>(bytes.size()), kContentType));
  // Created without replacing: an item another process stored in the meantime stays as it is,
  // and the load that follows settles every process on one of the two.
  GError* raw = nullptr;
  ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, attributes.get(), itemLabel,
                                                     value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) SecretServiceConnection::raise(*error, "storing the master key");
}

KeyServiceCondition SecretServiceKeyStore::condition() {
  try {
    const SecretServiceConnection conversation;
    SecretService* service = conversation.service();
    // The stored item when there is one, else the keyring a new key would go to; neither
    // lookup unlocks anything, so no prompt appears.
    auto attributes = attributesOf(service_, account_);
    GError* raw = nullptr;
    ItemList found(secret_service_search_sync(service, nullptr, attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
      return SecretServiceConnection::isUnreachable(*error) ? KeyServiceCondition::noKeyService
                                                            : KeyServiceCondition::usable;
    }
    if (SecretItem* item = chooseItem(found.items)) {
      return secret_item_get_locked(item) ? KeyServiceCondition::keyringLocked : KeyServiceCondition::usable;
    }
    auto collection = collectionFor(service, collection_.value_or(SECRET_COLLECTION_DEFAULT));
    return collection && secret_collection_get_locked(collection.get()) ? KeyServiceCondition::keyringLocked
                                                                        : KeyServiceCondition::usable;
  } catch (const KeyStoreError& error) {
    return error.condition();
  }
}

SymmetricKey SecretServiceKeyStore::loadOrCreate() {
  if (auto key = load()) return std::move(*key);
  SymmetricKey created = SymmetricKey::random();
  store(created);
  if (auto key = load()) return std::move(*key);
  return created;
}

std::unique_ptr<MasterKeyStore> makeProductKeyStore() {
  return std::make_unique<SecretServiceKeyStore>(SecretServiceKeyStore::productService,
                                                 SecretServiceKeyStore::productAccount);
}

}  // namespace orlume
