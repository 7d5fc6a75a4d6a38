// Registration of the sqlite-vec extension (vec0 virtual tables) on one connection.
#pragma once

struct sqlite3;

#ifdef __cplusplus
extern "C" {
#endif

// Loads vec0.so from the folder of the running program into `db` and runs its entry point
// sqlite3_vec_init. Returns 0 on success, otherwise an SQLite result code. Loading stays
// switched off for SQL (load_extension() remains unavailable to statements).
int orlume_init_sqlite_vec(struct sqlite3* db);

#ifdef __cplusplus
}
#endif
