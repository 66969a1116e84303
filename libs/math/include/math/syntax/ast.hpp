// The syntax tree of one math formula.
//
// A `Node` is a value: it owns its children and copies deeply. Trees made by
// `math::syntax::parse::parse` are at most a few hundred levels deep (the
// parser bounds nesting), so walking, copying and destroying them recursively
// is safe on any stack the program runs with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace math::syntax::ast {

// Spacing class of a glyph.
enum class Atom : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct };

// The nine glyph faces; the draw list reports them by `face_name`.
enum class Face : std::uint8_t { Roman, Italic, Bold, BoldItalic, Mono, Blackboard, Calligraphic, Script, Symbol };

enum class EnvKind : std::uint8_t { Matrix, Pmatrix, Bmatrix, Vmatrix, Cases, Aligned };

enum class FracStyle : std::uint8_t { Auto, Display, Text };

struct Node;

// An owned child node with value semantics: copying copies the subtree.
// Empty only where a field is documented as optional.
class Owned {
 public:
  Owned() = default;
  Owned(Node node);  // NOLINT(google-explicit-constructor): a child is built from a node
  Owned(const Owned& other);
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& other);
  Owned& operator=(Owned&&) noexcept = default;
  ~Owned();

  explicit operator bool() const { return ptr_ != nullptr; }
  Node& operator*() const { return *ptr_; }
  Node* operator->() const { return ptr_.get(); }
  Node* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<Node> ptr_;
};

struct Row {
  std::vector<Node> items;
};

struct Glyph {
  char32_t ch = 0;
  Atom cls = Atom::Ord;
  Face face = Face::Roman;
};

// An upright operator name such as `sin` or `lim`.
struct OpName {
  std::string text;  // UTF-8
};

struct Text {
  std::string text;  // UTF-8, verbatim
};

struct Frac {
  Owned num;
  Owned den;
  FracStyle style = FracStyle::Auto;
};

struct Sqrt {
  Owned body;
  Owned index;  // optional
};

struct Scripts {
  Owned base;
  Owned sub;  // optional
  Owned sup;  // optional
};

struct Accent {
  Owned body;
  char32_t mark = 0;  // a combining character
};

struct LeftRight {
  Owned body;  // always a Row
  std::optional<char32_t> left;
  std::optional<char32_t> right;
};

struct Matrix {
  std::vector<std::vector<Node>> rows;
  EnvKind kind = EnvKind::Matrix;
};

struct Space {
  float em = 0;  // may be negative
};

struct Node {
  using Variant = std::variant<Row, Glyph, OpName, Text, Frac, Sqrt, Scripts, Accent, LeftRight, Matrix, Space>;
  Variant v;

  Node() : v(Row{}) {}
  // Each variant converts to a node.
  Node(Row n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Glyph n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(OpName n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Text n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Frac n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Sqrt n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Scripts n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Accent n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(LeftRight n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Matrix n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)
  Node(Space n) : v(std::move(n)) {}  // NOLINT(google-explicit-constructor)

  template <class T>
  T* get_if() {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }
};

inline Owned::Owned(Node node) : ptr_(std::make_unique<Node>(std::move(node))) {}
inline Owned::Owned(const Owned& other) : ptr_(other.ptr_ ? std::make_unique<Node>(*other.ptr_) : nullptr) {}
inline Owned& Owned::operator=(const Owned& other) {
  if (this != &other) ptr_ = other.ptr_ ? std::make_unique<Node>(*other.ptr_) : nullptr;
  return *this;
}
inline Owned::~Owned() = default;

}  // namespace math::syntax::ast
