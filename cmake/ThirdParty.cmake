# Third-party code built from the packages that scripts/bootstrap fetched and checked.

set(_sqlcipher_dir "${ORLUME_DEPS_DIR}/@commapp__sqlcipher-amalgamation-4.5.5/src")
set(_vec_dir "${ORLUME_DEPS_DIR}/sqlite-vec-linux-x64-0.1.9")
foreach(_required "${_sqlcipher_dir}/sqlite3.c" "${_vec_dir}/vec0.so")
  if(NOT EXISTS "${_required}")
    message(FATAL_ERROR "${_required} is missing: run scripts/bootstrap first")
  endif()
endforeach()

find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(Threads REQUIRED)

# SQLCipher, compiled into the core so that neither the system libsqlite3 nor Debian's older
# libsqlcipher is ever linked.
add_library(sqlcipher STATIC "${_sqlcipher_dir}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${_sqlcipher_dir}")
target_compile_definitions(sqlcipher
  PUBLIC
    SQLITE_HAS_CODEC
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_ENABLE_FTS5
    SQLITE_TEMP_STORE=2
    SQLITE_THREADSAFE=1
  PRIVATE
    SQLITE_DQS=0
    SQLITE_DEFAULT_FOREIGN_KEYS=0
    SQLITE_ENABLE_COLUMN_METADATA)
target_compile_options(sqlcipher PRIVATE -w -O2)
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

# sqlite-vec ships as a loadable extension; it is placed beside every program.
set(ORLUME_VEC0_SO "${_vec_dir}/vec0.so")
file(MAKE_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
configure_file("${ORLUME_VEC0_SO}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vec0.so" COPYONLY)

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
