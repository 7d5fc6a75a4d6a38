#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Crypto/KeyStoreError.hpp"
#include "OrlumeCore/Crypto/SecretServiceConnection.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume {

namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Keys and values point into the source's strings, which outlive the table.
HashTablePtr attributesOf(const KeychainAPIKeySource& source) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(source.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(source.account.c_str()));
  return table;
}

bool isValidUtf8(std::string_view bytes) {
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) != 0;
}

// The stored key, or nothing when there is none, it is not text, or the keyring cannot be asked.
std::optional<std::string> storedKey(const KeychainAPIKeySource& source) {
  try {
    const SecretServiceConnection conversation;
    auto attributes = attributesOf(source);
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_sync(conversation.service(), nullptr, attributes.get(), nullptr, &raw));
    ErrorPtr error(raw);
    if (error || !value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr || length == 0) return std::nullopt;
    std::string key(bytes, length);
    if (!isValidUtf8(key)) return std::nullopt;
    return key;
  } catch (const KeyStoreError&) {
    return std::nullopt;
  }
}

RAGError keyringFailure(std::string_view doing, std::string_view detail) {
  return RAGError::missingKey("keyring " + std::string(doing) + " failed (" + std::string(detail) + ")");
}

RAGError keyringFailure(std::string_view doing, const GError& error) {
  return keyringFailure(doing, std::string(g_quark_to_string(error.domain)) + " " + std::to_string(error.code) +
                                   ": " + error.message);
}

}  // namespace

std::string KeychainAPIKeySource::places() const {
  return "Secret Service keyring " + service + "/" + account + " or $" + envFallback;
}

std::string KeychainAPIKeySource::apiKey() const {
  if (auto key = storedKey(*this)) return std::move(*key);
  const char* value = std::getenv(envFallback.c_str());
  if (value != nullptr && *value != '\0') return value;
  throw RAGError::missingKey(places());
}

bool KeychainAPIKeySource::hasStoredKey() const noexcept {
  try {
    const SecretServiceConnection conversation(SecretServiceConnection::Use::lookup);
    auto attributes = attributesOf(*this);
    GError* raw = nullptr;
    // No unlocking and no secrets: the question is only whether the item exists.
    ItemList found{secret_service_search_sync(conversation.service(), nullptr, attributes.get(), SECRET_SEARCH_ALL,
                                              nullptr, &raw)};
    ErrorPtr error(raw);
    return !error && found.items != nullptr;
  } catch (...) {
    return false;
  }
}

void KeychainAPIKeySource::store(const std::string& key) const {
  const std::string trimmed = UnicodeScalars::trimmed(key);
  if (trimmed.empty()) {
    clear();
    return;
  }
  try {
    const SecretServiceConnection conversation;
    auto attributes = attributesOf(*this);
    ValuePtr value(secret_value_new(trimmed.data(), static_cast<gssize>(trimmed.size()), "text/plain"));
    GError* raw = nullptr;
    // Replaces the secret of an item with the same attributes, or creates one in the default keyring.
    secret_service_store_sync(conversation.service(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                              itemLabel, value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) throw keyringFailure("store", *error);
  } catch (const KeyStoreError& error) {
    throw keyringFailure("store", error.what());
  }
}

void KeychainAPIKeySource::clear() const {
  try {
    const SecretServiceConnection conversation;
    auto attributes = attributesOf(*this);
    GError* raw = nullptr;
    // False without an error when nothing matched: an absent item is already cleared.
    secret_service_clear_sync(conversation.service(), nullptr, attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) throw keyringFailure("delete", *error);
  } catch (const KeyStoreError& error) {
    throw keyringFailure("delete", error.what());
  }
}

}  // namespace orlume
