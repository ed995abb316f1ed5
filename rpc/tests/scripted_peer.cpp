/*
 * A test peer that plays a fixed script against the client over loopback TCP or a named pipe. The
 * constructor listens and starts a thread. That thread accepts one client, then for each step
 * reads a request unless told not to and answers in the step's way. Requests go into received_
 * under mu_; done_ and released_ coordinate the test thread with the peer thread through cv_.
 * make_packet and reply build packets with the library's own codec, and their header fields can be
 * set freely so tests can produce bad packets.
 */
#include "scripted_peer.h"

#include <chrono>
#include <cstring>
#include <poll.h>

namespace net = platform::net;

namespace rpctest {
namespace {

// Writes straight into the caller's vector. sync re-reads pointer and size after each resize
// because the vector may move its storage.
class VecArea final : public zelrpc::PackArea {
 public:
  explicit VecArea(Bytes& v) : v_(v) { sync(); }
  bool grow(size_t needed) override {
    v_.resize(needed);
    sync();
    return true;
  }

 private:
  void sync() {
    data = v_.data();
    capacity = v_.size();
  }
  Bytes& v_;
};

}  // namespace

// The arguments point into the Values' own storage, so the values must outlive the returned
// arguments and must not be resized meanwhile. Scalars have length 1, and OVRPC_NAME is filled
// like a string.
std::vector<ovrpc_arg> to_args(std::vector<Value>& values) {
  std::vector<ovrpc_arg> args;
  for (auto& v : values) {
    ovrpc_arg a{};
    a.type = v.type;
    a.length = 1;
    switch (v.type) {
      case OVRPC_INTEGER: a.value.i = v.i; break;
      case OVRPC_DOUBLE: a.value.d = v.d; break;
      case OVRPC_STRING:
      case OVRPC_NAME:
        a.length = static_cast<int32_t>(v.s.size());
        a.value.s = v.s.data();
        break;
      case OVRPC_BINARY:
        a.length = static_cast<int32_t>(v.s.size());
        a.value.b.count = a.length;
        a.value.b.data = v.s.data();
        break;
      case OVRPC_INT_ARRAY:
        a.length = static_cast<int32_t>(v.ia.size());
        a.value.ia = v.ia.data();
        break;
      case OVRPC_DOUBLE_ARRAY:
        a.length = static_cast<int32_t>(v.da.size());
        a.value.da = v.da.data();
        break;
    }
    args.push_back(a);
  }
  return args;
}

// Works on a local copy of the values so the arguments point into storage this function owns. A
// packing failure returns no bytes at all. With empty_data the header still announces the argument
// count and name length but a message length of 0.
Bytes make_packet(const PacketSpec& p) {
  std::vector<Value> values = p.values;
  std::vector<ovrpc_arg> args = to_args(values);
  Bytes data;
  size_t length = 0;
  if (!p.empty_data) {
    VecArea area(data);
    int s = zelrpc::pack_data(p.transport, static_cast<int>(args.size()), args.data(),
                              p.proc_name.empty() ? nullptr : p.proc_name.c_str(), area, length);
    if (s != 0) return {};
  }
  zelrpc::Header h;
  // Every header field comes from the spec as given, so a test can send a wrong magic byte or
  // version.
  h.magic = p.magic;
  h.version = p.version;
  h.sequence = p.sequence;
  h.high_version = p.high_version;
  h.compression = p.compression;
  h.encryption = p.encryption;
  h.return_code = p.return_code;
  h.message_length = static_cast<uint32_t>(length);
  h.arg_count = static_cast<uint16_t>(args.size());
  h.name_length = static_cast<uint16_t>(p.proc_name.size());
  Bytes out(zelrpc::kHeaderSize + length);
  zelrpc::encode_header(h, p.transport, out.data());
  if (length > 0) std::memcpy(out.data() + zelrpc::kHeaderSize, data.data(), length);
  return out;
}

Bytes reply(int transport, std::vector<Value> values) {
  PacketSpec p;
  p.transport = transport;
  p.values = std::move(values);
  return make_packet(p);
}

// port_ receives the port actually bound, which host_spec reports. If listening fails, no thread
// starts and done_ is set, so received() returns at once.
ScriptedPeer::ScriptedPeer(int transport, std::vector<Step> steps, int port, std::string pipe_name)
    : transport_(transport), steps_(std::move(steps)) {
  if (transport_ == OVRPC_PIPE) {
    int err = 0;
    pipe_server_ = net::PipeServer::listen(pipe_name, err);
    listening_ = pipe_server_ != nullptr;
  } else {
    listener_ = net::tcp_listen("127.0.0.1", port, port_);
    listening_ = listener_ != net::kInvalidSocket;
  }
  if (listening_) {
    thread_ = std::thread([this] { run(); });
  } else {
    done_ = true;
  }
}

// Releasing first ends the wait in accept or in a Silent step, so the join cannot block for the
// full 20 seconds.
ScriptedPeer::~ScriptedPeer() {
  release();
  if (thread_.joinable()) thread_.join();
  if (conn_ != net::kInvalidSocket) net::close_socket(conn_);
  if (listener_ != net::kInvalidSocket) net::close_socket(listener_);
}

std::string ScriptedPeer::host_spec() const { return "127.0.0.1:" + std::to_string(port_); }

// Returns after at most 20 seconds even if the script has not finished, with whatever has arrived
// by then.
std::vector<Bytes> ScriptedPeer::received() {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
  return received_;
}

void ScriptedPeer::release() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

// TCP sends may be partial, so the loop continues until all n bytes are out. A send of 0 or an
// error ends it with false.
bool ScriptedPeer::write_bytes(const uint8_t* p, size_t n) {
  if (transport_ == OVRPC_PIPE) return pipe_->write(p, n) == 0;
  size_t done = 0;
  while (done < n) {
    long w = net::send(conn_, p + done, n - done);
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// Reads one whole packet: its header, then the data area the header announces.
bool ScriptedPeer::read_packet(Bytes& out) {
  out.assign(zelrpc::kHeaderSize, 0);
  auto read_exact = [this](uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (transport_ == OVRPC_PIPE) {
        size_t k = 0;
        int err = pipe_->read(p + got, n - got, k);
        // kErrorMoreData still counts the k bytes read, and the loop reads on.
        if (err != 0 && err != net::kErrorMoreData) return false;
        got += k;
      } else {
        long r = net::recv(conn_, p + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
      }
    }
    return true;
  };
  if (!read_exact(out.data(), zelrpc::kHeaderSize)) return false;
  zelrpc::Header h = zelrpc::decode_header(out.data(), transport_);
  // The announced length alone sizes the data read, so a bad header from the client can make this
  // wait for bytes that never come.
  out.resize(zelrpc::kHeaderSize + h.message_length);
  return read_exact(out.data() + zelrpc::kHeaderSize, h.message_length);
}

void ScriptedPeer::run() {
  // Give up when no client comes, so a failed test cannot hang in accept.
  int lfd = transport_ == OVRPC_PIPE ? pipe_server_->fd() : listener_;
  // Polls in steps of 100 ms and gives up after release or about 20 seconds.
  for (int waited = 0;; waited += 100) {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) break;
    std::lock_guard lock(mu_);
    if (released_ || waited > 20000) {
      done_ = true;
      cv_.notify_all();
      return;
    }
  }
  bool ok = true;
  if (transport_ == OVRPC_PIPE) {
    int err = 0;
    pipe_ = pipe_server_->accept(err);
    ok = pipe_ != nullptr;
  } else {
    conn_ = net::tcp_accept(listener_);
    ok = conn_ != net::kInvalidSocket;
  }
  for (size_t i = 0; ok && i < steps_.size(); ++i) {
    const Step& st = steps_[i];
    // NoRead answers without waiting for a request, so received() has one fewer entry for that
    // step.
    if (st.answer != Answer::NoRead) {
      Bytes req;
      if (!read_packet(req)) break;
      std::lock_guard lock(mu_);
      received_.push_back(std::move(req));
    }
    switch (st.answer) {
      case Answer::Whole:
      case Answer::NoRead: ok = write_bytes(st.reply.data(), st.reply.size()); break;
      case Answer::ByteByByte:
        for (size_t k = 0; ok && k < st.reply.size(); ++k) {
          ok = write_bytes(&st.reply[k], 1);
          // The pause makes each byte likely to arrive in a read of its own, which exercises the
          // client's reassembly.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        break;
      case Answer::Silent: {
        // Marks the script done so received() returns, yet keeps the connection open without
        // replying until release. The client therefore sees only silence.
        std::unique_lock lock(mu_);
        done_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        ok = false;
        break;
      }
      case Answer::CloseEarly:
        // Sends at most partial bytes of the reply and then ends the script, so the client sees
        // the peer close part-way through a packet.
        write_bytes(st.reply.data(), std::min(st.partial, st.reply.size()));
        ok = false;
        break;
    }
  }
  // Closing tells the client the peer is gone.
  if (transport_ == OVRPC_PIPE) {
    if (pipe_) pipe_->close();
  } else if (conn_ != net::kInvalidSocket) {
    net::close_socket(conn_);
    conn_ = net::kInvalidSocket;
  }
  // Set again here for every path that reaches the end, including a failed accept or read.
  std::lock_guard lock(mu_);
  done_ = true;
  cv_.notify_all();
}

}  // namespace rpctest
