// The read-only value view of a TOML document for the typed record readers
// (json/record.hpp), which read TOML and JSON alike through `json::View`.
//
// Kinds map to the nearest JSON kinds: every table form is an object (its
// members in document order), value arrays and arrays of tables are arrays,
// integers are signed below zero and unsigned otherwise. A date or time has
// no JSON kind: it reads as a string holding its TOML text, and messages
// name it as a date-time. A view shows the item it was made from and must
// not outlive it.
#pragma once

#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace tomldoc {

class View final : public json::View {
 public:
  explicit View(const Item& item);

  json::Kind kind() const override;
  json::Origin origin() const override { return json::Origin::Toml; }
  bool boolean() const override;
  std::int64_t signed_value() const override;
  std::uint64_t unsigned_value() const override;
  double float_value() const override;
  std::string_view string() const override;
  std::size_t size() const override;
  void elements(json::FunctionRef<bool(const json::View&)> f) const override;
  void members(json::FunctionRef<bool(const json::Member&)> f) const override;
  std::string unexpected() const override;

 private:
  const Item* item_;
  std::string datetime_text_;  // the text of a date or time, made once
};

}  // namespace tomldoc
