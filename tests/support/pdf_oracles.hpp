// Running the PDF oracle programs (qpdf, pdffonts, pdfinfo, pdftotext,
// pdfimages, pdftoppm) on a file and collecting their output, for tests only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace pdf_oracles {

struct Run {
  int status = -1;
  std::string out;
};

// Runs a shell command line, capturing standard output (standard error is
// merged in); the status is the exit code.
inline Run run(const std::string& cmd) {
  Run r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The value after "Key:" in pdfinfo's output, trimmed.
inline std::string info_field(const std::string& info, const std::string& key) {
  auto at = info.find(key + ":");
  if (at == std::string::npos) return {};
  auto end = info.find('\n', at);
  std::string v = info.substr(at + key.size() + 1, end - at - key.size() - 1);
  auto b = v.find_first_not_of(' ');
  return b == std::string::npos ? std::string{} : v.substr(b);
}

}  // namespace pdf_oracles
