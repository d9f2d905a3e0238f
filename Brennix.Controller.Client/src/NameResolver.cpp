#include "brennix/client/NameResolver.h"

#include <netdb.h>

#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

namespace brennix::client {

namespace {
std::vector<ResolvedAddress> GetAddresses(const std::string& host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* found = nullptr;
  std::vector<ResolvedAddress> addresses;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    a.family = ai->ai_family;
    a.socktype = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    addresses.push_back(a);
  }
  freeaddrinfo(found);
  return addresses;
}

// The lookups waiting for a thread. Each thread holds the pool, so a lookup that is
// still hung when the process exits touches nothing already destroyed.
struct Pool {
  std::mutex mutex;
  std::deque<std::shared_ptr<NameLookup>> waiting;
  int running = 0;
  NameResolver::Resolve resolve;
};

std::shared_ptr<Pool>& ThePool() {
  static auto pool = std::make_shared<Pool>();
  return pool;
}
}  // namespace

bool NameLookup::WaitMs(int ms) {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

void NameLookup::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
}

void NameLookup::Finish(std::vector<ResolvedAddress> addresses) {
  {
    std::lock_guard lock(mutex_);
    addresses_ = std::move(addresses);
    finished_ = true;
  }
  done_.notify_all();
}

void NameResolver::SetResolveForTesting(Resolve resolve) {
  const auto& pool = ThePool();
  std::lock_guard lock(pool->mutex);
  pool->resolve = std::move(resolve);
}

std::shared_ptr<NameLookup> NameResolver::Start(const std::string& host, std::uint16_t port) {
  auto lookup = std::make_shared<NameLookup>();
  lookup->host_ = host;
  lookup->port_ = port;
  // A literal address needs no lookup, so it never waits behind a slow one.
  if (auto literal = GetAddresses(host, port, AI_NUMERICHOST); !literal.empty()) {
    lookup->Finish(std::move(literal));
    return lookup;
  }
  std::shared_ptr<Pool> pool = ThePool();
  std::lock_guard lock(pool->mutex);
  pool->waiting.push_back(lookup);
  if (pool->running >= MaxRunning) return lookup;
  const auto drain = [pool] {
    for (;;) {
      std::shared_ptr<NameLookup> next;
      Resolve resolve;
      {
        std::lock_guard lock(pool->mutex);
        if (pool->waiting.empty()) {
          --pool->running;
          return;
        }
        next = std::move(pool->waiting.front());
        pool->waiting.pop_front();
        resolve = pool->resolve;
      }
      {
        std::lock_guard lock(next->mutex_);
        if (next->abandoned_) continue;
      }
      try {
        next->Finish(resolve ? resolve(next->host_, next->port_) : GetAddresses(next->host_, next->port_, 0));
      } catch (...) {
        // Out of memory at worst: the asker sees no answer and gives up at its limit.
      }
    }
  };
  try {
    std::thread(drain).detach();
    ++pool->running;
  } catch (const std::system_error&) {
    // No thread now: the lookup waits for the next Start's thread, or its asker's limit.
  }
  return lookup;
}

}  // namespace brennix::client
