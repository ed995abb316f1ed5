// A scripted RPC peer for tests: listens on loopback TCP or on a named pipe, records every
// packet it receives byte for byte, and answers with prepared bytes in the way a step says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zelrpc/codec.h"
#include "platform/net/net.h"

namespace rpctest {

using Bytes = std::vector<uint8_t>;

// A value for building packets: integer, double, string, binary, int array, double array.
struct Value {
  int type = OVRPC_INTEGER;
  int32_t i = 0;
  double d = 0;
  std::string s;  // string and binary bytes
  std::vector<int32_t> ia;
  std::vector<double> da;

  static Value Int(int32_t v) {
    Value x;
    x.type = OVRPC_INTEGER;
    x.i = v;
    return x;
  }
  static Value Dbl(double v) {
    Value x;
    x.type = OVRPC_DOUBLE;
    x.d = v;
    return x;
  }
  static Value Str(std::string v) {
    Value x;
    x.type = OVRPC_STRING;
    x.s = std::move(v);
    return x;
  }
  static Value Bin(std::string v) {
    Value x;
    x.type = OVRPC_BINARY;
    x.s = std::move(v);
    return x;
  }
  static Value Ints(std::vector<int32_t> v) {
    Value x;
    x.type = OVRPC_INT_ARRAY;
    x.ia = std::move(v);
    return x;
  }
  static Value Dbls(std::vector<double> v) {
    Value x;
    x.type = OVRPC_DOUBLE_ARRAY;
    x.da = std::move(v);
    return x;
  }
};

// Argument records pointing into the values (which must outlive them).
std::vector<ovrpc_arg> to_args(std::vector<Value>& values);

struct PacketSpec {
  int transport = OVRPC_TCP;
  std::vector<Value> values;
  std::string proc_name;
  int32_t return_code = 0;
  uint8_t magic = zelrpc::kMagic;
  uint8_t version = 2;
  uint8_t high_version = 2;
  uint8_t compression = 0;
  uint8_t encryption = 0;
  uint16_t sequence = 0;
  bool empty_data = false;  // a header that announces no data area
};

// Builds a whole packet (header + data area) the way a server would send it.
Bytes make_packet(const PacketSpec& spec);
// A reply packet of the given values over the transport.
Bytes reply(int transport, std::vector<Value> values);

// How a step answers the request it reads.
enum class Answer {
  Whole,       // write the reply in one write
  ByteByByte,  // write it one byte at a time, with small pauses
  Silent,      // read the request, answer nothing, keep the connection open
  CloseEarly,  // write the first `partial` bytes of the reply, then close
  NoRead,      // write the reply without reading a request first (trailing packets)
};

struct Step {
  Bytes reply;
  Answer answer = Answer::Whole;
  size_t partial = 0;
};

class ScriptedPeer {
 public:
  // transport OVRPC_TCP listens on 127.0.0.1 (port 0 = a free port); OVRPC_PIPE on pipe_name.
  ScriptedPeer(int transport, std::vector<Step> steps, int port = 0,
               std::string pipe_name = R"(\\.\PIPE\TRELAN\Orvane\ovrpc)");
  ~ScriptedPeer();

  bool listening() const { return listening_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>" for TCP.
  std::string host_spec() const;
  // Waits until the script has run (or the peer gave up); returns the packets it received.
  std::vector<Bytes> received();
  // Lets a Silent step end (the peer then closes).
  void release();

 private:
  void run();
  bool read_packet(Bytes& out);
  bool write_bytes(const uint8_t* p, size_t n);

  int transport_;
  std::vector<Step> steps_;
  int port_ = 0;
  bool listening_ = false;
  platform::net::Socket listener_ = platform::net::kInvalidSocket;
  platform::net::Socket conn_ = platform::net::kInvalidSocket;
  std::unique_ptr<platform::net::PipeServer> pipe_server_;
  std::unique_ptr<platform::net::Pipe> pipe_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool released_ = false;
  std::vector<Bytes> received_;
  std::thread thread_;
};

}  // namespace rpctest
