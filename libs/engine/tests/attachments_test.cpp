/*
 * Checks how attachments are typed, named, stored and linked, first through the plain helper
 * functions and then through the `attachment.save` and `attachment.save_path` commands on a
 * temporary vault. Bytes for the first command are encoded to base64 here, pass through the
 * command and are read back from disk; the second command reads them from a file outside the
 * vault. Each vault test must call `open()` before it runs a command, and some then change the
 * live session's configuration, so the order of steps within a test matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "vault/attachments.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;
namespace att = engine::vault::attachments;

// Standard base64 with padding. Each group of three bytes becomes a 24-bit number that is read out
// six bits at a time. "MZ" has two bytes, 0x4D 0x5A, which give the indexes 19, 21 and 40 and so
// "TVo=". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as `i + 2 < size` because `size - 2` would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char matter: where char is signed, a byte such as 0x89 would otherwise
    // become negative and spill ones into the higher bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One byte left over: its 8 bits need two characters, and two padding signs fill the group of
  // four.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // Two bytes left over are 16 bits, so three characters are needed and the loop stops at shift
    // 6.
    for (int k = 18; k >= 6; k -= 6) out += kAlphabet[(v >> k) & 63];
    out += "=";
  }
  return out;
}

// Signatures only, with no image data behind them. That is enough, because the type check looks at
// the leading bytes and does not decode the picture.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);
const std::string kJpeg("\xFF\xD8\xFF\xE0", 4);

TEST(AttachmentTypes, NamedTypesSignaturesAndSvgProbe) {
  // The name is trimmed and lower-cased, but `jpg` and `jpeg` stay distinct, so a file keeps the
  // spelling it came with.
  EXPECT_EQ(att::check_extension(" PNG "), "png");
  EXPECT_EQ(att::check_extension("Jpeg"), "jpeg");
  EXPECT_EQ(att::check_extension("jpg"), "jpg");
  EXPECT_EQ(att::check_extension("exe"), std::nullopt);
  EXPECT_EQ(att::check_extension(""), std::nullopt);

  EXPECT_EQ(att::sniff(kPng), "png");
  EXPECT_EQ(att::sniff(kPng.substr(0, 7)), std::nullopt);
  EXPECT_EQ(att::sniff(kJpeg), "jpeg");
  EXPECT_EQ(att::sniff("GIF89a"), "gif");
  // The length is passed explicitly because the size field holds zero bytes, where a plain C
  // string would end. WAVE files start with RIFF as well, so the four bytes at offset 8 decide.
  EXPECT_EQ(att::sniff(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "webp");
  EXPECT_EQ(att::sniff(std::string("RIFF\x10\0\0\0WAVE", 12)), std::nullopt);
  EXPECT_EQ(att::sniff("%PDF-1.7"), "pdf");

  struct Svg {
    std::string bytes;
    bool ok;
  };
  // A byte order mark, blanks and an XML declaration may come before the tag. A declaration that
  // is not closed is refused, and so are 300 blanks before the tag.
  const Svg svgs[] = {
      {"\xEF\xBB\xBF  \n<?xml version=\"1.0\"?>\n<svg/>", true},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
      {"plain words", false},
      {"", false},
      {"<?xml version=\"1.0\" <svg/>", false},
      {std::string(300, ' ') + "<svg/>", false},
  };
  for (const auto& c : svgs) EXPECT_EQ(att::looks_like_svg(c.bytes), c.ok) << c.bytes;
}

TEST(AttachmentNames, StemFromHint) {
  struct Case {
    std::string hint;
    std::string stem;
  };
  // Both slash styles separate folders, and only the last extension is cut. Control characters are
  // dropped, while characters with a meaning in links become `-`. Blanks at the end of the stem
  // are kept, and an empty result means that the hint held no usable name.
  const Case cases[] = {
      {"C:\\Users\\me\\scan.final.PDF", "scan.final"},
      {"../../x/.hidden", "hidden"},
      {"...", ""},
      {"", ""},
      {"a/", ""},
      {"photo", "photo"},
      {"tab\there.png", "tabhere"},
      {"a#b^c[d]e|f.png", "a-b-c-d-e-f"},
      {"trailing  .png", "trailing  "},
      {"name . ", "name "},
  };
  for (const auto& c : cases) EXPECT_EQ(att::stem_from_hint(c.hint), c.stem) << c.hint;
  // Cut to at most 120 bytes without splitting a character.
  std::string long_hint;
  for (int i = 0; i < 100; ++i) long_hint += "\xC3\xA9";  // é, two bytes
  const std::string stem = att::stem_from_hint(long_hint);
  EXPECT_EQ(stem.size(), 120u);
  EXPECT_EQ(stem, long_hint.substr(0, 120));
  // The two-byte character would end at byte 121, so it is left out, but the `b` after it still
  // fits as byte 120. The cut skips what does not fit and goes on; it does not stop there.
  EXPECT_EQ(att::stem_from_hint(std::string(119, 'a') + "\xC3\xA9" + "b"), std::string(119, 'a') + "b");
}

class Attachments : public VaultTest {};

TEST_F(Attachments, SaveTypesByNameAndContent) {
  open();
  struct Case {
    std::string ext;
    std::string bytes;
    std::string name;
    std::string path;
  };
  // A recognised signature beats the named type: JPEG bytes sent as `png` are stored as `.jpeg`,
  // and PDF bytes sent as `mp3` as `.pdf`. When both agree, the given spelling stays, so `cam.jpg`
  // and `cam.jpeg` are two files. Empty bytes have no signature, and the named type is used.
  const Case cases[] = {
      {" PNG ", kPng, "shot", "Attachments/shot.png"},
      {"png", kJpeg, "photo", "Attachments/photo.jpeg"},
      {"jpg", kJpeg, "cam", "Attachments/cam.jpg"},
      {"jpeg", kJpeg, "cam", "Attachments/cam.jpeg"},
      {"mp3", "%PDF-1.4", "doc", "Attachments/doc.pdf"},
      {"wav", "", "empty", "Attachments/empty.wav"},
      {"svg", "<svg/>", "icon", "Attachments/icon.svg"},
  };
  for (const auto& c : cases) {
    const J r = ok("attachment.save", {{"ext", c.ext}, {"data_base64", base64(c.bytes)}, {"name", c.name}});
    EXPECT_EQ(r["path"], c.path);
    EXPECT_EQ(read(c.path), c.bytes);
  }
  const auto files = session->index.files();
  EXPECT_EQ(files.size(), std::size(cases));
  EXPECT_EQ(fails("attachment.save", {{"ext", "exe"}, {"data_base64", base64("MZ")}}).message,
            "unsupported attachment type: `exe` is not one of the accepted types");
  // Both the type and the data are wrong here, and the data error is reported: decoding comes
  // before the type check.
  EXPECT_EQ(fails("attachment.save", {{"ext", "exe"}, {"data_base64", "@@@@"}}).code, "invalid_base64");
  // Unlike the empty `wav` above, an empty `svg` is refused, since an SVG has to pass the content
  // probe.
  EXPECT_EQ(fails("attachment.save", {{"ext", "svg"}, {"data_base64", ""}}).message,
            "unsupported attachment type: the bytes do not look like an SVG document");
  EXPECT_EQ(run("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"utc_offset_minutes", 60.5}}).error().code(),
            "invalid_params");
}

TEST_F(Attachments, DefaultNamesLinksAndOffsets) {
  // Puts a second `x.png` in the vault, so that the short link to the one saved below would be
  // ambiguous.
  write("Elsewhere/x.png", "old");
  open();
  const J first = ok("attachment.save", {{"ext", "png"}, {"data_base64", base64(kPng)}, {"utc_offset_minutes", 60}});
  const std::string path = first["path"];
  ASSERT_TRUE(path.starts_with("Attachments/Pasted image ")) << path;
  // The timestamp depends on the clock, so only its length is compared, against a sample with 14
  // digits.
  EXPECT_EQ(path.size(), std::string("Attachments/Pasted image 20260305090702.png").size());
  // "Attachments/" is 12 characters and ".png" is 4, hence the start at 12 and the length less 16.
  const std::string stem = path.substr(12, path.size() - 16);
  EXPECT_EQ(first["link"], "![[" + stem + ".png]]");
  // A second save in the same second (or a later one) never replaces the first.
  const J second = ok("attachment.save", {{"ext", "png"}, {"data_base64", base64(kPng)}, {"name", stem}});
  EXPECT_EQ(second["path"], "Attachments/" + stem + " 1.png");
  // A name found twice in the vault gets the full path.
  EXPECT_EQ(ok("attachment.save", {{"ext", "png"}, {"data_base64", base64(kPng)}, {"name", "x"}})["link"],
            "![[Attachments/x.png]]");
  EXPECT_EQ(ok("attachment.save", {{"ext", "png"}, {"data_base64", base64(kPng)}, {"name", "a#b|c"}})["link"],
            "![[a-b-c.png]]");

  // The offset is checked even when a name is given and no timestamp is needed. One day, 1440
  // minutes either way, is the last accepted value.
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"name", "n"}, {"utc_offset_minutes", 1441}}),
            engine::error::CommandError::make("config", "invalid configuration: invalid UTC offset: 1441 minutes"));
  EXPECT_TRUE(run("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"utc_offset_minutes", -1440}}));
  EXPECT_TRUE(run("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"utc_offset_minutes", 1440}}));
  // 4294967296 is 2^32, which would become 0 if cut to 32 bits and then pass as a valid offset. It
  // has to be refused before any narrowing.
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"utc_offset_minutes", 4294967296}}).message,
            "`utc_offset_minutes` is 4294967296, out of the 32-bit range");
}

TEST_F(Attachments, CapFreeNamesAndRefusedFolders) {
  engine::prefs::config::SessionConfig config;
  // One MiB is 1048576 bytes. Exactly that many are accepted and one more is refused, so the cap
  // is inclusive.
  config.files.max_attachment_mib = 1;
  open(config);
  const std::string exact(1048576, 'a');
  EXPECT_EQ(ok("attachment.save", {{"ext", "bmp"}, {"data_base64", base64(exact)}, {"name", "big"}})["path"],
            "Attachments/big.bmp");
  EXPECT_EQ(fails("attachment.save", {{"ext", "bmp"}, {"data_base64", base64(exact + "a")}, {"name", "big"}}).message,
            "attachment too large: at least 1048577 bytes, the cap is 1048576");

  write("Attachments/x.png", "");
  // Takes `x 1.png` to `x 1000.png` as well as the plain name, so the search for a free number
  // runs out and fails.
  for (int n = 1; n <= 1000; ++n) write(fmt::format("Attachments/x {}.png", n), "");
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"name", "x"}}).message,
            "`Attachments` already holds 1000 files named `x.png` already exists");

  // A name that cannot be looked at is neither taken for free nor skipped.
  fs::create_symlink("z.png", root / "Attachments/z.png");
  // The link points to itself, so looking it up fails with an error and not with "not found". The
  // save stops there, leaves the link alone and does not move on to `z 1.png`.
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"name", "z"}}).code, "invalid_path");
  EXPECT_TRUE(fs::is_symlink(root / "Attachments/z.png"));
  EXPECT_FALSE(exists("Attachments/z 1.png"));

  // A hidden attachment folder is never indexed: refused before anything is written.
  session->config.attachment_folder = ".assets/";
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"name", "y"}}).code, "index_error");
  EXPECT_FALSE(exists(".assets"));
  // An empty folder setting is an error; it does not fall back to the top of the vault.
  session->config.attachment_folder = "";
  EXPECT_EQ(fails("attachment.save", {{"ext", "png"}, {"data_base64", ""}, {"name", "y"}}).code, "invalid_path");
}

TEST_F(Attachments, SaveFromHostPath) {
  open();
  // A sibling of the vault folder, so the sources lie outside the vault. Its name is derived from
  // the vault's own.
  const fs::path host = root.parent_path() / (root.filename().string() + "-host");
  fs::create_directories(host);
  // Removes the folder in a destructor, so it also goes away when a failed ASSERT returns early
  // from the test.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{host};
  {
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before a command reads them.
    std::ofstream(host / "Scan.PDF", std::ios::binary) << "%PDF-1.7 body";
    std::ofstream(host / "report", std::ios::binary) << "x";
    std::ofstream(host / "tool.exe", std::ios::binary) << "MZ";
  }
  const J saved = ok("attachment.save_path", {{"source_path", (host / "Scan.PDF").string()}});
  EXPECT_EQ(saved, (J{{"path", "Attachments/Scan.pdf"}, {"link", "![[Scan.pdf]]"}}));
  EXPECT_EQ(read("Attachments/Scan.pdf"), "%PDF-1.7 body");
  // The extension in `name` is dropped and the type still comes from the source. Saving the same
  // source twice also shows that it is copied, not moved.
  EXPECT_EQ(ok("attachment.save_path", {{"source_path", (host / "Scan.PDF").string()}, {"name", "copy.png"}})["path"],
            "Attachments/copy.pdf");

  const std::string missing = (host / "none.png").string();
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", missing}}),
            engine::error::CommandError::make("not_found", fmt::format("`{}` does not exist", missing)));
  const std::string report = (host / "report").string();
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", report}}).message,
            fmt::format("unsupported attachment type: `{}` has no file type", report));
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", (host / "tool.exe").string()}}).message,
            "unsupported attachment type: `exe` is not one of the accepted types");

  // Only a regular file is read: a FIFO (which would block a read) and a
  // folder are refused at once.
  ASSERT_EQ(::mkfifo((host / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", (host / "pipe.png").string()}}).code,
            "unsupported_attachment_type");
  // The folder has an accepted extension, so only the check for a regular file can refuse it.
  fs::create_directories(host / "dir.png");
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", (host / "dir.png").string()}}).code,
            "unsupported_attachment_type");

  // Changes the cap on the open session; the next command already uses the new value.
  session->config.files.max_attachment_mib = 1;
  std::ofstream(host / "huge.png", std::ios::binary) << std::string(1048577, 'x');
  EXPECT_EQ(fails("attachment.save_path", {{"source_path", (host / "huge.png").string()}}).message,
            "attachment too large: at least 1048577 bytes, the cap is 1048576");
}

}  // namespace
