// How grammar files are fetched. `Transport` is the seam the grammar
// commands download through, so tests can put a fake in its place; `Curl`
// is the program's own transport, which does nothing until the grammar
// commands come with the downloading.
#pragma once

namespace syntax::fetch {

class Transport {
 public:
  virtual ~Transport() = default;
};

class Curl final : public Transport {};

}  // namespace syntax::fetch
