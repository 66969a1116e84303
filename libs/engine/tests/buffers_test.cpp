/*
 * Exercises the in-memory edit buffer and the splice function beneath plain text edits. A buffer
 * holds its text, the saved text and steps for undo and redo; edits go in through apply, and undo
 * and redo walk the steps, returning false when none is left. The tests pin the limits on text
 * size, step count and history bytes, and check that a refused edit leaves the buffer as it was.
 */
#include "engine/vault/buffers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using engine::vault::buffers::Buffer;
using engine::vault::buffers::kMaxBufferBytes;
using engine::vault::buffers::kMaxSteps;
using engine::vault::buffers::splice;

TEST(Buffer, RangeErrorsChangeNothingAndNameTheFirstBadOffset) {
  struct Case {
    std::size_t start, end;
    const char* message;
  };
  // "é" is two bytes at 1..3.
  const Case cases[] = {
      {3, 2, "invalid byte range: byte range 3..2 is invalid for a string of 5 bytes"},
      {0, 6, "invalid byte range: byte range 0..6 is invalid for a string of 5 bytes"},
      {2, 2, "invalid byte range: byte offset 2 is not a char boundary"},
      {2, 3, "invalid byte range: byte offset 2 is not a char boundary"},
      {0, 2, "invalid byte range: byte offset 2 is not a char boundary"},
  };
  // One good edit comes first, so a refused one can be seen to leave both the text and the single
  // undo step alone. Range order and length are checked before char boundaries: 3..2 is reported
  // as a bad range although 2 also falls inside the "é".
  for (const auto& c : cases) {
    Buffer b("a.md", "aébc");
    ASSERT_TRUE(b.apply(0, 1, "x").has_value());
    auto r = b.apply(c.start, c.end, "zz");
    ASSERT_FALSE(r.has_value()) << c.start << ".." << c.end;
    EXPECT_EQ(r.error().code(), "invalid_path");
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(b.text, "xébc");
    EXPECT_EQ(b.undo_steps.size(), 1u);
  }
}

TEST(Buffer, UndoRedoAndDirtiness) {
  Buffer b("a.md", "hello");
  EXPECT_FALSE(b.undo().value());
  EXPECT_FALSE(b.redo().value());
  ASSERT_TRUE(b.apply(5, 5, " world").has_value());
  EXPECT_TRUE(b.is_dirty());
  EXPECT_TRUE(b.undo().value());
  EXPECT_EQ(b.text, "hello");
  EXPECT_FALSE(b.is_dirty());
  EXPECT_TRUE(b.redo().value());
  EXPECT_EQ(b.text, "hello world");
  EXPECT_TRUE(b.undo().value());
  // An empty edit is still a step and clears redo.
  ASSERT_TRUE(b.apply(0, 0, "").has_value());
  // The earlier undo had moved the only step to redo, so this one step is the empty edit itself.
  EXPECT_EQ(b.undo_steps.size(), 1u);
  EXPECT_FALSE(b.redo().value());
  b.reset("new");
  EXPECT_EQ(b.saved, "new");
  EXPECT_TRUE(b.undo_steps.empty());
  EXPECT_EQ(b.history_bytes(), 0u);
}

TEST(Buffer, KeepsAtMostAThousandSteps) {
  Buffer b("a.md", "");
  // One append more than the limit, so exactly one step has to be dropped, and it must be the
  // oldest.
  for (int i = 0; i < 1001; ++i) ASSERT_TRUE(b.apply(b.text.size(), b.text.size(), "x").has_value());
  EXPECT_EQ(b.undo_steps.size(), kMaxSteps);
  int undone = 0;
  while (b.undo().value()) ++undone;
  EXPECT_EQ(undone, 1000);
  EXPECT_EQ(b.text, "x");  // the first edit can no longer be undone
}

TEST(Buffer, SizeCapIsInclusive) {
  // Starting one byte below the cap lets the first insert land exactly on it, at 52428800, and the
  // second go one over.
  Buffer b("big.md", std::string(kMaxBufferBytes - 1, 'a'));
  ASSERT_TRUE(b.apply(0, 0, "b").has_value());
  auto r = b.apply(0, 0, "c");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "too_large");
  EXPECT_EQ(r.error().message(), "buffer `big.md` is 52428801 bytes, over the 52428800 byte cap");
  EXPECT_EQ(b.text.size(), kMaxBufferBytes);
}

TEST(Buffer, HistoryIsBoundedInBytesDroppingOldestEdits) {
  // 48 MiB stays below the 50 MiB buffer cap, so one insert fits but two in a row would not.
  const std::size_t chunk = std::size_t{48} << 20;
  Buffer b("a.md", "");
  const std::string big(chunk, 'x');
  // Each step keeps 48 MiB; six of them pass the 256 MiB bound.
  for (int i = 0; i < 6; ++i) {
    // Inserting and then deleting everything keeps the text within its cap while each step adds to
    // the history.
    if (i % 2 == 0) {
      ASSERT_TRUE(b.apply(0, 0, big).has_value());
    } else {
      ASSERT_TRUE(b.apply(0, b.text.size(), "").has_value());
    }
    EXPECT_LE(b.history_bytes(), engine::vault::buffers::kMaxHistoryBytes);
  }
  // Five steps hold 240 MiB and six would hold 288 MiB, over the 256 MiB bound, so the first
  // insert is dropped.
  EXPECT_EQ(b.undo_steps.size(), 5u);
  int undone = 0;
  while (b.undo().value()) ++undone;
  EXPECT_EQ(undone, 5);
  EXPECT_EQ(b.text, big);  // the state after the first, dropped, edit
}

TEST(Splice, ChecksOverflowAndRange) {
  // The third argument is a length, not an end offset as in Buffer::apply: one byte is replaced at
  // offset 1.
  EXPECT_EQ(splice("abc", 1, 1, "XY").value(), "aXYc");
  // Added without a check, this sum would wrap round to 1 and look like a valid end.
  auto over = splice("abc", SIZE_MAX, 2, "");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), fmt::format("invalid byte range: offset {} + 2 overflows", SIZE_MAX));
  EXPECT_FALSE(splice("abc", 2, 2, "").has_value());
}
