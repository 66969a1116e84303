// Runs the real vellumtide-cli binary as a child process and captures what it
// prints, for end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A signal sent to the program as soon as a path exists.
struct Interrupt {
  std::filesystem::path when_exists;
  int signal = 0;
};

struct Options {
  std::optional<std::string> stdin_text;        // nothing: stdin is /dev/null
  std::map<std::string, std::string> env;        // added to a clean environment
  std::optional<std::filesystem::path> cwd;
  int timeout_seconds = 60;
  std::optional<Interrupt> interrupt;
};

inline Options with_stdin(std::string text) {
  Options o;
  o.stdin_text = std::move(text);
  return o;
}
inline Options with_env(std::map<std::string, std::string> env) {
  Options o;
  o.env = std::move(env);
  return o;
}

// Runs the program with `args` (without the program name).
Run cli(const std::vector<std::string>& args, const Options& options = {});

// A fresh temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `rel`, creating parent folders.
  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  // Copies a folder of tests/fixtures into this one.
  void copy_fixture(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace e2e
