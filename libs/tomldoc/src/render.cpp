// Lays a document out again: sections in the order of their headers, each
// followed by its key lines in the order they were written. Parsed parts
// carry their own text; built parts get the default layout.
#include <algorithm>
#include <limits>

#include "format.hpp"
#include "extra.hpp"
#include "tomldoc/document.hpp"

namespace tomldoc {

namespace {
// Turns a document tree back into text in two passes. Tables that need a header line are first
// gathered and sorted, then the root's own lines are written, then each header with its lines.
// Root lines must come first, because a key line written after a header would belong to that
// table. Sections and key lines share one ordering scheme: a parsed part sorts by its position,
// and a part without one sorts just behind the last position met before it, or by this minimum if
// there was none. Output gathers in one string, which the layout code also inspects.
constexpr std::int64_t kBeforeAll = std::numeric_limits<std::int64_t>::min();
}

class Renderer {
 public:
  std::string out;

  void document(const Document& doc) {
    if (doc.byte_order_mark_) out += "\xEF\xBB\xBF";
    const Item& root = doc.root_;
    std::vector<Section> sections;
    std::vector<const Key*> path;
    Order start{kBeforeAll, 0};
    collect(root, start, path, sections);
    sort_stably(sections);
    body(root);
    for (const Section& s : sections) {
      header(s);
      body(*s.table);
    }
    out += doc.trailing_;
  }

  void value(const Item& v) {
    switch (v.kind_) {
      case Kind::String:
        // Kept source text wins over the stored value here and in the other scalar cases, so code
        // that changes a value must also clear `repr_`, or the old text is written.
        if (v.repr_) {
          out += *v.repr_;
        } else {
          detail::append_basic_string(out, v.text_);
        }
        return;
      case Kind::Integer:
        if (v.repr_) {
          out += *v.repr_;
        } else {
          out += std::to_string(v.integer_);
        }
        return;
      case Kind::Float:
        if (v.repr_) {
          out += *v.repr_;
        } else {
          detail::append_float(out, v.float_);
        }
        return;
      case Kind::Boolean:
        out += v.repr_ ? *v.repr_ : (v.boolean_ ? "true" : "false");
        return;
      case Kind::OffsetDateTime:
      case Kind::LocalDateTime:
      case Kind::LocalDate:
      case Kind::LocalTime:
        if (v.repr_) {
          out += *v.repr_;
        } else {
          detail::append_datetime(out, v.extra().datetime);
        }
        return;
      case Kind::Array:
      case Kind::ArrayOfTables: {
        out += '[';
        const auto& els = v.elements_;
        // The decoration of a table in an array of tables belongs to its
        // header line, which has no place here.
        bool own_decor = v.kind_ == Kind::Array;
        for (std::size_t k = 0; k < els.size(); ++k) {
          // Only elements after the first get a default space, giving `[1, true]`.
          const char* dflt = k == 0 ? "" : " ";
          out += own_decor && els[k].decor_.prefix ? *els[k].decor_.prefix : dflt;
          value(els[k]);
          out += own_decor && els[k].decor_.suffix ? *els[k].decor_.suffix : "";
          if (k + 1 < els.size() || (v.kind_ == Kind::Array && v.extra().trailing_comma)) out += ',';
        }
        out += v.kind_ == Kind::Array ? v.extra().trailing.value_or("") : "";
        out += ']';
        return;
      }
      // The form is not looked at, so a table that would normally have a header is also written in
      // braces when it is reached as a value.
      case Kind::Table:
        inline_table(v);
        return;
    }
  }

 private:
  using Order = std::pair<std::int64_t, std::int64_t>;

  // Points into the document, which must not change while rendering. The path is a copy because
  // `collect` pops its own as it returns.
  struct Section {
    const Item* table;
    std::vector<const Key*> path;
    bool array_element;
    Order order;
  };

