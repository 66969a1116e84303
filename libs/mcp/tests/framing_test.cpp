// Framing of input lines and batches, error replies and the read loop over
// pipes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "mcp/protocol/jsonrpc.hpp"
#include "mcp/protocol/loop.hpp"
#include "support.hpp"

namespace {

using namespace mcp_test;

// Feeds raw JSON-RPC text to a server and compares the replies byte for byte. The first tests hand
// single lines to handle_line, which gives one reply line or nothing. The loop tests go through
// serve with real pipes, which adds line splitting, the byte cap, UTF-8 checks and the end of
// input. Where the helper runs the loop, two threads feed and drain the pipes while serve works on
// the test's own thread.
class Framing : public ::testing::Test {
 protected:
  void SetUp() override { server = make_server(vault.root, mcp::Options{}); }
  // Declared before the server because members are destroyed in reverse order: the server goes
  // first, while its vault still exists.
  Vault vault{"framing", {{"Inbox.md", "# Inbox\n"}}};
  std::unique_ptr<Server> server;
};

TEST_F(Framing, RepliesToSingleLinesExactly) {
  struct Case {
    std::string line;
    // Empty means that nothing at all is sent back, which differs from an empty reply.
    std::optional<std::string> reply;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a","method":"ping"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {R"(  {"id":2.5,"method":"ping"}  )", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {"", std::nullopt},
      {" \t \xe2\x80\x83 ", std::nullopt},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"`id` must be a number or a string"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":[1],"method":"ping"})",
       R"({"error":{"code":-32600,"message":"`id` must be a number or a string"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping","params":[1]})",
       R"({"error":{"code":-32602,"message":"`params` must be an object, found array"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":true,"method":"ping","params":"x"})",
       R"({"error":{"code":-32602,"message":"`params` must be an object, found string"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":""})",
       R"({"error":{"code":-32600,"message":"`method` must be a non-empty string"},"id":null,"jsonrpc":"2.0"})"},
      // A notification with a bad method is still answered.
      {R"({"method":5})",
       R"({"error":{"code":-32600,"message":"`method` must be a non-empty string"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} x)",
       R"({"error":{"code":-32700,"message":"the line is not valid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":)",
       R"({"error":{"code":-32700,"message":"the line is not valid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {"42",
       R"({"error":{"code":-32600,"message":"a message must be a request object or an array of them"},"id":null,"jsonrpc":"2.0"})"},
      {"null",
       R"({"error":{"code":-32600,"message":"a message must be a request object or an array of them"},"id":null,"jsonrpc":"2.0"})"},
      {R"("ping")",
       R"({"error":{"code":-32600,"message":"a message must be a request object or an array of them"},"id":null,"jsonrpc":"2.0"})"},
      {"[]",
       R"({"error":{"code":-32600,"message":"a batch must hold at least one request"},"id":null,"jsonrpc":"2.0"})"},
      {R"([1,{"id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"a batch entry must be a request object, found number"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"ping"},{"id":2}])",
       R"({"error":{"code":-32600,"message":"`method` must be a non-empty string"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"ping"},{"method":"notifications/initialized"},{"id":2,"method":"ping"}])",
       R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {R"([{"method":"ping"},{"method":"notifications/initialized"}])", std::nullopt},
      {R"({"id":7,"method":"prompts/list"})",
       R"({"error":{"code":-32601,"message":"no method `prompts/list` on this server"},"id":7,"jsonrpc":"2.0"})"},
      // Numeric ids come back exactly as they were written.
      {R"({"id":12345678901234567890123,"method":"ping"})", R"({"id":12345678901234567890123,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1e400,"method":"ping"})", R"({"id":1e400,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-0,"method":"ping"})", R"({"id":-0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1.5,"method":"ping","id":2.50E+0})", R"({"id":2.50E+0,"jsonrpc":"2.0","result":{}})"},
      {R"({"params":{"id":9.9,"x":[1.0]},"\u0069d" : 1.250,"method":"ping"})",
       R"({"error":{"code":-32602,"message":"`ping` takes no parameters, found `id`"},"id":1.250,"jsonrpc":"2.0"})"},
      {R"([{"id":1.0,"method":"ping"},{"id":"x","method":"ping"},{"id":3,"method":"nope"}])",
       R"([{"id":1.0,"jsonrpc":"2.0","result":{}},{"id":"x","jsonrpc":"2.0","result":{}},)"
       R"({"error":{"code":-32601,"message":"no method `nope` on this server"},"id":3,"jsonrpc":"2.0"}])"},
      {R"({"id":1,"method":"ping","params":{"_meta":{"n":1e999}}})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      // Responses from the client (to requests this server never sends) get none.
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"s1","error":{"code":-32601,"message":"no"}})", std::nullopt},
      {R"({"id":1,"result":null})", std::nullopt},
      {R"([{"id":9,"result":{}},{"id":2,"method":"ping"}])", R"([{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {R"({"id":1})",
       R"({"error":{"code":-32600,"message":"`method` must be a non-empty string"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"","result":{}})",
       R"({"error":{"code":-32600,"message":"`method` must be a non-empty string"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    auto reply = server->handle_line(c.line);
    // Compares the optional itself, so a reply where none is due fails as well as a wrong text.
    EXPECT_EQ(reply, c.reply) << c.line;
  }
}

