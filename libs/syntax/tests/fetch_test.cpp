/*
 * Checks how a grammar gets from an https link into the program, from the `curl` command line up
 * to the checks on the downloaded text. `Curl` first runs a shell script that stands in for `curl`
 * at the front of PATH, so its arguments and its mapping of exit statuses are tested without a
 * network. `download_grammar` then runs over a transport with a fixed answer, which shows which
 * check fails first. Last, the real `curl` talks to a Python https server on the loopback address.
 * The fixtures change environment variables of the whole process, so the tests have to run one
 * after another.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch.hpp"
#include "syntax/fetch.hpp"
#include "syntax/validate.hpp"

namespace {

using syntax::error::Error;
using syntax::fetch::Curl;
using syntax::fetch::curl_args;
using syntax::fetch::download_grammar;

// Puts a folder first on PATH for the life of the object.
class PathFirst {
 public:
  // The old value is copied into `old_` before `setenv` runs, because the pointer from `getenv`
  // may not survive a change of the variable. The old folders stay behind the new one, so a script
  // in `dir` still finds tools such as `head` and `dirname`.
  explicit PathFirst(const std::filesystem::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(CurlArgs, AreFixedAndEndTheOptionsBeforeTheLink) {
  // The brackets and braces must come through unchanged, and `--` must be the last argument before
  // the link, so that nothing in the link is read as an option. The limit 4096 turns up as the
  // text after `--max-filesize`.
  EXPECT_EQ(curl_args("https://a.org/-x[1-2]{a,b}", 4096),
            (std::vector<std::string>{"--disable", "-sS", "--fail", "--globoff", "--proto", "=https", "--proto-redir",
                                      "=https", "--max-redirs", "0", "--max-filesize", "4096", "--connect-timeout", "10",
                                      "--max-time", "30", "--", "https://a.org/-x[1-2]{a,b}"}));
}

// A `curl` that records its arguments and then does what FAKE_CURL says.
class FakeCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script finds its own folder from `$0` and leaves its arguments there in `args`, one per
    // line. For a mode such as `exit7` it strips the `exit` prefix and ends with status 7; for
    // `signal` it kills its own shell, so the caller sees a death by signal and no exit status.
    scratch::write(dir_ / "curl", "#!/bin/sh\n"
                                  "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                  "case \"$FAKE_CURL\" in\n"
                                  "  body) printf 'grammar body' ;;\n"
                                  "  big) head -c 5000 /dev/zero ;;\n"
                                  "  exact) head -c 4096 /dev/zero ;;\n"
                                  "  exit*) exit \"${FAKE_CURL#exit}\" ;;\n"
                                  "  signal) kill -9 $$ ;;\n"
                                  "esac\n");
    // Without the execute permission the script could not be started as a command.
    std::filesystem::permissions(dir_ / "curl", std::filesystem::perms::owner_all);
  }
  void TearDown() override { ::unsetenv("FAKE_CURL"); }

  std::expected<std::string, Error> get(const char* mode) {
    ::setenv("FAKE_CURL", mode, 1);
    // `path` lives until the result of `get` has been made, so the script is found during the call
    // and PATH is back to its old value when the helper returns.
    PathFirst path(dir_.path());
    return Curl().get("https://a.org/g", 4096);
  }
  scratch::Dir dir_;
};

TEST_F(FakeCurl, MapsBodiesAndExitStatuses) {
  EXPECT_EQ(get("body"), "grammar body");
  EXPECT_EQ(scratch::read(dir_ / "args"), "--disable\n-sS\n--fail\n--globoff\n--proto\n=https\n--proto-redir\n=https\n"
                                           "--max-redirs\n0\n--max-filesize\n4096\n--connect-timeout\n10\n--max-time\n30\n"
                                           "--\nhttps://a.org/g\n");
  // The limit is inclusive: 4096 bytes pass with a limit of 4096, while the 5000 bytes of `big`
  // below give `too_large`.
  EXPECT_EQ(get("exact")->size(), 4096u);
  // Statuses 5, 6, 7 and 28 are curl's failures to resolve, connect or finish in time, and they
  // all become `offline`. Other statuses keep their number in the message, and a death by signal
  // gets a text of its own.
  struct Case {
    const char* mode;
    Error error;
  } cases[] = {
      {"big", Error::too_large(4096)},
      {"exit5", Error::offline()},
      {"exit6", Error::offline()},
      {"exit7", Error::offline()},
      {"exit28", Error::offline()},
      {"exit22", Error::download_failed("curl exited with 22")},
      {"exit63", Error::download_failed("curl exited with 63")},
      {"signal", Error::download_failed("curl was stopped")},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.mode).error(), c.error) << c.mode;
}

TEST_F(FakeCurl, MissingCurlCannotStart) {
  // A copy is needed because `setenv` may overwrite the text that `getenv` points to.
  const std::string old = std::getenv("PATH");
  ::setenv("PATH", dir_.path().parent_path().c_str(), 1);  // no curl there
  auto r = Curl().get("https://a.org/g", 10);
  ::setenv("PATH", old.c_str(), 1);
  // PATH is restored before this line, since a failed `ASSERT` leaves the test at once and would
  // otherwise pass the changed PATH on to later tests.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::DownloadFailed);
  EXPECT_TRUE(r.error().detail.starts_with("cannot start curl: ")) << r.error().detail;
}

// A transport that answers one body and counts its calls.
class FixedTransport : public syntax::fetch::Transport {
 public:
  explicit FixedTransport(std::expected<std::string, Error> answer) : answer_(std::move(answer)) {}
  void debug_name(std::ostream& out) const override { out << "Fixed"; }
  std::expected<std::string, Error> get(std::string_view url, std::size_t max_bytes) override {
    ++calls;
    last_url = std::string(url);
    last_max = max_bytes;
    // The answer goes out whatever `max_bytes` says, so an oversized body can reach the caller and
    // its own size check gets tested.
    return answer_;
  }
  int calls = 0;
  std::string last_url;
  std::size_t last_max = 0;

 private:
  std::expected<std::string, Error> answer_;
};

// A valid grammar whose pattern is costly on purpose: `(a+)+b` matches `ab` at once, but a long
// run of `a` with no `b` makes it backtrack through very many ways to split the run.
const std::string kGrammar = "name: Fetched\nscope: source.f\ncontexts:\n  main:\n    - match: '(a+)+b'\n";

TEST(DownloadGrammar, ChecksInOrder) {
  using syntax::fetch::GrammarRequest;
  const std::string sum = syntax::validate::sha256_hex(kGrammar);
  const std::string failing_sample = std::string(60, 'a') + "\n";
  {
    FixedTransport t(kGrammar);
    // The registry host is given in capitals and the link has it in small letters, so this passes
    // only if hosts are compared without regard to case.
    auto r = download_grammar(t, GrammarRequest{"https://reg.example.org/f", "ab\n", "REG.example.org", sum});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->name, "Fetched");
    EXPECT_EQ(r->text, kGrammar);
    EXPECT_EQ(t.last_max, 524288u);
  }
  // Most rows pin the place of one check in the order. A bad link must fail with 0 calls, before
  // anything is fetched. The body `\xff` is invalid UTF-8 and also has the wrong checksum in one
  // row, where the checksum error must win. The oversized body has 524289 bytes, one more than the
  // limit.
  struct Case {
    std::string name;
    std::expected<std::string, Error> body;
    GrammarRequest request;
    Error error;
    int calls;
  } cases[] = {
      {"link first", kGrammar, {"http://a.org/f", "", {}, {}}, Error::bad_link("only https links are allowed"), 0},
      {"not the registry", kGrammar, {"https://a.org/f", "", "reg.example.org", {}}, Error::bad_link("host is not the registry"), 0},
      {"transport failure unchanged", std::unexpected(Error::offline()), {"https://a.org/f", "", {}, {}}, Error::offline(), 1},
      {"more than the transport should let through", std::string(524289, 'a'), {"https://a.org/f", "", {}, {}},
       Error::too_large(524288), 1},
      {"checksum before utf-8", std::string("\xff"), {"https://a.org/f", "", {}, sum}, Error::checksum_mismatch(), 1},
      {"utf-8", std::string("\xff"), {"https://a.org/f", "", {}, {}}, Error::not_utf8(), 1},
      {"sample", kGrammar, {"https://a.org/f", failing_sample, {}, {}},
       Error::sample_failed("pattern `(a+)+b` passed the backtracking limit"), 1},
  };
  for (auto& c : cases) {
    // A new transport for each row starts `calls` at 0 again.
    FixedTransport t(c.body);
    auto r = download_grammar(t, c.request);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().display();
    EXPECT_EQ(t.calls, c.calls) << c.name;
  }
}

// The real `curl` against a loopback https server with a throwaway certificate.
class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto cert = dir_ / "cert.pem", key = dir_ / "key.pem";
    // The address is also given as a `subjectAltName`, because curl compares the host in the link
    // with the names in the certificate.
    const std::string req = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                            "subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(req.c_str()), 0);
    scratch::write(dir_ / "serve.py", R"(import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        bodies = {'/body': b'grammar over https', '/big': b'x' * 5000}
        if self.path not in bodies:
            self.send_error(404)
            return
        body = bodies[self.path]
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
    // The shell puts Python in the background and echoes its process id. Python binds port 0, so
    // the system picks a free port, and prints that number with a flush, as output to a pipe would
    // otherwise wait in a buffer.
    const std::string cmd = "/usr/bin/python3 '" + (dir_ / "serve.py").string() + "' '" + cert.string() + "' '" +
                            key.string() + "' & echo $!";
    pipe_ = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe_, nullptr);
    char line[64];
    // The first line is read as the process id and the second as the port. The second read also
    // waits until the server socket is bound.
    ASSERT_NE(std::fgets(line, sizeof line, pipe_), nullptr);
    pid_ = std::atoi(line);
    ASSERT_NE(std::fgets(line, sizeof line, pipe_), nullptr);
    // The two variables set next make curl check the server against the new certificate and keep
    // it from going through a proxy.
    port_ = std::atoi(line);
    ::setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
  void TearDown() override {
    // `TearDown` also runs after a failed `SetUp`, when `pid_` may still be 0. `kill` with 0 would
    // signal the whole process group, the tests included.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
    ::unsetenv("CURL_CA_BUNDLE");
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  scratch::Dir dir_;
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
};

TEST_F(LoopbackServer, RealCurlFetchesAndRefuses) {
  EXPECT_EQ(Curl().get(url("/body"), 4096), "grammar over https");
  auto big = Curl().get(url("/big"), 4096);  // refused by --max-filesize or cut off here
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error() == Error::too_large(4096) || big.error().kind == Error::Kind::DownloadFailed)
      << big.error().display();
  EXPECT_EQ(Curl().get(url("/missing"), 4096).error(), Error::download_failed("curl exited with 22"));

  // Binding port 0 and closing the socket again yields a port number where most likely nobody
  // listens, so curl is refused and the result is `offline`.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int closed = ntohs(addr.sin_port);
  ::close(s);
  EXPECT_EQ(Curl().get("https://127.0.0.1:" + std::to_string(closed) + "/x", 4096).error(), Error::offline());
}

}  // namespace