  struct Leaf {
    const Entry* entry;
    std::vector<const Key*> path;  // dotted tables between the section and the entry
    Order order;
  };

  // Counts up across sections and key lines alike and is never reset. Only the relative order of
  // its numbers matters.
  std::int64_t seq_ = 0;

  // Orders by `order`, ties kept in the order gathered.
  template <class T>
  static void sort_stably(std::vector<T>& v) {
    // The index is the second part of each key, so equal orders keep their gathered order even
    // though `std::sort` is not stable. Each index occurs once, so no element is moved from twice.
    std::vector<std::pair<Order, std::size_t>> keys;
    keys.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) keys.emplace_back(v[k].order, k);
    if (std::is_sorted(keys.begin(), keys.end())) return;
    std::sort(keys.begin(), keys.end());
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (const auto& key : keys) sorted.push_back(std::move(v[key.second]));
    v = std::move(sorted);
  }

  // An implicit table exists only through the headers below it. It needs its own line once it
  // holds something that must be written as a key line: a value or a dotted table.
  static bool needs_header(const Item& t) {
    if (t.form_ == TableForm::Standard) return true;
    if (t.form_ != TableForm::Implicit) return false;
    for (const Entry& e : t.entries_) {
      if (e.item.is_value() || (e.item.kind_ == Kind::Table && e.item.form_ == TableForm::Dotted)) return true;
    }
    return false;
  }

  // Gathers the tables that get a header line below `t`. A table without a
  // place of its own goes after everything already gathered under its parent.
  Order collect(const Item& t, Order cur, std::vector<const Key*>& path, std::vector<Section>& out) {
    for (const Entry& e : t.entries_) {
      const Item& it = e.item;
      if (it.kind_ == Kind::Table && it.form_ != TableForm::Inline) {
        path.push_back(&e.key);
        Order mine = cur;
        if (needs_header(it)) {
          mine = it.extra().position >= 0 ? Order{it.extra().position, 0} : Order{cur.first, ++seq_};
          out.push_back(Section{&it, path, false, mine});
        }
        // Runs for tables without a header too, since implicit and dotted tables can hold sections
        // further down.
        cur = std::max(cur, collect(it, std::max(cur, mine), path, out));
        path.pop_back();
      } else if (it.kind_ == Kind::ArrayOfTables) {
        path.push_back(&e.key);
        // Each element is followed by its own subtables before the next element gets an order, so
        // a built subtable stays with the element it belongs to.
        for (const Item& el : it.elements_) {
          Order mine = el.extra().position >= 0 ? Order{el.extra().position, 0} : Order{cur.first, ++seq_};
          out.push_back(Section{&el, path, true, mine});
          cur = std::max(cur, collect(el, std::max(cur, mine), path, out));
        }
        path.pop_back();
      }
    }
    return cur;
  }

  // A byte order mark alone still counts as the start, so no line break or blank line is put
  // between it and the first line.
  bool at_text_start() const { return out.empty() || out == "\xEF\xBB\xBF"; }

  void line_start() {
    if (!at_text_start() && out.back() != '\n') out += '\n';
  }

  // The line break comes first, in case the text before it ended without one. By default a blank
  // line then separates the header from what precedes it, except at the start of the text.
  void header(const Section& s) {
    line_start();
    const Item& t = *s.table;
    out += t.decor_.prefix.value_or(at_text_start() ? "" : "\n");
    out += s.array_element ? "[[" : "[";
    // Header keys kept from parsing are written with their own spacing. Otherwise the name is
    // built from the path, as in `[t.sub]`.
    if (!t.extra().header.empty()) {
      for (std::size_t k = 0; k < t.extra().header.size(); ++k) {
        if (k) out += '.';
        key(t.extra().header[k], "", "");
      }
    } else {
      for (std::size_t k = 0; k < s.path.size(); ++k) {
        if (k) out += '.';
        detail::append_key(out, *s.path[k]);
      }
    }
    out += s.array_element ? "]]" : "]";
    out += t.decor_.suffix.value_or("");
    out += t.extra().eol.value_or("\n");
  }

