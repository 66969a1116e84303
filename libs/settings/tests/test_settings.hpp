// A small settings type with three sections, read and written the way the
// application's settings are, for exercising the generic store.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "json/record.hpp"
#include "settings/document.hpp"
#include "tomldoc/view.hpp"

namespace settings_test {

// Gives tests a small settings value and the means to move it to and from a document. codec()
// bundles the defaults, a writer that builds a TOML document, and a reader that fills a
// TestSettings through the json record helpers over a TOML view. Writer and readers spell the key
// names separately, so a renamed key must change on both sides. TempDir and the file helpers let a
// test place raw bytes on disk and inspect bytes and mode bits afterwards.
struct Editor {
  std::uint8_t font_size = 16;
  bool vim = false;
  friend bool operator==(const Editor&, const Editor&) = default;
};

struct Git {
  std::int64_t minutes = 0;
  friend bool operator==(const Git&, const Git&) = default;
};

struct TestSettings {
  Editor editor;
  Git git;
  std::vector<std::string> recent;
  friend bool operator==(const TestSettings&, const TestSettings&) = default;
};

inline json::ReadResult read_editor(const json::View& v, Editor& e) {
  return json::read_record(v, "Editor", {json::defaulted("font_size", e.font_size), json::defaulted("vim", e.vim)});
}

inline json::ReadResult read_git(const json::View& v, Git& g) {
  return json::read_record(v, "Git", {json::defaulted("minutes", g.minutes)});
}

inline quarn_settings::Codec<TestSettings> codec() {
  quarn_settings::Codec<TestSettings> c;
  c.defaults = [] { return TestSettings{}; };
  c.write = [](const TestSettings& s) -> std::expected<tomldoc::Document, std::string> {
    using tomldoc::Item;
    tomldoc::Document d;
    Item editor = Item::inline_table();
    editor.set("font_size", Item::integer(s.editor.font_size));
    editor.set("vim", Item::boolean(s.editor.vim));
    d.root().set("editor", std::move(editor));
    Item git = Item::inline_table();
    git.set("minutes", Item::integer(s.git.minutes));
    d.root().set("git", std::move(git));
    std::vector<Item> recent;
    for (const auto& r : s.recent) recent.push_back(Item::string(r));
    d.root().set("recent", Item::array(std::move(recent)));
    return d;
  };
  c.read = [](const tomldoc::Document& d) -> std::expected<TestSettings, json::ReadError> {
    // Starts from the member defaults, which the record readers then fill in place; the lambdas
    // capture s by reference and run before it is returned.
    TestSettings s;
    auto r = json::read_record(
        tomldoc::View(d.root()), "TestSettings",
        {json::custom("editor", false, [&](const json::View& v) { return read_editor(v, s.editor); }),
         json::custom("git", false, [&](const json::View& v) { return read_git(v, s.git); }),
         json::defaulted("recent", s.recent)});
    if (!r) return std::unexpected(r.error());
    return s;
  };
  return c;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six trailing X characters in place, so the template has to be a
    // mutable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vt-settings-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Restores owner access first, so that a folder a test made read-only can still be emptied.
    // The error_code overloads report failure without throwing from the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits: a
  // regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

}  // namespace settings_test
