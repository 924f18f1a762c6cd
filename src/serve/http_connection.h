// One HTTP connection of zemtar serve, on Boost.Beast over Boost.Asio: its requests
// are read on its network thread one at a time; what the service has at hand (a cached
// tile, a file, a 304) is answered there, anything else handed to the worker pool, and
// each answer written back in order on the connection's executor. Only this file, its .cpp
// and server.cpp know Boost.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parallel/worker_pool.h"
#include "serve/web.h"

namespace zemtar {

class AtlasService;
class HeadParser;

// The server's bounds on a connection, in one place.
struct HttpLimits {
  static constexpr std::size_t kLineBytes = 8 * 1024;     // the request line, and each header line
  static constexpr std::size_t kHeaderBytes = 64 * 1024;  // the whole head
  static constexpr std::size_t kHeaders = 100;            // header lines a client sends
  static constexpr std::size_t kProxyHeaders = 3;         // and those a reverse proxy adds (Host, X-Forwarded-*)
  static constexpr std::chrono::seconds kHeadTime{10};    // to send a request's head, however slowly
  static constexpr std::chrono::seconds kIdleTime{5};     // between requests on a kept connection
  static constexpr std::chrono::seconds kWriteTime{10};   // to take an answer
  static constexpr std::chrono::seconds kLingerTime{2};   // to read what follows an answer that closes
  static constexpr std::size_t kLingerBytes = 4 << 20;    // and how much of it at most
};

class HttpConnection;

// What every connection of one server shares: the service, the workers and the open
// connections, which the server counts and stops.
struct HttpShared {
  HttpShared(AtlasService& service_, WorkerPool& workers_) : service(service_), workers(workers_) {}

  AtlasService& service;
  WorkerPool& workers;

  std::mutex mutex;
  std::condition_variable closed;  // a connection has closed
  std::unordered_map<const HttpConnection*, std::weak_ptr<HttpConnection>> open;

  // Tells every open connection to close once it has answered what it is handling.
  void StopAll();
  // Waits until no connection is open, or `until`; true when none is.
  bool WaitAllClosed(std::chrono::steady_clock::time_point until);
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(boost::asio::ip::tcp::socket socket, HttpShared& shared);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Counts the connection among the open ones, unless `limit` are open already.
  bool Admit(std::size_t limit);
  // Serves the connection's requests (once admitted).
  void Start();
  // Answers `reply` without reading a request, then closes.
  void Refuse(WebReply reply);
  // From any thread: the connection closes once what it is handling is answered.
  void Stop();

 private:
  enum class State { kReading, kHandling, kWriting, kClosing, kClosed };

  void WaitForRequest();
  void ReadHead();
  void OnHead(boost::beast::error_code error);
  void Dispatch();
  // Hands the request to a worker; its answer comes back to the connection's executor.
  void HandOn(WebRequest request, bool is_head, bool keep_alive);
  void Write(WebReply reply, bool head, bool keep_alive);
  void OnWrite(boost::beast::error_code error);
  void Linger();
  void Discard();
  void Close();
  // While request number `handling` is handled, waits on the network thread for the
  // socket to be readable: a close of the client's sets client_gone_, which the handler
  // reads on its worker (its request's `gone`); a next request it sent meanwhile ends the watch.
  void WatchForClose(std::uint64_t handling);
  // What the socket's next byte says while no read is pending.
  enum class Peeked { kGone, kData, kNothing };
  Peeked PeekClient() const;
  // Whether the socket holds no byte the server has not read.
  bool NothingUnread() const;

  boost::beast::tcp_stream stream_;
  const int fd_;
  HttpShared& shared_;
  bool registered_ = false;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<HeadParser> parser_;
  State state_ = State::kReading;
  bool stopping_ = false;
  bool close_after_ = false;
  std::uint64_t handling_ = 0;  // the requests handled so far, the one being handled last
  std::atomic<bool> client_gone_{false};
  std::size_t discarded_ = 0;
  std::string head_;  // the head of the answer being written, its room kept for the next
  std::string body_;
  std::string_view fixed_body_;  // or the bytes compiled in that it sends instead
  // The next quick answer, its body holding the room the last answer's had.
  WebReply quick_;
  static constexpr std::size_t kKeptBodyBytes = 16 * 1024;
};

}  // namespace zemtar
