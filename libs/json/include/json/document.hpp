// A JSON text parsed for typed reading: members keep their source order and
// their duplicates, and every value knows where it stands in the text, so
// messages can say " at line {} column {}".
//
// Parsing follows the strict rules of `json::parse` (same errors, same depth
// cap). The document owns a copy of the text and its values; views into it
// stay valid while the document lives, moves included.
#pragma once

#include <memory>
#include <string_view>

#include "json/json.hpp"
#include "json/view.hpp"

namespace json {

struct DocumentData;

class DocumentView final : public View {
 public:
  DocumentView(const DocumentData* doc, std::size_t node) : doc_(doc), node_(node) {}

  Kind kind() const override;
  Origin origin() const override { return Origin::Text; }
  bool boolean() const override;
  std::int64_t signed_value() const override;
  std::uint64_t unsigned_value() const override;
  double float_value() const override;
  std::string_view string() const override;
  std::size_t size() const override;
  void elements(FunctionRef<bool(const View&)> f) const override;
  void members(FunctionRef<bool(const Member&)> f) const override;
  std::optional<Position> position(Spot spot) const override;

 private:
  const DocumentData* doc_;
  std::size_t node_;
};

class Document {
 public:
  static std::expected<Document, ParseError> parse(std::string_view text, std::size_t max_depth);

  DocumentView root() const { return DocumentView(data_.get(), 0); }

 private:
  std::shared_ptr<const DocumentData> data_;
};

}  // namespace json
