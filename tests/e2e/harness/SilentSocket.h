// A Unix socket that takes every connection and never says a word, as a wedged service does
// (a compositor or bus daemon stopped in its tracks, or the wrong service's socket). What a
// client sends is read and dropped; each connection is held until the client hangs up or
// hold_for has passed since it came, so a client that would wait for ever ends its wait
// with the hang-up instead of holding the test.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace e2e {

class SilentSocket {
 public:
  SilentSocket(std::string path, std::chrono::milliseconds hold_for);
  ~SilentSocket();
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return listener_ >= 0; }

 private:
  void Serve();

  std::string path_;
  std::chrono::milliseconds hold_for_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};  // a pipe: written to end Serve
  std::thread server_;
};

}  // namespace e2e
