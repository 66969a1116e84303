/*
 * Turns JSON text into a flat node array that views read by index. The parser reports each value
 * to `Builder`, which appends a node for it and puts strings and keys in a shared pool. A
 * `DocumentView` is just a data pointer and a node index, with node 0 as the root.
 */
#include "json/document.hpp"

#include <vector>

#include "parser.hpp"

namespace json {

// Values in pre-order: a container's children follow it, each child's
// subtree ends where its next sibling starts. Strings live in one pool.
struct DocumentData {
  // For `{"a":[1,2]}` the object is node 0 and the array node 1, both with next 4; the numbers are
  // nodes 2 and 3, with next 3 and 4.
  struct Node {
    Kind kind = Kind::Null;
    bool flag = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::size_t str = 0, str_len = 0;  // string value, in the pool
    std::size_t key = 0, key_len = 0;  // member key, in the pool
    std::size_t key_end = 0;           // offset after the key's closing quote
    std::size_t begin = 0, end = 0;    // offsets of the value in the text
    std::size_t next = 0;              // index after this subtree
    std::size_t count = 0;             // children
  };
  std::string text;
  std::string pool;
  std::vector<Node> nodes;

  std::string_view pooled(std::size_t off, std::size_t len) const { return std::string_view(pool).substr(off, len); }

  // `at_byte` moves the column from the bytes read before the offset to the byte standing there.
  Position position_after(std::size_t consumed, bool at_byte) const {
    Position p;
    detail::position_after(text, consumed, p.line, p.column);
    if (at_byte) ++p.column;
    return p;
  }
};

namespace {

class Builder {
 public:
  explicit Builder(DocumentData& d) : d_(d) {}

  void null(detail::Span s) { add(Kind::Null, s); }
  void boolean(bool b, detail::Span s) { add(Kind::Boolean, s).flag = b; }
  void unsigned_number(std::uint64_t v, detail::Span s) { add(Kind::Unsigned, s).u = v; }
  void signed_number(std::int64_t v, detail::Span s) { add(Kind::Signed, s).i = v; }
  void float_number(double v, detail::Span s) { add(Kind::Float, s).f = v; }
  void string(std::string&& str, detail::Span s) {
    auto& n = add(Kind::String, s);
    n.str = d_.pool.size();
    n.str_len = str.size();
    d_.pool += str;
  }
  void begin_array(std::size_t at) { open(Kind::Array, at); }
  void end_array(std::size_t at) { close(at); }
  void begin_object(std::size_t at) { open(Kind::Object, at); }
  void end_object(std::size_t at) { close(at); }
  // The key waits here for the value that follows; a container's node takes it in `add` before an
  // inner key can overwrite it.
  void key(std::string&& k, detail::Span s) {
    key_ = d_.pool.size();
    key_len_ = k.size();
    key_end_ = s.end;
    d_.pool += k;
  }

 private:
  // `next` is final for a scalar and provisional for a container until `close`. The returned
  // reference holds only until the next `add`, which may move the nodes.
  DocumentData::Node& add(Kind kind, detail::Span s) {
    std::size_t idx = d_.nodes.size();
    auto& n = d_.nodes.emplace_back();
    n.kind = kind;
    n.begin = s.begin;
    n.end = s.end;
    n.next = idx + 1;
    if (!open_.empty()) {
      auto& parent = d_.nodes[open_.back()];
      ++parent.count;
      if (parent.kind == Kind::Object) {
        d_.nodes[idx].key = key_;
        d_.nodes[idx].key_len = key_len_;
        d_.nodes[idx].key_end = key_end_;
      }
    }
    return d_.nodes[idx];
  }
  void open(Kind kind, std::size_t at) {
    add(kind, detail::Span{at, at + 1});
    // Pushed after `add`, or the container would count as its own child.
    open_.push_back(d_.nodes.size() - 1);
  }
  void close(std::size_t at) {
    auto& n = d_.nodes[open_.back()];
    n.end = at + 1;
    // Every node added since `open` is a descendant, so the current size is the index after the
    // subtree.
    n.next = d_.nodes.size();
    open_.pop_back();
  }

  DocumentData& d_;
  std::vector<std::size_t> open_;
  std::size_t key_ = 0, key_len_ = 0, key_end_ = 0;
};

}  // namespace

std::expected<Document, ParseError> Document::parse(std::string_view text, std::size_t max_depth) {
  // Held on the heap, so the raw pointer in a view survives a move of the `Document`; a failed
  // parse drops it whole.
  auto data = std::make_shared<DocumentData>();
  data->text = std::string(text);
  Builder b(*data);
  detail::Parser<Builder> p(data->text, max_depth, b);
  ParseError e;
  if (!p.run(e)) return std::unexpected(std::move(e));
  Document d;
  d.data_ = std::move(data);
  return d;
}

Kind DocumentView::kind() const { return doc_->nodes[node_].kind; }
// The scalar getters read one field without converting: `signed_value` on an Unsigned node gives
// the initial 0.
bool DocumentView::boolean() const { return doc_->nodes[node_].flag; }
std::int64_t DocumentView::signed_value() const { return doc_->nodes[node_].i; }
std::uint64_t DocumentView::unsigned_value() const { return doc_->nodes[node_].u; }
double DocumentView::float_value() const { return doc_->nodes[node_].f; }
std::string_view DocumentView::string() const {
  const auto& n = doc_->nodes[node_];
  return doc_->pooled(n.str, n.str_len);
}
std::size_t DocumentView::size() const { return doc_->nodes[node_].count; }

void DocumentView::elements(FunctionRef<bool(const View&)> f) const {
  const auto& n = doc_->nodes[node_];
  if (n.kind != Kind::Array) return;
  // Hops from child to child over whole subtrees; an empty array has `next` equal to `node_ + 1`,
  // so the loop never runs.
  for (std::size_t c = node_ + 1; c < n.next; c = doc_->nodes[c].next) {
    DocumentView child(doc_, c);
    if (!f(child)) return;
  }
}

void DocumentView::members(FunctionRef<bool(const Member&)> f) const {
  const auto& n = doc_->nodes[node_];
  if (n.kind != Kind::Object) return;
  for (std::size_t c = node_ + 1; c < n.next; c = doc_->nodes[c].next) {
    const auto& cn = doc_->nodes[c];
    DocumentView child(doc_, c);
    if (!f(Member{doc_->pooled(cn.key, cn.key_len), child, doc_->position_after(cn.key_end, false)})) return;
  }
}

std::optional<Position> DocumentView::position(Spot spot) const {
  const auto& n = doc_->nodes[node_];
  bool container = n.kind == Kind::Array || n.kind == Kind::Object;
  // For `[1,2]` at the start of the text the columns are Value 0, BeforeEnd 4, End 5 and Begin 1.
  switch (spot) {
    case Spot::Value: return doc_->position_after(container ? n.begin : n.end, false);
    case Spot::End: return doc_->position_after(n.end, false);
    case Spot::BeforeEnd: return doc_->position_after(container ? n.end - 1 : n.end, false);
    case Spot::Begin: return doc_->position_after(n.begin, true);
  }
  return std::nullopt;
}

}  // namespace json
