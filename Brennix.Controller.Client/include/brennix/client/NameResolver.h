#pragma once
// Host name resolution off the caller's thread. getaddrinfo cannot be interrupted,
// so a session that is disposed while a lookup runs must not wait for it, and neither
// must the next session: each name is looked up on a detached thread of its own (at
// most MaxRunning at once, later ones queue), and the asker waits only as long as it
// wants to. A literal address is never looked up: it is answered at once.
#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brennix::client {

struct ResolvedAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

class NameLookup {
 public:
  // True once the answer is there; waits at most `ms`.
  bool WaitMs(int ms);
  // The addresses found (empty when the name did not resolve). After WaitMs was true.
  const std::vector<ResolvedAddress>& Addresses() const { return addresses_; }
  // The asker no longer wants it: a lookup not yet started is skipped.
  void Abandon();

 private:
  friend class NameResolver;
  void Finish(std::vector<ResolvedAddress> addresses);
  std::string host_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool abandoned_ = false;
  std::vector<ResolvedAddress> addresses_;
};

class NameResolver {
 public:
  // Names looked up at the same time; a lookup past them waits for one to end.
  static constexpr int MaxRunning = 8;
  // What looks a name up (TCP addresses of `host` and `port`); getaddrinfo by default.
  using Resolve = std::function<std::vector<ResolvedAddress>(const std::string& host, std::uint16_t port)>;

  // Starts a TCP lookup of `host` (a name or a literal address) and `port`.
  static std::shared_ptr<NameLookup> Start(const std::string& host, std::uint16_t port);
  // Tests: names go to `resolve` instead (empty: getaddrinfo again), from the next Start on.
  static void SetResolveForTesting(Resolve resolve);
};

}  // namespace brennix::client