  void key(const Key& k, const char* prefix, const char* suffix) {
    out += k.decor.prefix.value_or(prefix);
    detail::append_key(out, k);
    out += k.decor.suffix.value_or(suffix);
  }

  // `cur` is shared by reference through the recursion, so a new key in a dotted table sorts right
  // after its siblings there. With `a.b` at 0 and `c` at 1, a new `a.d` gets {0, 1} and lands
  // between them.
  void leaves(const Item& t, bool in_inline, std::vector<const Key*>& path, std::int64_t& cur,
              std::vector<Leaf>& out_leaves) {
    for (const Entry& e : t.entries_) {
      bool dotted = e.item.kind_ == Kind::Table && e.item.form_ == TableForm::Dotted;
      // Inside braces there are no header lines, so everything but a dotted table must be written
      // as a key and value. In a section, other tables are left to `collect`.
      bool leaf = in_inline ? !dotted : e.item.is_value();
      if (leaf) {
        Order order = e.position >= 0 ? Order{e.position, 0} : Order{cur, ++seq_};
        if (e.position >= 0) cur = std::max(cur, e.position);
        out_leaves.push_back(Leaf{&e, path, order});
      } else if (dotted) {
        path.push_back(&e.key);
        leaves(e.item, in_inline, path, cur, out_leaves);
        path.pop_back();
      }
    }
  }

  std::vector<Leaf> sorted_leaves(const Item& t, bool in_inline) {
    std::vector<Leaf> ls;
    std::vector<const Key*> path;
    std::int64_t cur = kBeforeAll;
    leaves(t, in_inline, path, cur, ls);
    sort_stably(ls);
    return ls;
  }

  void keyval(const Leaf& l, bool in_inline) {
    const Entry& e = *l.entry;
    const char* first_prefix = in_inline ? " " : "";
    bool first = true;
    // The dotted prefix is taken as written if the entry has one, otherwise from the tables passed
    // on the way down. Only the first part printed gets the leading space used inside braces.
    if (e.dotted) {
      for (const Key& k : *e.dotted) {
        key(k, first ? first_prefix : "", "");
        out += '.';
        first = false;
      }
    } else {
      for (const Key* k : l.path) {
        out += first ? first_prefix : "";
        detail::append_key(out, *k);
        out += '.';
        first = false;
      }
    }
    key(e.key, first ? first_prefix : "", " ");
    out += '=';
    // A section written inline here has header decoration, not value decoration.
    bool own_decor = e.item.is_value();
    out += own_decor && e.item.decor_.prefix ? *e.item.decor_.prefix : " ";
    value(e.item);
    out += own_decor && e.item.decor_.suffix ? *e.item.decor_.suffix : "";
  }

  void body(const Item& t) {
    for (const Leaf& l : sorted_leaves(t, false)) {
      // An entry may carry an empty line ending, as the last line of a text can, so the break is
      // checked before each line as well as written after it.
      line_start();
      keyval(l, false);
      out += l.entry->eol.value_or("\n");
    }
  }

  void inline_table(const Item& t) {
    out += '{';
    std::vector<Leaf> ls = sorted_leaves(t, true);
    for (std::size_t k = 0; k < ls.size(); ++k) {
      if (k) out += ',';
      keyval(ls[k], true);
    }
    // The default space before the brace is dropped for an empty table, giving `{}` rather than `{
    // }`.
    out += t.extra().trailing.value_or(ls.empty() ? "" : " ");
    out += '}';
  }
};

std::string Document::render() const {
  Renderer r;
  r.document(*this);
  // `r.out` is a member, not a local variable, so without the explicit move it would be copied.
  return std::move(r.out);
}

std::string render_value(const Item& value) {
  Renderer r;
  r.value(value);
  return std::move(r.out);
}

}  // namespace tomldoc