TEST_F(Framing, BatchSizeAndDepthBounds) {
  std::string ping = R"({"id":1,"method":"ping"})";
  auto batch = [&](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + ping;
    return s + "]";
  };
  // 32 entries is the largest batch accepted, and each entry gets its own reply.
  auto replies = json::parse(*server->handle_line(batch(32)), 8);
  ASSERT_TRUE(replies);
  EXPECT_EQ(replies->size(), 32u);
  // One entry more and the reply is a single error object with a null id, not an array of 33
  // errors.
  EXPECT_EQ(*server->handle_line(batch(33)),
            R"({"error":{"code":-32600,"message":"a batch holds at most 32 requests"},"id":null,"jsonrpc":"2.0"})");
  // A huge batch is refused whole, and a batch that runs commands only runs
  // once every entry passed.
  EXPECT_NE(server->handle_line(batch(100000))->find("at most 32"), std::string::npos);

  // 127 levels, the outermost counting, are accepted as JSON; 128 are not.
  auto nested = [](int depth) {
    // The enclosing object is the first level, so nested(127) puts 126 arrays inside it. The
    // unknown member `x` is ignored, which leaves depth as the only thing tested.
    std::string inner = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    return R"({"id":1,"method":"ping","x":)" + inner + "}";
  };
  EXPECT_EQ(*server->handle_line(nested(127)), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_NE(server->handle_line(nested(128))->find("-32700"), std::string::npos);
  // Brackets that are never closed must be turned down at the depth bound; a parser that recursed
  // through a million of them could run out of stack.
  EXPECT_NE(server->handle_line(std::string(1000000, '['))->find("-32700"), std::string::npos);
}

TEST(Jsonrpc, FallbackLineIsTheFixedInternalError) {
  EXPECT_EQ(mcp::protocol::jsonrpc::kFallbackLine.size(), 92u);
  // The byte 0xff cannot occur in UTF-8, so this string has no valid JSON form and render has to
  // use the fixed line.
  json::Value bad = std::string("\xff");
  EXPECT_EQ(mcp::protocol::jsonrpc::render(bad), mcp::protocol::jsonrpc::kFallbackLine);
}

// Runs the loop over a pipe pair, feeding `input` from a thread, and gives
// everything written to the output.
std::string run_loop(Server& server, const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  // Writing needs its own thread: a pipe holds only a limited amount, so a 20 MiB input would
  // block here before serve began to read.
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      // A write may take fewer bytes than offered, so the view advances by what was really
      // written. Closing the descriptor afterwards is what gives serve its end of input.
      ssize_t n = ::write(in[1], rest.data(), std::min<std::size_t>(rest.size(), 1 << 20));
      if (n <= 0) break;
      rest.remove_prefix(std::size_t(n));
    }
    ::close(in[1]);
  });
  std::string output;
  // Drains the output while serve runs; otherwise a full pipe would block the server in the middle
  // of a reply.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, std::size_t(n));
  });
  auto served = mcp::protocol::loop::serve(server, in[0], out[1]);
  EXPECT_TRUE(served.has_value());
  ::close(out[1]);
  writer.join();
  // Returns only because out[1] was closed above: the reader sees the end once no write end is
  // left open. `output` may be read after this join and not earlier.
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
  return output;
}

