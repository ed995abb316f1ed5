// A loopback peer for benchmarks: answers each packet with a prepared reply chosen by
// procedure code (the greeting with "ok"), or, in raw mode, answers every fixed-size message
// with fixed bytes: the ping-pong baseline of the same byte counts.
#pragma once

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "zelrpc/codec.h"
#include "platform/net/net.h"

namespace penlow_bench {

using Bytes = std::vector<uint8_t>;

class PackBuffer final : public zelrpc::PackArea {
 public:
  Bytes v;
  bool grow(size_t needed) override {
    v.resize(needed);
    data = v.data();
    capacity = v.size();
    return true;
  }
};

// A reply packet over TCP, as a server sends it.
inline Bytes packet(std::vector<ovrpc_arg> args) {
  PackBuffer area;
  size_t len = 0;
  zelrpc::pack_data(OVRPC_TCP, int(args.size()), args.data(), nullptr, area, len);
  zelrpc::Header h;
  h.version = 2;
  h.message_length = uint32_t(len);
  h.arg_count = uint16_t(args.size());
  Bytes out(zelrpc::kHeaderSize + len);
  zelrpc::encode_header(h, OVRPC_TCP, out.data());
  if (len) std::memcpy(out.data() + zelrpc::kHeaderSize, area.v.data(), len);
  return out;
}

inline ovrpc_arg integer(int32_t v) {
  ovrpc_arg a{};
  a.type = OVRPC_INTEGER;
  a.length = 1;
  a.value.i = v;
  return a;
}

inline ovrpc_arg binary(const char* p, int32_t n) {
  ovrpc_arg a{};
  a.type = OVRPC_BINARY;
  a.length = n;
  a.value.b = {n, const_cast<char*>(p)};
  return a;
}

class LoopbackPeer {
 public:
  // RPC mode: replies by procedure code; `fallback` for codes not in the map.
  LoopbackPeer(std::map<int, Bytes> by_code, Bytes fallback)
      : raw_(false), by_code_(std::move(by_code)), fallback_(std::move(fallback)) {
    start();
  }
  // Raw mode: every `request_size` bytes received are answered with `answer`.
  LoopbackPeer(size_t request_size, Bytes answer)
      : raw_(true), request_size_(request_size), fallback_(std::move(answer)) {
    start();
  }
  ~LoopbackPeer() {
    thread_.join();
    platform::net::close_socket(listener_);
  }
  int port() const { return port_; }

  // A connected client socket for raw mode.
  platform::net::Socket connect_raw() const {
    uint32_t addr = 0;
    platform::net::resolve_ipv4("127.0.0.1", addr);
    platform::net::Socket s = platform::net::tcp_socket();
    platform::net::tcp_connect(s, addr, port_);
    return s;
  }

  static bool read_exact(platform::net::Socket s, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      long r = platform::net::recv(s, p + got, n - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }

 private:
  void start() {
    listener_ = platform::net::tcp_listen("127.0.0.1", 0, port_);
    thread_ = std::thread([this] { serve(); });
  }

  void serve() {
    platform::net::Socket s = platform::net::tcp_accept(listener_);
    Bytes buf(1 << 16);
    static const Bytes greeting = [] {
      static char ok[] = "ok";
      ovrpc_arg a{};
      a.type = OVRPC_STRING;
      a.length = 2;
      a.value.s = ok;
      return packet({a});
    }();
    bool greeted = raw_;
    // In RPC mode a read takes whatever has arrived, so that a request costs the peer as many
    // reads as the raw ping-pong's (one, mostly): the baseline differs only by the client.
    size_t have = 0;
    auto fill = [&](size_t want) {
      if (buf.size() < want) buf.resize(want);
      while (have < want) {
        long r = platform::net::recv(s, buf.data() + have, buf.size() - have);
        if (r <= 0) return false;
        have += size_t(r);
      }
      return true;
    };
    for (;;) {
      const Bytes* out = &fallback_;
      if (raw_) {
        if (buf.size() < request_size_) buf.resize(request_size_);
        if (!read_exact(s, buf.data(), request_size_)) break;
      } else {
        if (!fill(zelrpc::kHeaderSize)) break;
        size_t n = zelrpc::decode_header(buf.data(), OVRPC_TCP).message_length;
        if (!fill(zelrpc::kHeaderSize + n)) break;
        if (!greeted) {
          out = &greeting;
          greeted = true;
        } else if (n >= 12) {
          // Argument 1 is the procedure code; its value follows the descriptors.
          uint32_t argc = zelrpc::decode_header(buf.data(), OVRPC_TCP).arg_count;
          size_t at = zelrpc::kHeaderSize + argc * 8;
          if (at + 4 <= zelrpc::kHeaderSize + n) {
            int code = int(zelrpc::get32(buf.data() + at, OVRPC_TCP));
            if (auto it = by_code_.find(code); it != by_code_.end()) out = &it->second;
          }
        }
        // Bytes past this packet (none while the client waits for each reply) come first next.
        const size_t used = zelrpc::kHeaderSize + n;
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
      }
      if (platform::net::send(s, out->data(), out->size()) != long(out->size())) break;
    }
    platform::net::close_socket(s);
  }

  bool raw_;
  size_t request_size_ = 0;
  std::map<int, Bytes> by_code_;
  Bytes fallback_;
  platform::net::Socket listener_ = platform::net::kInvalidSocket;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace penlow_bench
