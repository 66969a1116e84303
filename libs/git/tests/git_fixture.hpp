// Scratch folders, a private HOME with a git identity, and fake `git`
// programs put first on PATH, for the git layer's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

namespace git_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every test gets a fresh folder with `home/.gitconfig` as HOME and a `repo`
// folder; the environment is put back afterwards.
class GitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-git-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    repo_ = dir_ / "repo";
    fs::create_directories(repo_);
    write_file(dir_ / "home/.gitconfig",
               "[user]\n\tname = Test User\n\temail = test@example.invalid\n"
               "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    save("HOME");
    save("PATH");
    save("GIT_DIR");
    save("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs a shell command in `cwd` (the repository by default); its exit code.
  int sh(const std::string& cmd, const fs::path& cwd = {}) {
    std::string full = "cd '" + (cwd.empty() ? repo_ : cwd).string() + "' && " + cmd + " >/dev/null 2>&1";
    return std::system(full.c_str());
  }
  void sh_ok(const std::string& cmd, const fs::path& cwd = {}) { ASSERT_EQ(sh(cmd, cwd), 0) << cmd; }

  // Puts a fake `git` (a shell script body) first on PATH.
  void fake_git(const std::string& body) {
    auto bin = dir_ / "bin";
    fs::create_directories(bin);
    write_file(bin / "git", "#!/bin/sh\n" + body + "\n");
    ::chmod((bin / "git").c_str(), 0755);
    std::string path = bin.string() + ":" + (saved_path() ? *saved_path() : std::string("/usr/bin:/bin"));
    ::setenv("PATH", path.c_str(), 1);
  }

  // An initialised repository with one commit of `a.md`.
  void committed_repo() {
    sh_ok("git init -q");
    write_file(repo_ / "a.md", "one\ntwo\nthree\n");
    sh_ok("git add a.md && git commit -q -m first");
  }

  fs::path dir_, repo_;

 private:
  void save(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  const std::optional<std::string>* saved_path_ptr() const {
    for (auto& [n, v] : saved_)
      if (n == "PATH") return &v;
    return nullptr;
  }
  std::optional<std::string> saved_path() const {
    auto p = saved_path_ptr();
    return p ? *p : std::nullopt;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace git_test
