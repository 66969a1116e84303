// Any bytes: the strict reader either refuses them with a positioned message
// or gives a value that both writers spell and that reads back equal; the
// source-order document agrees with the plain reader; the depth cap holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"

namespace {

std::size_t depth_of(const json::Value& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json::Value*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [v, d] = stack.back();
    stack.pop_back();
    if (!v->is_array() && !v->is_object()) continue;
    if (d + 1 > deepest) deepest = d + 1;
    for (const auto& e : *v) stack.emplace_back(&e, d + 1);
  }
  return deepest;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// A record with every kind of field reader, to walk whatever the input is.
struct Sample {
  std::string name;
  std::optional<std::uint16_t> port;
  std::vector<std::int8_t> small;
  std::map<std::string, double> weights;
  std::size_t mode = 0;
  json::Value rest;
};
constexpr std::string_view kModes[] = {"a", "b", "c"};

json::ReadResult read_sample(const json::View& v, Sample& s, json::UnknownFields unknown) {
  return json::read_record(
      v, "Sample",
      {json::required("name", s.name), json::defaulted("port", s.port), json::defaulted("small", s.small),
       json::defaulted("weights", s.weights),
       json::custom("mode", false, [&](const json::View& x) { return json::read_enum(x, kModes, s.mode); }),
       json::defaulted("rest", s.rest),
       json::custom("inner", false, [&](const json::View& x) { return read_sample(x, s, json::UnknownFields::Skip); })},
      unknown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cap = data[0] % 40;  // first byte: the depth cap
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto v = json::parse(text, cap);
  auto doc = json::Document::parse(text, cap);
  check(v.has_value() == doc.has_value());
  if (!v) {
    check(doc.error().message == v.error().message);
    check(v.error().line >= 1);
    return 0;
  }
  check(depth_of(*v) <= cap);
  check(json::to_value(doc->root()) == *v);  // duplicates: the last one wins in both

  for (auto unknown : {json::UnknownFields::Skip, json::UnknownFields::Refuse}) {
    Sample a, b;
    auto from_value = read_sample(json::ValueView(*v), a, unknown);
    auto from_text = read_sample(doc->root(), b, unknown);
    if (!from_value) check(!from_value.error().message.empty() && !from_value.error().position);
    if (!from_text) check(from_text.error().position.has_value());
  }

  for (auto written : {json::write_compact(*v), json::write_pretty(*v)}) {
    check(written.has_value());
    auto back = json::parse(*written, cap);
    check(back.has_value());
    check(*back == *v);
    auto again = json::write_compact(*back);
    check(again.has_value() && *again == *json::write_compact(*v));
  }
  return 0;
}
