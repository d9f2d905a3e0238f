#include "NameResolver.h"

#include <netdb.h>

#include <cstring>
#include <deque>
#include <thread>

namespace brennix::client {

namespace {
class Worker {
 public:
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Push(std::shared_ptr<NameLookup> lookup, void (*run)(NameLookup&)) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(lookup));
      run_ = run;
      if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<NameLookup> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        run_(*next);
      } catch (...) {
        // Out of memory at worst: the asker sees no answer and gives up at its limit.
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<NameLookup>> queue_;
  void (*run_)(NameLookup&) = nullptr;
  bool stop_ = false;
  std::thread thread_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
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

std::shared_ptr<NameLookup> NameResolver::Start(const std::string& host, std::uint16_t port) {
  auto lookup = std::make_shared<NameLookup>();
  lookup->host_ = host;
  lookup->service_ = std::to_string(port);
  TheWorker().Push(lookup, [](NameLookup& l) {
    {
      std::lock_guard lock(l.mutex_);
      if (l.abandoned_) return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::vector<ResolvedAddress> addresses;
    if (getaddrinfo(l.host_.c_str(), l.service_.c_str(), &hints, &found) == 0) {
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
    }
    {
      std::lock_guard lock(l.mutex_);
      l.addresses_ = std::move(addresses);
      l.finished_ = true;
    }
    l.done_.notify_all();
  });
  return lookup;
}

}  // namespace brennix::client
