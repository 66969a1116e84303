// Tests that read the project's shared data (the real vaults in
// ../shared/corpora) need a folder that a clone of the project alone does not
// have. Without it they skip with a message naming the folder, so a fresh
// clone passes; with VT_REQUIRE_SHARED set to a non-empty value other than 0
// (CI sets it) a missing folder is a failure, so CI never skips them quietly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace shared_data {

inline bool required() {
  const char* v = std::getenv("VT_REQUIRE_SHARED");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

}  // namespace shared_data

// Skips the current test (or fails it, under VT_REQUIRE_SHARED) when the
// folder `dir` is not there. Use it in the test body, before reading `dir`.
#define VT_NEED_SHARED_FOLDER(dir)                                                                  \
  do {                                                                                              \
    const std::filesystem::path vt_shared_dir_ = (dir);                                             \
    std::error_code vt_shared_ec_;                                                                  \
    if (!std::filesystem::is_directory(vt_shared_dir_, vt_shared_ec_)) {                            \
      if (shared_data::required())                                                                  \
        FAIL() << "missing shared folder " << vt_shared_dir_.string() << " (VT_REQUIRE_SHARED is set)"; \
      GTEST_SKIP() << "missing shared folder " << vt_shared_dir_.string()                           \
                   << "; these tests run when ../shared/corpora is present";                        \
    }                                                                                               \
  } while (0)
