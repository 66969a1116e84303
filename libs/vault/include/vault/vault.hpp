// `vault::Vault`: an open vault folder. Its root is canonical and fixed at
// open; a writable vault holds the single-writer lock until it is destroyed,
// a read-only one refuses every change. Every path from outside passes the
// checks of `resolve` (inside the vault, symbolic links included) and, for
// changes, `resolve_mutating` (not in `.vellumtide` or `.obsidian`, not the
// root). Reads are capped at 64 MiB; saves go through the atomic writer and
// write nothing when the bytes are already there.
//
// `resolve` and `read` touch no state of the handle and may run on several
// threads at once; the changing operations are for one thread at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/error.hpp"
#include "vault/listing.hpp"
#include "vault/lock.hpp"
#include "vault/read.hpp"
#include "vault/watch.hpp"

namespace vault {

inline constexpr std::string_view kStateFolder = ".vellumtide";
inline constexpr std::string_view kOtherAppFolder = ".obsidian";

struct Prepared {
  std::filesystem::path root;          // canonical
  std::filesystem::path state_folder;  // root / ".vellumtide"
};

// Creates the vault folder (with its parents) and its state folder when
// missing and canonicalises the root.
std::expected<Prepared, Error> prepare(const std::filesystem::path& root);

class Vault {
 public:
  // Prepares the folder and takes the lock; `Locked` when a live process
  // (this one included) holds it.
  static std::expected<Vault, Error> open(const std::filesystem::path& root);
  // Creates nothing and takes no lock: a missing vault folder is `Io`
  // "open the vault".
  static std::expected<Vault, Error> open_read_only(const std::filesystem::path& root);

  Vault(Vault&&) noexcept = default;
  Vault& operator=(Vault&&) noexcept = default;

  const std::filesystem::path& root() const { return root_; }
  bool read_only() const { return read_only_; }
  const std::optional<lock::Lock>& lock() const { return lock_; }
  const std::shared_ptr<watch::SelfWrites>& self_writes() const { return self_writes_; }

  // The absolute path of a vault-relative text: canonical when something is
  // there, else the joined path where it would be. `Outside` when the text
  // fails the path guard or a symbolic link on the way leads out of the
  // vault (or nowhere).
  std::expected<std::filesystem::path, Error> resolve(std::string_view path) const;
  // `resolve`, then `Reserved` for a path in `.vellumtide` or `.obsidian`
  // (by its text or where its links lead) and for the root itself.
  std::expected<std::filesystem::path, Error> resolve_mutating(std::string_view path) const;

  // The whole file (see `read_file`); allowed on a read-only vault.
  std::expected<std::string, Error> read(std::string_view path) const;
  // The file open for reading, with the failures of `read` (see `open_file`).
  std::expected<OpenFile, Error> open_file(std::string_view path) const;

  // Writes `bytes` to a path already resolved, creating missing parents.
  // True (nothing written) when a regular file there already holds exactly
  // these bytes. `Outside` when the real target, links followed, is not
  // inside the root. Does not test the read-only flag.
  std::expected<bool, Error> save(const std::filesystem::path& path, std::string_view bytes);
  // Several saves as one step (see `quarn_atomic::atomic_write_all`): every
  // new text is on disk before the first file is replaced. Files that
  // already hold their bytes are left alone. On failure `done` is how many
  // items, in order, were saved or left alone before it; none when the
  // failure came before the first replacement.
  struct SaveAllFailure {
    std::size_t done = 0;
    Error error;
  };
  // `settled(n)`, when given, is called on this thread as soon as the first
  // n items are saved or left alone for good (a later failure keeps them).
  std::expected<void, SaveAllFailure> save_all(
      const std::vector<std::pair<std::filesystem::path, std::string_view>>& items,
      const std::function<void(std::size_t)>& settled = {});
  // Like `save`, but only ever creates: `Exists` when anything (a dangling
  // link included) is at the path, decided atomically at publication.
  std::expected<void, Error> save_new(const std::filesystem::path& path, std::string_view bytes);
  // The program's own state files: allowed under `.vellumtide`, refused under
  // `.obsidian`; `ReadOnly` on a read-only vault.
  std::expected<bool, Error> write_private(std::string_view path, std::string_view bytes);
  // `write_private` of the bytes `from` had when it was opened (fewer if it
  // has shrunk since) followed by `tail`, the file's bytes copied by the
  // system; the content is not compared with what is there. `reading`: `from`
  // could not be read (`Io` "read" on its path) and nothing was replaced.
  struct PrivateCopyFailure {
    Error error;
    bool reading = false;
  };
  std::expected<void, PrivateCopyFailure> write_private_copy(std::string_view path, const OpenFile& from,
                                                             std::string_view tail);
  std::expected<void, Error> create_dir(std::string_view path);
  // Never replaces an existing destination (`Exists`), except the same file
  // under another spelling.
  std::expected<void, Error> rename(std::string_view from, std::string_view to);
  // Moves the file or folder into `.vellumtide/trash/{unix ms}/`; returns its
  // new absolute path.
  std::expected<std::filesystem::path, Error> delete_to_trash(std::string_view path);
  std::expected<void, Error> delete_permanently(std::string_view path);

  static std::expected<Listing, Error> list_entries(const std::filesystem::path& folder, bool include_hidden) {
    return vault::list_entries(folder, include_hidden);
  }

  // Stamps the path and the folders above it, up to the root (at most 64).
  void record_save(const std::filesystem::path& path) const;

 private:
  Vault(std::filesystem::path root, std::optional<lock::Lock> lock, bool read_only);
  // The checks and folder creation of a save; true when the bytes are
  // already there.
  std::expected<bool, Error> prepare_save(const std::filesystem::path& path, std::string_view bytes) const;
  // The same but for the comparison.
  std::expected<void, Error> check_save_target(const std::filesystem::path& path) const;
  // The checks of a private write; the path to save to.
  std::expected<std::filesystem::path, Error> private_target(std::string_view path) const;

  std::filesystem::path root_;
  std::optional<lock::Lock> lock_;
  std::shared_ptr<watch::SelfWrites> self_writes_;
  bool read_only_ = false;
};

}  // namespace vault
