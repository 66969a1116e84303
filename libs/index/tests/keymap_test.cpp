// The lookup maps' hash map against a plain map, through random inserts and
// erases, with hashes that collide on purpose so that probe runs wrap
// around the table and erasing has to move later slots back.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "index/lookup/keymap.hpp"

namespace {

using vt::index::lookup::KeyMap;

struct Hashing {
  const char* name;
  std::uint64_t (*hash)(unsigned key);
};

void expect_same(const KeyMap<unsigned>& map, const std::map<std::string, unsigned>& want, const Hashing& h,
                 unsigned keys, std::size_t step) {
  ASSERT_EQ(map.size(), want.size()) << h.name << " at step " << step;
  for (unsigned k = 0; k < keys; ++k) {
    const std::string key = "key " + std::to_string(k);
    const unsigned* found = map.find(key, h.hash(k));
    auto it = want.find(key);
    if (it == want.end()) {
      EXPECT_EQ(found, nullptr) << h.name << ": " << key << " at step " << step;
    } else {
      ASSERT_NE(found, nullptr) << h.name << ": " << key << " at step " << step;
      EXPECT_EQ(*found, it->second) << h.name << ": " << key;
    }
  }
  std::map<std::string, unsigned> listed;
  for (const auto& e : map.entries()) listed.emplace(e.key, e.value);
  EXPECT_EQ(listed, want) << h.name << " at step " << step;
}

TEST(KeyMap, AgreesWithAPlainMapThroughInsertsAndErases) {
  const Hashing hashings[] = {
      {"spread", [](unsigned k) -> std::uint64_t { return (std::uint64_t{k} * 0x9E3779B97F4A7C15ull) ^ (k << 7); }},
      // Few home slots and few tags: long runs, keys told apart only by text.
      {"colliding", [](unsigned k) -> std::uint64_t { return (static_cast<std::uint64_t>(k % 3) << 32) | (k % 5); }},
      // Homes at the table's end, so runs wrap around to its start.
      {"wrapping", [](unsigned k) -> std::uint64_t { return static_cast<std::uint64_t>(0xFFFFFFF0u + k % 9); }},
  };
  constexpr unsigned kKeys = 300;
  for (const Hashing& h : hashings) {
    KeyMap<unsigned> map;
    std::map<std::string, unsigned> want;
    std::mt19937 rng(7);
    for (std::size_t step = 0; step < 4000; ++step) {
      const unsigned k = rng() % kKeys;
      const std::string key = "key " + std::to_string(k);
      // Mostly inserts at first, mostly erases later, so the map grows past
      // several table sizes and then empties.
      const bool insert = rng() % 100 < (step < 2000 ? 75u : 25u);
      if (insert) {
        unsigned& v = map.get(key, h.hash(k));
        v += k + 1;
        want[key] += k + 1;
      } else {
        map.erase(key, h.hash(k));
        want.erase(key);
      }
      if (step % 97 == 0) expect_same(map, want, h, kKeys, step);
    }
    expect_same(map, want, h, kKeys, 4000);
  }
}

}  // namespace