constexpr const char* kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
// 8388608 is 8 * 1024 * 1024.
constexpr const char* kOverCap =
    R"({"error":{"code":-32600,"message":"the line is over the 8388608 byte cap"},"id":null,"jsonrpc":"2.0"})";

// A ping padded with spaces to exactly `size` bytes.
std::string padded_ping(std::size_t size) {
  // The bare ping is 24 bytes, so a size of 30 adds 6 spaces. A size under 24 would wrap around in
  // the unsigned subtraction.
  std::string ping = R"({"id":1,"method":"ping"})";
  return ping + std::string(size - ping.size(), ' ');
}

TEST_F(Framing, LoopLineEndingsAndEndOfInput) {
  EXPECT_EQ(run_loop(*server, ""), "");
  const std::string ping = R"({"id":1,"method":"ping"})";
  // Three pongs for three pings: carriage returns before the line feed are dropped however many
  // there are, the empty line gets no reply, and the last ping is answered without a line feed.
  EXPECT_EQ(run_loop(*server, ping + "\r\n" + ping + "\r\r\n\n" + ping), std::string(kPong) + "\n" + kPong + "\n" +
                                                                              kPong + "\n");
  EXPECT_EQ(run_loop(*server, "\n   \n" + ping + "\n"), std::string(kPong) + "\n");
}

TEST_F(Framing, LoopHostileLinesGetErrorsAndTheNextLineIsAnswered) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  // The invalid byte sits inside an otherwise well-formed request, so the UTF-8 error must be
  // raised ahead of any JSON error.
  std::string input = "{\"id\":1,\"method\":\"p\xffing\"}\n";
  // More than twice the cap, yet just one error is expected: the rest of the line has to be thrown
  // away up to its line feed and not treated as new lines.
  input += std::string(20 * 1024 * 1024, 'x') + "\n";
  input += ping + "\n";
  EXPECT_EQ(run_loop(*server, input),
            std::string(R"({"error":{"code":-32700,"message":"the line is not valid UTF-8"},"id":null,"jsonrpc":"2.0"})") +
                "\n" + kOverCap + "\n" + kPong + "\n");
}

TEST_F(Framing, LoopByteCapCountsTheLineFeed) {
  constexpr std::size_t cap = mcp::protocol::loop::kLineCap;
  // cap - 1 bytes and the line feed make exactly the cap, which fits.
  EXPECT_EQ(run_loop(*server, padded_ping(cap - 1) + "\n"), std::string(kPong) + "\n");
  // Here the line feed is the byte too many. The short ping after it shows that reading picks up
  // again at the right place.
  EXPECT_EQ(run_loop(*server, padded_ping(cap) + "\n" + padded_ping(30) + "\n"),
            std::string(kOverCap) + "\n" + kPong + "\n");
  // The last line without a line feed may use the whole cap.
  EXPECT_EQ(run_loop(*server, padded_ping(cap)), std::string(kPong) + "\n");
  EXPECT_EQ(run_loop(*server, padded_ping(cap + 1)), std::string(kOverCap) + "\n");
}

TEST_F(Framing, LoopStopsWithTransportErrorWhenOutputIsGone) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  std::string ping = R"({"id":1,"method":"ping"})" "\n";
  // One short line fits in the pipe, so it can be written before serve runs and no thread is
  // needed.
  ASSERT_EQ(::write(in[1], ping.data(), ping.size()), ssize_t(ping.size()));
  ::close(in[1]);
  // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process. Ignored,
  // the write fails with an error that serve can return. The old handler is put back right after
  // the call.
  auto old = ::signal(SIGPIPE, SIG_IGN);
  auto served = mcp::protocol::loop::serve(*server, in[0], out[1]);
  ::signal(SIGPIPE, old);
  ASSERT_FALSE(served.has_value());
  EXPECT_TRUE(served.error().message().starts_with("mcp transport: ")) << served.error().message();
  ::close(in[0]);
  ::close(out[1]);
}

TEST_F(Framing, ClosedInputCountsAsEnd) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  ::close(in[0]);
  ::close(in[1]);
  // Reading a closed descriptor fails instead of returning zero bytes, and serve must treat that
  // as a normal end. No line is read, so nothing goes to standard output.
  EXPECT_TRUE(mcp::protocol::loop::serve(*server, in[0], STDOUT_FILENO).has_value());
}

}  // namespace
