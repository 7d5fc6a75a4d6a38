#include "CSQLiteVec/CSQLiteVec.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// vec0.so is installed beside the programs; resolve it once from the running executable.
const std::string& extensionPath() {
  static const std::string path = [] {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    return (executable.parent_path() / "vec0.so").string();
  }();
  return path;
}

}  // namespace

extern "C" int orlume_init_sqlite_vec(sqlite3* db) {
  if (db == nullptr) return SQLITE_MISUSE;
  const std::string& path = extensionPath();
  if (path.empty()) return SQLITE_CANTOPEN;
  // Only the C interface is enabled, and only for the duration of this call.
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  if (rc != SQLITE_OK) return rc;
  char* message = nullptr;
  rc = sqlite3_load_extension(db, path.c_str(), "sqlite3_vec_init", &message);
  sqlite3_free(message);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  return rc;
}
