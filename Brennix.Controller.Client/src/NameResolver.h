#pragma once
// Host name resolution off the caller's thread. getaddrinfo cannot be interrupted,
// so a session that is disposed while a lookup runs must not wait for it: lookups
// run one after another on one process-wide worker thread (started on first use,
// joined at exit), and the asker waits only as long as it wants to.
#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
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
  std::string host_;
  std::string service_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool abandoned_ = false;
  std::vector<ResolvedAddress> addresses_;
};

class NameResolver {
 public:
  // Queues a TCP lookup of `host` (a name or a literal address) and `port`.
  static std::shared_ptr<NameLookup> Start(const std::string& host, std::uint16_t port);
};

}  // namespace brennix::client
