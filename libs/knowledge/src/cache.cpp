// The vocabulary cache file: `{"version":1,"notes":{path:[[term,...],...],...}}`.
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "knowledge/vocab.hpp"
#include "text/utf8.hpp"

namespace knowledge::vocab {

namespace {

// Counted in characters, not bytes; from_json drops longer terms.
constexpr std::size_t kMaxTermChars = 64;

bool append_string(std::string& out, std::string_view s) {
  if (!text::is_utf8(s)) return false;
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return true;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Reads the cache's shape without building a document: the top-level object
// (or the array [version, notes]), `version` and `notes` exactly once each,
// other members skipped whatever their values.
class Reader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::uint64_t> version;
  bool have_notes = false;
  std::map<std::string, TermLists> notes;
  std::string fault;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t v) override {
    // The parser reports non-negative integers here, so a version of -1 or 1.0 reaches another
    // handler and is refused by scalar().
    if (depth_ == 1 && expecting_version()) {
      if (v > UINT32_MAX) return fail("version is not an unsigned 32-bit integer");
      version = v;
      return next_top();
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (skip_ > 0) return true;
    // Depth 4 is inside a term list, the one place within the notes where a string value is
    // accepted.
    if (depth_ == 4 && in_notes_) {
      current_->back().push_back(std::move(s));
      return true;
    }
    return scalar();
  }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    // Inside a skipped member only the nesting is counted, so a "version" or "notes" key in there
    // is not taken for the real one.
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) {
      top_ = Top::Object;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && expecting_notes()) {
      depth_ = 2;
      in_notes_ = true;
      return true;
    }
    if (depth_ == 1 && top_ == Top::Object && member_ == Member::Other) return ++skip_, true;
    return fail("expected the notes as an object of arrays of arrays of strings");
  }
  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    if (depth_ == 1) {
      if (k == "version") {
        if (version || seen_version_) return fail("duplicate field `version`");
        seen_version_ = true;
        member_ = Member::Version;
      } else if (k == "notes") {
        if (have_notes) return fail("duplicate field `notes`");
        member_ = Member::Notes;
      } else {
        member_ = Member::Other;
      }
      return true;
    }
    if (depth_ == 2) {
      // Held until the array that follows opens; a value of another type fails at this depth.
      path_ = std::move(k);
      return true;
    }
    return fail("unexpected key");
  }
  bool end_object() override {
    if (skip_ > 0) return --skip_, after_skip();
    if (depth_ == 2) {
      depth_ = 1;
      in_notes_ = false;
      have_notes = true;
      return next_top();
    }
    if (depth_ == 1) {
      depth_ = 0;
      // Checked at the closing brace because the members may come in either order.
      if (!version) return fail("missing field `version`");
      if (!have_notes) return fail("missing field `notes`");
      return true;
    }
    return fail("unexpected end of object");
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0) {
      top_ = Top::Array;
      depth_ = 1;
      // The array form has no keys to set member_, so it starts at the version and next_top()
      // moves it on to the notes.
      member_ = Member::Version;
      return true;
    }
    if (depth_ == 1 && top_ == Top::Object && member_ == Member::Other) return ++skip_, true;
    if (depth_ == 2 && in_notes_) {
      // A path that occurs twice starts over with empty lists, so the last one wins. The pointer
      // stays good while terms arrive, because std::map does not move its elements.
      current_ = &notes[path_];
      *current_ = TermLists{};
      depth_ = 3;
      return true;
    }
    if (depth_ == 3) {
      current_->emplace_back();
      depth_ = 4;
      return true;
    }
    return fail("expected the notes as an object of arrays of arrays of strings");
  }
  bool end_array() override {
    if (skip_ > 0) return --skip_, after_skip();
    // Closing a term list returns to depth 3, closing a note's array to depth 2, where the next
    // path is read.
    if (depth_ == 4 || depth_ == 3) {
      --depth_;
      return true;
    }
    if (depth_ == 1 && top_ == Top::Array) {
      // Catches arrays that are too short, such as [1]. A third element has failed before this
      // point, since member_ is Done by then.
      if (!version || !have_notes) return fail("expected an array of 2 elements");
      depth_ = 0;
      return true;
    }
    return fail("unexpected end of array");
  }
  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& e) override {
    // A fault already recorded is kept, as in fail(), so the message names the first cause.
    if (fault.empty()) fault = fmt::format("{} at byte {}", e.what(), at);
    return false;
  }

 private:
  enum class Top { None, Object, Array };
  enum class Member { None, Version, Notes, Other, Done };

  bool expecting_version() const { return member_ == Member::Version; }
  bool expecting_notes() const { return member_ == Member::Notes; }

  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }
  // After a value at the top level: in the array form, notes follow version.
  bool next_top() {
    if (top_ == Top::Array) {
      if (member_ == Member::Version) {
        member_ = Member::Notes;
      } else {
        member_ = Member::Done;
      }
    } else {
      member_ = Member::None;
    }
    return true;
  }
  bool after_skip() {
    // Once the outermost skipped container has closed, the reader is back between top-level
    // members.
    if (skip_ == 0 && depth_ == 1) member_ = Member::None;
    return true;
  }
  // Shared end for plain values with no place in the cache's shape: accepted inside a skipped
  // member or as the value of an unknown one, refused elsewhere.
  bool scalar() {
    if (skip_ > 0) return true;
    if (depth_ == 1 && top_ == Top::Object && member_ == Member::Other) {
      member_ = Member::None;
      return true;
    }
    if (depth_ == 0) return fail("invalid type: expected struct Cache");
    return fail("invalid type in the cache");
  }

  Top top_ = Top::None;
  Member member_ = Member::None;
  bool seen_version_ = false;
  bool in_notes_ = false;
  // 0 is outside the top-level value, 1 inside it, 2 in the notes object, 3 in one note's array
  // and 4 in one term list. Skipped containers do not change it.
  int depth_ = 0;
  // Open containers within a skipped member; 0 when nothing is being skipped. For {"x":[[1]]} it
  // rises to 2 and falls back to 0.
  std::size_t skip_ = 0;
  std::string path_;
  TermLists* current_ = nullptr;  // the lists of `path_`
};

}  // namespace

