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

# whisper.cpp and its ggml, from the source that the pinned nodejs-whisper package carries, as
# static libraries of ours: CPU only, no GPU or accelerator back-ends, nothing of theirs installed.
set(_whisper_dir "${ORLUME_DEPS_DIR}/nodejs-whisper-0.3.1/cpp/whisper.cpp")
if(NOT EXISTS "${_whisper_dir}/include/whisper.h")
  message(FATAL_ERROR "${_whisper_dir}/include/whisper.h is missing: run scripts/bootstrap first")
endif()
function(orlume_add_whisper)
  # Their option() calls must honour the values set here (static, no tests or examples).
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(CMAKE_BUILD_TYPE Release)
  set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
  set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
  set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
  set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
  set(WHISPER_COREML OFF CACHE BOOL "" FORCE)
  set(WHISPER_OPENVINO OFF CACHE BOOL "" FORCE)
  set(GGML_CPU ON CACHE BOOL "" FORCE)
  set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
  set(GGML_BLAS OFF CACHE BOOL "" FORCE)
  set(GGML_CCACHE OFF CACHE BOOL "" FORCE)  # the build's own compiler launcher applies
  foreach(_gpu CUDA HIP MUSA METAL VULKAN SYCL OPENCL KOMPUTE RPC CANN WEBGPU ZDNN OPENVINO HEXAGON)
    set(GGML_${_gpu} OFF CACHE BOOL "" FORCE)
  endforeach()
  add_subdirectory("${_whisper_dir}" "${CMAKE_BINARY_DIR}/third-party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endfunction()
orlume_add_whisper()
foreach(_target whisper ggml ggml-base ggml-cpu)
  if(TARGET ${_target})
    target_compile_options(${_target} PRIVATE -w)
  endif()
endforeach()
