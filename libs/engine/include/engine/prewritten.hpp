// Whether the command running on this thread may give its result
// pre-written (json/prewritten.hpp): its caller only prints the result and
// said so by holding a `PrewrittenResults` around the call. Only the
// outermost command is asked; a command run by another one gives a value.
#pragma once

namespace engine::registry {

bool prewritten_result_wanted();

class PrewrittenResults {
 public:
  PrewrittenResults();
  ~PrewrittenResults();
  PrewrittenResults(const PrewrittenResults&) = delete;
  PrewrittenResults& operator=(const PrewrittenResults&) = delete;

 private:
  bool before_;
};

}  // namespace engine::registry
