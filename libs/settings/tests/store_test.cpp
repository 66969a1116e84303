/*
 * Exercises the store end to end on real temporary folders: a test writes a file, opens the store,
 * usually through `open_in`, and compares the settings, the report and what is left on disk. The
 * cases go through missing, valid, damaged, unreadable and newer files, folders that cannot be
 * used, legacy import and a save merged into the loaded document. The last tests check the backup
 * and permission helpers directly. Some depend on Linux error texts and file flags.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "atomic/write.hpp"
#include "settings/store.hpp"
#include "test_settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn_settings;
using settings_test::TempDir;
using settings_test::TestSettings;
using Store = store::SettingsStore<TestSettings>;
using Reason = error::ReadOnlyReason::Kind;

// Gives the folder outright, so the probe stays empty and neither the environment nor a portable
// marker can steer the test.
std::pair<Store, error::LoadReport> open_in(const fs::path& folder,
                                            std::vector<migrate::LegacyFile<TestSettings>> legacy = {}) {
  store::OpenOptions<TestSettings> o;
  o.choice = paths::FolderChoice::folder(folder);
  o.legacy = std::move(legacy);
  return Store::open_with(settings_test::codec(), o);
}

std::vector<fs::path> broken_copies(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("config.broken-")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Makes a folder refuse new entries, for root too (immutable flag) when the
// file system allows it; undone on destruction.
class Unwritable {
 public:
  explicit Unwritable(const fs::path& dir) : dir_(dir) {
    // Permission bits are enough for an ordinary user, and read plus search stay on so that the
    // file inside can still be loaded. Root passes over such bits, hence the immutable flag below.
    if (::geteuid() != 0) {
      fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
      ok_ = true;
      return;
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    // The current flags are read first so that setting the immutable one keeps the rest. If either
    // call fails, `ok_` stays false and the test is skipped.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      immutable_ = ok_;
    }
    ::close(fd);
  }
  // The lock has to be lifted before the temporary folder is deleted, so declare the guard after
  // the `TempDir`: locals are destroyed in reverse order.
  ~Unwritable() {
    if (immutable_) {
      int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else if (ok_) {
      fs::permissions(dir_, fs::perms::owner_all);
    }
  }
  bool ok() const { return ok_; }

 private:
  fs::path dir_;
  bool ok_ = false;
  // Tells the destructor which of the two locks to undo.
  bool immutable_ = false;
};

TEST(Store, IsolatedByAnEmptyVariableTouchesNothing) {
  TempDir dir;
  store::OpenOptions<TestSettings> o;
  o.probe.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "VELLUMTIDE_CONFIG_DIR") return std::string();
    return std::nullopt;
  };
  // A usable platform folder is offered on purpose: if the empty variable did not stop the search,
  // `cfg` would be created and the last check would fail.
  o.probe.config_dir = dir.path() / "cfg";
  auto [s, report] = Store::open_with(settings_test::codec(), o);
  EXPECT_EQ(report.rule, "VELLUMTIDE_CONFIG_DIR is empty: isolated, nothing read or written");
  EXPECT_FALSE(s.folder);
  EXPECT_FALSE(s.file);
  EXPECT_TRUE(s.writable());
  EXPECT_EQ(s.settings, TestSettings{});
  EXPECT_EQ(s.document.render(), "schema_version = 1\n");
  EXPECT_FALSE(fs::exists(dir.path() / "cfg"));
}

TEST(Store, MissingFolderIsCreatedAndAMissingFileGivesDefaults) {
  TempDir dir;
  fs::path folder = dir.path() / "a" / "b";
  auto [s, report] = open_in(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(report.rule, "override");
  EXPECT_EQ(report.folder, folder);
  EXPECT_EQ(s.file, folder / "config.toml");
  EXPECT_TRUE(s.writable());
  EXPECT_FALSE(report.read_only);
  EXPECT_TRUE(report.section_errors.empty());
  EXPECT_EQ(report.source.kind, error::Source::Kind::Defaults);
  EXPECT_FALSE(s.loaded_text);
  EXPECT_EQ(s.settings, TestSettings{});
  // Only the folder: the probe is gone, nothing else was written.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(Store, LoadsTheFileKeepingItsTextAndDocument) {
  TempDir dir;
  // The text has a trailing comment and a bad `git` section: neither may alter the kept text or
  // the document, though `git` falls back to its defaults.
  std::string text = "schema_version = 1 # v\n[editor]\nfont_size = 12\n[git]\nminutes = \"x\"\n";
  settings_test::write_file(dir.path() / "config.toml", text);
  auto [s, report] = open_in(dir.path());
  EXPECT_TRUE(s.writable());
  EXPECT_EQ(report.source.kind, error::Source::Kind::File);
  EXPECT_EQ(s.settings.editor.font_size, 12);
  ASSERT_EQ(report.section_errors.size(), 1u);
  EXPECT_EQ(report.section_errors[0].section, "git");
  EXPECT_EQ(s.loaded_text, text);
  EXPECT_EQ(s.document.render(), text);
}

TEST(Store, DamagedFileIsMovedAsideOwnerOnly) {
  TempDir dir;
  fs::path file = dir.path() / "config.toml";
  settings_test::write_file(file, "[editor\nsecret = 1\n");
  // Starting at 0644 shows that the 0600 found later comes from the move.
  fs::permissions(file, fs::perms(0644));
  auto [s, report] = open_in(dir.path());
  EXPECT_TRUE(s.writable());
  EXPECT_EQ(s.settings, TestSettings{});
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(report.moved_aside);
  std::string first_name = report.moved_aside->filename().string();
  ASSERT_TRUE(first_name.starts_with("config.broken-") && first_name.ends_with(".toml")) << first_name;
  // `config.broken-` has 14 characters and `.toml` 5, so 14 + 5 = 19 is taken off the length;
  // `config.broken-1700000000.toml` with 29 leaves the 10 digits.
  std::string secs = first_name.substr(14, first_name.size() - 19);
  ASSERT_FALSE(secs.empty());
  EXPECT_EQ(secs.find_first_not_of("0123456789"), std::string::npos) << first_name;
  EXPECT_EQ(settings_test::read_file(*report.moved_aside), "[editor\nsecret = 1\n");
  EXPECT_EQ(settings_test::mode_of(*report.moved_aside), 0600u);

  // Another damaged file in the same second gets the next free name.
  settings_test::write_file(file, "= 2\n");
  auto second = recovery::move_aside(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(broken_copies(dir.path()).size(), 2u);
  std::string second_name = second->filename().string();
  if (second_name != "config.broken-" + secs + "-1.toml") {
    // The clock ticked between the two moves.
    std::string later = second_name.substr(14, second_name.size() - 19);
    EXPECT_GT(std::stoll(later), std::stoll(secs)) << second_name;
  }
}

TEST(Store, MoveAsideGivesUpAfterAThousandAndOneNames) {
  TempDir dir;
  fs::path file = dir.path() / "config.toml";
  settings_test::write_file(file, "x");
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // Cover this second and the next so that a tick during the test changes nothing.
  for (auto t : {secs, secs + 1}) {
    // The plain name and the suffixes 1 to 1000 make the 1001 names that `move_aside` tries for
    // one second.
    settings_test::write_file(dir.path() / ("config.broken-" + std::to_string(t) + ".toml"), "");
    for (int n = 1; n <= 1000; ++n) {
      settings_test::write_file(dir.path() / ("config.broken-" + std::to_string(t) + "-" + std::to_string(n) + ".toml"),
                                "");
    }
  }
  auto r = recovery::move_aside(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "too many broken copies");
  EXPECT_EQ(r.error().kind, quarn_atomic::ErrorKind::AlreadyExists);
  // Giving up must leave the damaged file where it was, since no copy of it was made.
  EXPECT_TRUE(fs::exists(file));
}

// Version 2 is newer than the build's 1, so the store is read-only but its settings still load.
// Version 0 is migrated and reported. A missing version and one of the wrong type are both stamped
// 1 without counting as a migration.
TEST(Store, SchemaVersions) {
  struct Case {
    const char* text;
    bool writable;
    std::optional<std::uint32_t> migrated_from;
    const char* read_only;
    std::uint32_t version_after;
  } cases[] = {
      {"schema_version = 2\n[editor]\nvim = true\n", false, std::nullopt,
       "config.toml has schema version 2, newer than this build's 1", 2},
      {"schema_version = 0\n[editor]\nvim = true\n", true, 0u, nullptr, 1},
      {"schema_version = 1\n[editor]\nvim = true\n", true, std::nullopt, nullptr, 1},
      {"[editor]\nvim = true\n", true, std::nullopt, nullptr, 1},
      {"schema_version = \"x\"\n[editor]\nvim = true\n", true, std::nullopt, nullptr, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    settings_test::write_file(dir.path() / "config.toml", c.text);
    auto [s, report] = open_in(dir.path());
    EXPECT_EQ(s.writable(), c.writable) << c.text;
    EXPECT_EQ(report.migrated_from, c.migrated_from) << c.text;
    EXPECT_EQ(s.read_only, c.read_only ? std::optional<std::string>(c.read_only) : std::nullopt) << c.text;
    EXPECT_TRUE(s.settings.editor.vim) << c.text;
    EXPECT_EQ(document::schema_version(s.document), c.version_after) << c.text;
    // The kept text is the file's own, even where the document in memory has been stamped with
    // another version.
    EXPECT_EQ(s.loaded_text, c.text);
    EXPECT_TRUE(report.section_errors.empty()) << c.text;
  }
}

TEST(Store, UnreadableFilesMakeTheStoreReadOnlyWithDefaults) {
  // The first text has 9 bytes for `[editor]` and its newline and 13 more up to the bad byte,
  // hence index 22. The second is 22 bytes over the limit: 21 before the filler and a newline
  // after it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"not utf-8", std::string("[editor]\nvim = true # \xff\n"),
       "config.toml cannot be read: invalid utf-8 sequence of 1 bytes from index 22"},
      {"over 8 MiB", "[editor]\nvim = true\n#" + std::string(store::kMaxFileBytes, 'x') + "\n",
       "config.toml cannot be read: the file holds more than 8388608 bytes"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    settings_test::write_file(dir.path() / "config.toml", c.bytes);
    auto [s, report] = open_in(dir.path());
    EXPECT_EQ(s.read_only, c.reason) << c.name;
    ASSERT_TRUE(report.read_only) << c.name;
    EXPECT_EQ(report.read_only->kind, Reason::FileCannotBeRead) << c.name;
    EXPECT_EQ(s.settings, TestSettings{}) << c.name;
    // Unlike a file that fails to parse, one that cannot be read is neither moved nor changed.
    EXPECT_FALSE(report.moved_aside) << c.name;
    EXPECT_TRUE(broken_copies(dir.path()).empty()) << c.name;
    EXPECT_EQ(settings_test::read_file(dir.path() / "config.toml"), c.bytes) << c.name;
  }

  // A file of exactly the limit is read.
  TempDir dir;
  std::string body = "[editor]\nvim = true\n#";
  // `body` has 21 bytes here and the newline takes one, so 8388586 filler bytes bring it to
  // 8388608.
  body += std::string(store::kMaxFileBytes - body.size() - 1, 'x') + "\n";
  ASSERT_EQ(body.size(), store::kMaxFileBytes);
  settings_test::write_file(dir.path() / "config.toml", body);
  auto [s, report] = open_in(dir.path());
  EXPECT_TRUE(s.writable());
  EXPECT_TRUE(s.settings.editor.vim);

  // A folder in the file's place cannot be read either.
  TempDir other;
  // Opening a folder for reading succeeds, so it is the file type check after `fstat` that turns
  // it down with EISDIR.
  fs::create_directories(other.path() / "config.toml");
  auto [d, drep] = open_in(other.path());
  EXPECT_EQ(d.read_only, "config.toml cannot be read: Is a directory (os error 21)");
}

TEST(Store, StaleProbeOfACrashedProcessDoesNotMakeItReadOnly) {
  TempDir dir;
  // This is the first name `check_writable` tries, since the test shares its process id; EEXIST
  // sends it on to the name ending in `-1`.
  fs::path stale = dir.path() / (".quarn-settings-probe-" + std::to_string(::getpid()));
  settings_test::write_file(stale, "");
  settings_test::write_file(dir.path() / "config.toml", "[git]\nminutes = 5\n");
  auto [s, report] = open_in(dir.path());
  EXPECT_TRUE(s.writable()) << s.read_only.value_or("");
  EXPECT_EQ(s.settings.git.minutes, 5);
  // The probe removes what it created itself and leaves the stale one.
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_TRUE(recovery::check_writable(dir.path()));
}

TEST(Store, UnwritableFolderStillLoadsTheFile) {
  TempDir dir;
  fs::path folder = dir.path() / "cfg";
  fs::create_directories(folder);
  settings_test::write_file(folder / "config.toml", "schema_version = 0\n[editor]\nfont_size = 20\n");
  // Taken after the file is written, because the folder refuses new entries from here on.
  Unwritable guard(folder);
  if (!guard.ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
  auto [s, report] = open_in(folder);
  ASSERT_TRUE(report.read_only);
  EXPECT_EQ(report.read_only->kind, Reason::FolderNotWritable);
  EXPECT_TRUE(s.read_only->starts_with("settings folder is not writable: ")) << *s.read_only;
  // Settings and the migration are still reported because `load_best_effort` reads the file
  // without needing to write.
  EXPECT_EQ(s.settings.editor.font_size, 20);
  EXPECT_EQ(report.migrated_from, 0u);
  EXPECT_EQ(report.source.kind, error::Source::Kind::File);
}

TEST(Store, FolderThatCannotBeCreated) {
  TempDir dir;
  settings_test::write_file(dir.path() / "file", "");
  // A regular file stands where a parent folder is needed, so creation fails with ENOTDIR; the
  // read tried afterwards fails as well and leaves the defaults.
  auto [s, report] = open_in(dir.path() / "file" / "cfg");
  ASSERT_TRUE(report.read_only);
  EXPECT_EQ(report.read_only->kind, Reason::FolderCannotBeCreated);
  EXPECT_EQ(s.read_only, "settings folder cannot be created: Not a directory (os error 20)");
  EXPECT_EQ(s.settings, TestSettings{});
}

TEST(Store, LegacyFileFillsInForAMissingFile) {
  TempDir dir;
  fs::path old1 = dir.path() / "old1.conf", old2 = dir.path() / "old2.conf";
  settings_test::write_file(old1, "garbage");
  settings_test::write_file(old2, "minutes=7");
  auto convert = [](std::string_view bytes) -> std::optional<TestSettings> {
    if (!bytes.starts_with("minutes=")) return std::nullopt;
    TestSettings s;
    s.git.minutes = std::stoll(std::string(bytes.substr(8)));
    return s;
  };
  // The first file is missing and the second cannot be converted, so the third supplies the
  // settings.
  auto [s, report] =
      open_in(dir.path() / "cfg", {{dir.path() / "missing.conf", convert}, {old1, convert}, {old2, convert}});
  EXPECT_EQ(report.source.kind, error::Source::Kind::Legacy);
  EXPECT_EQ(report.source.legacy_path, old2);
  EXPECT_EQ(s.settings.git.minutes, 7);
  // Imported settings live in memory; opening the store does not write them to `config.toml`.
  EXPECT_FALSE(fs::exists(dir.path() / "cfg" / "config.toml"));
}

// The application's writer merges freshly written settings into the loaded
// document; the user's comments and keys this build does not know survive.
TEST(Store, SavingThroughTheLoadedDocumentKeepsTheUsersText) {
  TempDir dir;
  std::string text =
      "# my settings\n"
      "schema_version = 0\n\n"
      "[editor]\n"
      "font_size = 12 # small screen\n"
      "theme_hint = \"mine\" # not known to this build\n\n"
      "[[grammars]]\nid = \"x\"\n";
  settings_test::write_file(dir.path() / "config.toml", text);
  auto [s, report] = open_in(dir.path());
  ASSERT_TRUE(s.writable());
  EXPECT_EQ(report.migrated_from, 0u);

  // Copied from the loaded settings, so values other than the two edited here are written back as
  // they were.
  TestSettings changed = s.settings;
  changed.editor.font_size = 14;
  changed.recent = {"/v"};
  auto codec = settings_test::codec();
  // The codec writes a whole new document without the user's comments, which is why it is merged
  // into the loaded one instead of being saved directly.
  auto fresh = codec.write(changed);
  ASSERT_TRUE(fresh);
  document::expand_inline_tables(fresh->root());
  document::merge_tables(s.document.root(), fresh->root());
  document::set_schema_version(s.document, 1);
  std::string saved = document::render(s.document);
  // Known values change in place, so the comment beside `font_size` stays. The new `recent` key
  // goes ahead of the first section, where TOML needs root keys to be, and the missing `git`
  // section is added at the end.
  EXPECT_EQ(saved,
            "# my settings\n"
            "schema_version = 1\n"
            "recent = [\"/v\"]\n\n"
            "[editor]\n"
            "font_size = 14 # small screen\n"
            "theme_hint = \"mine\" # not known to this build\n"
            "vim = false\n\n"
            "[[grammars]]\nid = \"x\"\n"
            "\n[git]\nminutes = 0\n");

  quarn_atomic::RealFs real;
  // The backup is taken from the loaded text before the file is replaced, so it holds the version
  // 0 original.
  ASSERT_TRUE(recovery::write_backup(*s.file, *s.loaded_text));
  ASSERT_TRUE(quarn_atomic::atomic_write_custom(real, 0, 0, *s.file, saved));
  auto [again, again_report] = open_in(dir.path());
  EXPECT_EQ(again.settings, changed);
  // The saved file carries version 1, so opening it again migrates nothing.
  EXPECT_FALSE(again_report.migrated_from);
  EXPECT_EQ(settings_test::read_file(dir.path() / "config.toml.bak"), text);
}

TEST(Store, ReadOnlyReasonsDisplay) {
  auto os = quarn_atomic::Error::os(EACCES);
  EXPECT_EQ(error::ReadOnlyReason::os(Reason::FolderCannotBeCreated, os).display(),
            "settings folder cannot be created: Permission denied (os error 13)");
  EXPECT_EQ(error::ReadOnlyReason::os(Reason::FileDamaged, os).display(),
            "config.toml is damaged and cannot be moved aside: Permission denied (os error 13)");
  EXPECT_EQ(error::SettingsError::read_only("x").display(), "settings are read-only: x");
  EXPECT_EQ(error::SettingsError::cannot_serialize("unsupported unit type").display(),
            "settings cannot be serialized: unsupported unit type");
  EXPECT_EQ(error::SettingsError::not_saved(os).display(),
            "settings could not be saved: Permission denied (os error 13)");
}

TEST(Recovery, BackupIsOwnerOnly) {
  TempDir dir;
  fs::path file = dir.path() / "config.toml";
  EXPECT_EQ(recovery::backup_path(file), dir.path() / "config.toml.bak");

  settings_test::write_file(file, "a = 1\n");
  fs::permissions(file, fs::perms(0600));
  ASSERT_TRUE(recovery::write_backup(file, "old\n"));
  EXPECT_EQ(settings_test::read_file(dir.path() / "config.toml.bak"), "old\n");
  EXPECT_EQ(settings_test::mode_of(dir.path() / "config.toml.bak"), 0600u);

  // An existing wider backup is narrowed, and a wider settings file does not
  // widen its backup.
  fs::permissions(dir.path() / "config.toml.bak", fs::perms(0644));
  fs::permissions(file, fs::perms(0644));
  ASSERT_TRUE(recovery::write_backup(file, "older\n"));
  EXPECT_EQ(settings_test::read_file(dir.path() / "config.toml.bak"), "older\n");
  EXPECT_EQ(settings_test::mode_of(dir.path() / "config.toml.bak"), 0600u);

  // So is the backup of a settings file that cannot be examined.
  fs::path gone = dir.path() / "missing.toml";
  // `write_backup` does not open or examine the settings file; it uses the path to name the
  // backup.
  ASSERT_TRUE(recovery::write_backup(gone, "x"));
  EXPECT_EQ(settings_test::mode_of(dir.path() / "missing.toml.bak"), 0600u);

  // The folder `no` does not exist, so the write itself fails and its error is handed on.
  auto failed = recovery::write_backup(dir.path() / "no" / "config.toml", "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("cannot save ")) << failed.error().text;
}

TEST(Recovery, RestrictPermissions) {
  TempDir dir;
  fs::path p = dir.path() / "f";
  quarn_atomic::File f(::open(p.c_str(), O_WRONLY | O_CREAT, 0666));
  ASSERT_TRUE(f.is_open());
  // The umask may have narrowed the 0666 given to `open`, so the mode is set outright to give the
  // call something to change.
  fs::permissions(p, fs::perms(0666));
  ASSERT_TRUE(store::restrict_permissions(f));
  EXPECT_EQ(settings_test::mode_of(p), 0600u);
}

}  // namespace
