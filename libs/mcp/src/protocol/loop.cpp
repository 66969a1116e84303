/*
 * Reads messages line by line from one descriptor, hands them to the server and writes the replies
 * to another, until input ends or a read or write fails. LineReader cuts the byte stream into
 * lines through one fixed chunk and caps their length; answer_line turns a line into a reply or
 * none; serve joins the two and reuses one string for the lines. An overlong or non-UTF-8 line is
 * answered with an error and does not stop the loop.
 */
#include "mcp/protocol/loop.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace mcp::protocol::loop {

namespace {

// Buffered reading of whole lines from a descriptor.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), chunk_(kReadChunk) {}

  enum class Status { Line, Overlong, End };

  // Fills `line` (emptied first) with the next line, its line feed
  // included when it had one.
  std::expected<Status, error::Error> next(std::string& line) {
    line.clear();
    bool started = false;
    bool overlong = false;
    for (;;) {
      // Bytes left from the previous read are used up before reading again: one read may hold
      // several lines, and a line may span several reads.
      if (pos_ == len_) {
        auto filled = fill();
        if (!filled) return std::unexpected(filled.error());
        if (!*filled) {
          // Input has ended; if bytes were already taken, a last line without a line feed is still
          // delivered.
          if (!started) return Status::End;
          return overlong ? Status::Overlong : Status::Line;
        }
      }
      started = true;
      const char* begin = chunk_.data() + pos_;
      const void* nl = std::memchr(begin, '\n', len_ - pos_);
      const std::size_t take = nl ? static_cast<const char*>(nl) - begin + 1 : len_ - pos_;
      if (!overlong) {
        // The cap counts the line feed. Past it the text is dropped, but bytes are still consumed
        // up to the feed, so the next call starts on a fresh line.
        if (line.size() + take > kLineCap) {
          overlong = true;
          line.clear();
        } else {
          line.append(begin, take);
        }
      }
      pos_ += take;
      if (nl) return overlong ? Status::Overlong : Status::Line;
    }
  }

 private:
  // False at the end of input.
  std::expected<bool, error::Error> fill() {
    for (;;) {
      ssize_t n = ::read(fd_, chunk_.data(), chunk_.size());
      if (n > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      // A signal interrupted the read before data arrived, so it is tried again.
      if (errno == EINTR) continue;
      // A closed or missing standard input is an empty one.
      if (errno == EBADF) return false;
      return std::unexpected(error::Error::from_errno(errno));
    }
  }

  int fd_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace

std::optional<std::string> answer_line(server::Server& server, std::string_view line) {
  if (!text::is_utf8(line)) {
    return server::render_error(jsonrpc::ErrorReply{"the line is not valid UTF-8", {}, jsonrpc::kParseError});
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return server.handle_line(line);
}

std::expected<void, error::Error> serve(server::Server& server, int in_fd, int out_fd) {
  LineReader reader(in_fd);
  std::string line;
  for (;;) {
    auto status = reader.next(line);
    if (!status) return std::unexpected(status.error());
    std::optional<std::string> reply;
    switch (*status) {
      case LineReader::Status::End: return {};
      case LineReader::Status::Overlong:
        reply = server::render_error(jsonrpc::ErrorReply{fmt::format("the line is over the {} byte cap", kLineCap),
                                                         {}, jsonrpc::kInvalidRequest});
        break;
      case LineReader::Status::Line: reply = answer_line(server, line); break;
    }
    // No reply means nothing is written, not an empty line.
    if (reply) {
      if (auto written = jsonrpc::write_line(out_fd, *reply); !written) return std::unexpected(written.error());
    }
  }
}

}  // namespace mcp::protocol::loop