// Writes the text by hand in the shape Reader accepts, looking up the terms in the lexicon. The
// version written here has to equal kCacheVersion, or from_json refuses the result.
std::expected<std::string, error::Error> Vocab::to_json() const {
  std::string out = "{\"version\":1,\"notes\":{";
  bool first_note = true;
  for (const auto& [path, lists] : notes_) {
    if (!first_note) out.push_back(',');
    first_note = false;
    if (!append_string(out, path)) return std::unexpected(error::Error::invalid_cache("invalid utf-8 in a path"));
    out += ":[";
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (i) out.push_back(',');
      out.push_back('[');
      for (std::size_t j = 0; j < lists[i].size(); ++j) {
        if (j) out.push_back(',');
        if (!append_string(out, lexicon_->text(lists[i][j]))) {
          return std::unexpected(error::Error::invalid_cache("invalid utf-8 in a term"));
        }
      }
      out.push_back(']');
    }
    out.push_back(']');
    // Checked after each note as well as at the end, so an oversized cache stops early instead of
    // being built in full.
    if (out.size() > kMaxCacheBytes) return std::unexpected(error::Error::invalid_cache("too large"));
  }
  out += "}}";
  if (out.size() > kMaxCacheBytes) return std::unexpected(error::Error::invalid_cache("too large"));
  return out;
}

std::expected<Vocab, error::Error> Vocab::from_json(std::string_view text, SharedLexicon lexicon) {
  if (text.size() > kMaxCacheBytes) return std::unexpected(error::Error::invalid_cache("too large"));
  // The reader takes one JSON value with white space around it, nothing else
  // (a byte-order mark included).
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(error::Error::invalid_cache("expected value at byte 0"));
  Reader reader;
  bool ok = false;
  try {
    // The last argument makes the parser refuse anything but white space after the value. A
    // handler that returns false ends the parse at once.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    if (reader.fault.empty()) reader.fault = e.what();
    ok = false;
  }
  if (!ok) return std::unexpected(error::Error::invalid_cache(reader.fault.empty() ? "malformed" : reader.fault));
  // A successful parse means that Reader has seen both members, so the optional holds a value
  // here.
  if (*reader.version != kCacheVersion) {
    return std::unexpected(error::Error::invalid_cache(fmt::format("version {}", *reader.version)));
  }
  Vocab v(std::move(lexicon));
  for (auto& [path, lists] : reader.notes) {
    if (path.empty() || path.size() > 4096) return std::unexpected(error::Error::invalid_path());
    // Surplus lists and terms are cut without an error, while a bad path fails the whole load.
    if (lists.size() > analysis::kLearnedPassages) lists.resize(analysis::kLearnedPassages);
    for (auto& list : lists) {
      std::vector<std::string> kept;
      for (auto& t : list) {
        // The limit counts kept terms, so overlong and repeated ones do not use up places.
        if (kept.size() >= analysis::kTermsPerList) break;
        if (char_count(t) > kMaxTermChars) continue;
        if (std::find(kept.begin(), kept.end(), t) != kept.end()) continue;
        kept.push_back(std::move(t));
      }
      list = std::move(kept);
    }
    // One refused note ends the load with its error; the partly filled Vocab is dropped and not
    // returned.
    if (auto r = v.replace(path, lists); !r) return std::unexpected(r.error());
  }
  return v;
}

}  // namespace knowledge::vocab
