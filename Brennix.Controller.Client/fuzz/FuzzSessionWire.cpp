// Fuzzes the session protocol from the host's side. The first input byte picks:
//   0 mod 3: the parser alone - the rest is a peer's stream cut into chunks; every
//            frame decodes or fails with ProtocolError, and a decoded message
//            encodes to a frame that decodes to the same bytes again;
//   1 mod 3: the client's handshake - a real SessionClient connects over loopback
//            and the rest arrives in place of the host's answer;
//   2 mod 3: the client's live session - the fuzzer completes the key exchange as
//            a host, then sends the rest as sealed frames ([u16 length][type,
//            payload] each), so the client's state machine sees well-sealed
//            nonsense.
// The client must end or keep going, never crash or hang, and its disposal must
// always complete.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QCoreApplication>

#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionClient.h"
#include "brennix/client/SessionKeyExchange.h"
#include "brennix/client/SessionWire.h"

using namespace brennix::client;
using namespace brennix::client::wire;

namespace {
constexpr const char* kSecret = "fuzz secret";
constexpr const char* kCode = "123456789";

void FuzzParser(const std::uint8_t* data, std::size_t size) {
  const std::size_t chunk = 1 + data[0] % 64;
  FrameReader reader;
  try {
    for (std::size_t i = 1; i < size; i += chunk) {
      reader.Append(reinterpret_cast<const char*>(data + i), std::min(chunk, size - i));
      while (auto frame = reader.Next()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
        try {
          const Message m = Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())});
          const QByteArray again = Encode(m);
          const auto* q = reinterpret_cast<const std::uint8_t*>(again.constData()) + 5;
          const Message m2 =
              Decode(static_cast<std::uint8_t>(again[4]), {q, static_cast<std::size_t>(again.size() - 5)});
          if (Encode(m2) != again) std::abort();
        } catch (const ProtocolError&) {
          // A refused payload: the stream goes on to the next frame here; the client
          // ends the session instead.
        }
      }
    }
  } catch (const ProtocolError&) {
    // A refused frame header ends the stream.
  }
}

// The fuzzer's end of the connection: a loopback listener made once.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::abort();
    }
    port = ntohs(a.sin_port);
  }
};

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

bool ReadExactly(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    if (!WaitReadable(fd, 1000)) return false;
    const auto r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<QByteArray> ReadClearFrame(int fd) {
  char header[4];
  if (!ReadExactly(fd, header, 4)) return std::nullopt;
  const auto* h = reinterpret_cast<const std::uint8_t*>(header);
  const std::uint32_t length =
      (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) | h[3];
  if (length < 1 || length > 4096) return std::nullopt;
  QByteArray frame(header, 4);
  frame.resize(static_cast<qsizetype>(4 + length));
  if (!ReadExactly(fd, frame.data() + 4, length)) return std::nullopt;
  return frame;
}

template <class T>
std::optional<T> DecodeAs(const QByteArray& frame) {
  try {
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData()) + 5;
    auto m = Decode(static_cast<std::uint8_t>(frame[4]), {p, static_cast<std::size_t>(frame.size() - 5)});
    if (auto* t = std::get_if<T>(&m)) return *t;
  } catch (const ProtocolError&) {
  }
  return std::nullopt;
}

void SendAll(int fd, const QByteArray& bytes) {
  [[maybe_unused]] auto n = ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
}

// Plays the host: the key exchange as the test host runs it, up to the keys.
std::unique_ptr<FrameSealer> HostHandshake(int fd) {
  auto helloBytes = ReadClearFrame(fd);
  if (!helloBytes) return nullptr;
  auto hello = DecodeAs<ClientHello>(*helloBytes);
  if (!hello) return nullptr;
  kex::Handshake exchange(kSecret, kCode, hello->sid);
  exchange.Absorb(*helloBytes);
  const QByteArray hostHello = Encode(HostHello{ProtocolVersion, exchange.Share()});
  exchange.Absorb(hostHello);
  if (!exchange.Complete(hello->share, false)) return nullptr;
  const QByteArray confirm = Encode(HostConfirm{exchange.HostTag()});
  exchange.Absorb(confirm);
  SendAll(fd, hostHello + confirm);
  auto clientConfirm = ReadClearFrame(fd);
  if (!clientConfirm) return nullptr;
  exchange.Absorb(*clientConfirm);
  const kex::TrafficKeys keys = exchange.Keys();
  return std::make_unique<FrameSealer>(keys.hostToClient);
}

void FuzzClient(bool live, const std::uint8_t* data, std::size_t size) {
  static Listener listener;
  auto client = std::make_unique<SessionClient>(QStringLiteral("http://127.0.0.1:%1/#direct").arg(listener.port), kCode,
                                                SecretHolder{kSecret}, "fuzz", std::nullopt);
  if (WaitReadable(listener.fd, 2000)) {
    const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (!live) {
        if (ReadClearFrame(fd))
          SendAll(fd, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
      } else if (auto sealer = HostHandshake(fd)) {
        QByteArray stream = sealer->Seal(Encode(Welcome{"fuzz host", ""}));
        for (std::size_t i = 0; i + 2 <= size;) {
          const std::size_t n = std::min<std::size_t>((std::size_t(data[i]) << 8 | data[i + 1]) % 2048, size - i - 2);
          i += 2;
          if (n == 0) continue;
          QByteArray clear(4, '\0');
          clear[0] = static_cast<char>((n >> 24) & 0xFF);
          clear[1] = static_cast<char>((n >> 16) & 0xFF);
          clear[2] = static_cast<char>((n >> 8) & 0xFF);
          clear[3] = static_cast<char>(n & 0xFF);
          clear.append(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n));
          i += n;
          stream.append(sealer->Seal(clear));
        }
        SendAll(fd, stream);
      }
      // Give the client a moment to act on it, then take it down.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
      while (std::chrono::steady_clock::now() < until && client->ConnectionState() != SessionClient::StateEnded) {
        char sink[4096];
        if (WaitReadable(fd, 5)) [[maybe_unused]]
          auto r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      }
      ::close(fd);
    }
  }
  client.reset();  // joins its threads: a hang here is a finding too (libFuzzer's timeout)
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  ClientPlatformHooks::InactivityLimitMs = 500;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: FuzzParser(data, size); break;
    case 1: FuzzClient(false, data + 1, size - 1); break;
    default: FuzzClient(true, data + 1, size - 1); break;
  }
  return 0;
}
