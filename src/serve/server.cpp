// The HTTP side of zemtar serve, on Boost.Beast over Boost.Asio: one network thread a
// core (bounded), each running an io_context of its own with the connections given to it
// in turn, reads and writes them and answers what the service has at hand; a fixed pool
// of workers runs the handlers that may wait (for a page or a search); the number of
// open connections is bounded. Each connection is http_connection.cpp's.
#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parallel/worker_pool.h"
#include "serve/http_connection.h"
#include "serve/serve.h"
#include "serve/service.h"

namespace zemtar {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string UrlOf(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// Each connection takes a descriptor: the soft limit is raised toward the hard one so
// that the connection limit, not the descriptors, decides.
void AllowDescriptors(std::size_t connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(connections) + 1024);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// One network thread a core, at most kMaxNetworkThreads: a thread's connections are
// answered on it alone, so none waits for another thread's lock.
constexpr unsigned kMaxNetworkThreads = 32;

unsigned NetworkThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, kMaxNetworkThreads); }

// An io_context for one thread, kept running while it has nothing to do.
struct NetworkContext {
  net::io_context context{1};
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(context);
};

std::vector<std::unique_ptr<NetworkContext>> MakeContexts(unsigned count) {
  std::vector<std::unique_ptr<NetworkContext>> contexts;
  for (unsigned i = 0; i < count; ++i) contexts.push_back(std::make_unique<NetworkContext>());
  return contexts;
}

class HttpServer {
 public:
  HttpServer(const ServeOptions& options, AtlasService& service)
      : options_(options),
        workers_(options.http_threads > 0 ? static_cast<std::size_t>(options.http_threads) : 128),
        shared_(service, workers_),
        contexts_(MakeContexts(NetworkThreads())),
        acceptor_(contexts_.front()->context),
        retry_(acceptor_.get_executor()) {}

  ~HttpServer() { Stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port it listens on, or -1 with *error.
  int Listen(std::string* error) {
    AllowDescriptors(MaxConnections());
    const std::string port_text = std::to_string(options_.port);
    boost::system::error_code failed;
    tcp::resolver resolver(contexts_.front()->context);
    const tcp::resolver::results_type found =
        resolver.resolve(options_.listen, port_text, tcp::resolver::passive | tcp::resolver::numeric_service, failed);
    for (const auto& entry : found) {
      if (Bind(entry.endpoint(), &failed)) return acceptor_.local_endpoint().port();
    }
    *error = "cannot listen on " + options_.listen + ":" + port_text + ": " + failed.message();
    return -1;
  }

  // Starts the network threads.
  void Run() {
    Accept();
    for (const std::unique_ptr<NetworkContext>& network : contexts_) {
      threads_.emplace_back([context = &network->context] { context->run(); });
    }
  }

  // Waiting requests are answered, new connections refused, the open ones closed once
  // answered (for as long as an answer may take to write), and the threads ended.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    net::post(acceptor_.get_executor(), [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
    });
    shared_.service.Stop();
    workers_.Stop();
    shared_.StopAll();
    shared_.WaitAllClosed(std::chrono::steady_clock::now() + HttpLimits::kWriteTime + HttpLimits::kLingerTime);
    for (const std::unique_ptr<NetworkContext>& network : contexts_) network->context.stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::size_t MaxConnections() const {
    return options_.max_connections > 0 ? static_cast<std::size_t>(options_.max_connections) : 4096;
  }

  bool Bind(const tcp::endpoint& endpoint, boost::system::error_code* failed) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // SO_REUSEADDR alone, so that a restart can listen at once after connections closed
    // in TIME_WAIT; never SO_REUSEPORT, which would let a second server share the port.
    acceptor_.open(endpoint.protocol(), *failed);
    if (!*failed) acceptor_.set_option(tcp::acceptor::reuse_address(true), *failed);
    if (!*failed) acceptor_.bind(endpoint, *failed);
    if (!*failed) acceptor_.listen(net::socket_base::max_listen_connections, *failed);
    if (!*failed) return true;
    acceptor_.close(ignored);
    return false;
  }

  // Each connection goes to the next network thread in turn, and stays there.
  void Accept() {
    net::io_context& next = contexts_[next_context_]->context;
    next_context_ = (next_context_ + 1) % contexts_.size();
    acceptor_.async_accept(next, [this](boost::system::error_code failed, tcp::socket socket) {
      if (failed == net::error::operation_aborted || !acceptor_.is_open()) return;
      if (failed) {
        // Out of descriptors or memory for a moment: accepting again at once would spin.
        retry_.expires_after(std::chrono::milliseconds(50));
        retry_.async_wait([this](boost::system::error_code cancelled) {
          if (!cancelled) Accept();
        });
        return;
      }
      shared_.service.Accepted();
      boost::system::error_code ignored;
      // Head and body go out in one write, but a small answer must not wait for the
      // client's delayed acknowledgement of the last one.
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<HttpConnection>(std::move(socket), shared_);
      if (connection->Admit(MaxConnections())) {
        connection->Start();
      } else {
        WebReply busy = ErrorReply(503, SayWord(Language::kEnglish, "api.connections"));
        busy.headers.emplace_back("Retry-After", "5");
        connection->Refuse(std::move(busy));
      }
      Accept();
    });
  }

  const ServeOptions options_;
  WorkerPool workers_;
  HttpShared shared_;
  // Declared after what its handlers use, so that it goes first: the connections it
  // still holds then find the list they leave.
  std::vector<std::unique_ptr<NetworkContext>> contexts_;
  tcp::acceptor acceptor_;  // on the first network thread, as its retry timer
  net::steady_timer retry_;
  std::size_t next_context_ = 0;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

}  // namespace

bool Serve(const ServeOptions& options, const ServeEvents& events, std::stop_token stop, std::string* error) {
  AtlasService service(options, events.log);
  HttpServer server(options, service);
  const int port = server.Listen(error);
  if (port < 0) return false;
  server.Run();
  if (events.listening) events.listening(UrlOf(options.listen, port));
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  stopped.wait(lock, stop, [] { return false; });
  lock.unlock();
  server.Stop();
  return true;
}

}  // namespace zemtar
