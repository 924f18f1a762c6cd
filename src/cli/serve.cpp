// zemtar serve: the atlas in a browser.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "atlas/index.h"
#include "cli/commands.h"
#include "cli/pi_child.h"
#include "cli/progress.h"
#include "files/files.h"
#include "live/prime_counts.h"
#include "parallel/run.h"
#include "serve/serve.h"

namespace zemtar {
namespace {

// Below this primecount answers within milliseconds: a child would cost more than the count.
constexpr std::uint64_t kCountInChildFrom = 10'000'000'000;

int ServeCommand(const ServeOptions& options, bool log) {
  // Before any thread starts: malloc gives each thread an arena of its own, and what
  // one search's thread frees is kept there, out of the others' reach, so that the
  // resident memory grows by a prime stream for each thread that ever held one; and
  // after a large block is freed malloc raises the size from which it maps blocks of
  // their own, so that the next ones stay in the arenas too. Two arenas, and blocks
  // from 128 kB on mapped and unmapped as they come and go, keep the memory near what
  // the streams hold at once. Measured over 5 rounds of 4 searches near 2^64 under
  // --memory 512M, peak resident memory: 771 MB as malloc comes, 335 MB with two
  // arenas, 249 MB with the fixed threshold, 221 MB with both.
  ::mallopt(M_ARENA_MAX, 2);
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // A log's reader that has gone makes a write fail, not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: SIGINT and SIGTERM then reach only the signal thread.
  const std::stop_token stop = InterruptToken();
  ServeEvents events;
  events.listening = [](const std::string& url) {
    std::printf("zemtar serve: %s\n", url.c_str());
    std::fflush(stdout);
  };
  if (log) {
    events.log = [](const std::string& line) { return TellLineAtOnce("zemtar serve: " + line); };
  }
  std::string error;
  // An index asked for that is not there is a mistake, said at once, as find says it,
  // not at the first gap search.
  // Something there that is no file (a FIFO, a folder) is named for what it is, as
  // the index commands name it; a FIFO would block whoever opens it.
  if (options.index && !IsRegularFile(*options.index)) {
    if (PathExists(*options.index)) {
      std::fprintf(stderr, "zemtar serve: %s is not a regular file\n", options.index->c_str());
    } else {
      std::fprintf(stderr, "zemtar serve: there is no index %s\n", options.index->c_str());
    }
    return kExitFailure;
  }
  const bool ok = Serve(options, events, stop, &error);
  if (!ok) std::fprintf(stderr, "zemtar serve: %s\n", error.c_str());
  // A prime count near 2^64 may still run on its own thread; it is not waited for.
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : kExitFailure);
}

struct ServeArgs {
  std::string dir = ".";
  std::string db;
  std::string listen = "127.0.0.1";
  int port = 8080;
  int threads = 0;
  int find_seconds = 30;
  int max_connections = 4096;
  std::string memory = "512M";
  int pi_patience = 10;
  bool log = false;
};

// The options of `zemtar serve`, read into *a.
void AddServeOptions(CLI::App* serve, ServeArgs* a) {
  serve->add_option("-d,--dir", a->dir, "the atlas folder: its page files are served, other pages are built")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  serve->add_option("--db", a->db, "the index that lets gap searches skip pages (default: DIR/atlas.sqlite, if there)")
      ->type_name("FILE")
      ->check(NamedIndex());
  serve->add_option("--listen", a->listen, "the address to listen on (another than 127.0.0.1 reaches other machines)")
      ->type_name("ADDR")
      ->capture_default_str();
  serve->add_option("--port", a->port, "the TCP port; 0 picks a free one (the URL printed names it)")
      ->type_name("N")
      ->transform(NumberText())
      ->check(Within(0, 65535))
      ->capture_default_str();
  AddThreads(serve, a->threads);
  serve->add_option("--find-seconds", a->find_seconds, "the time a search may take before it is answered 503")
      ->type_name("S")
      ->transform(NumberText())
      ->check(Within(1, 3600))
      ->capture_default_str();
  serve
      ->add_option("--max-connections", a->max_connections,
                   "the connections open at once; one more is answered 503 with Retry-After")
      ->type_name("N")
      ->transform(NumberText())
      ->check(Within(1, 1'000'000))
      ->capture_default_str();
  serve
      ->add_option("--memory", a->memory,
                   "what built pages, tiles, page builds and searches may hold: 512M, 2G or bytes (at least 32M)")
      ->type_name("SIZE")
      ->capture_default_str();
  serve
      ->add_option("--pi-patience", a->pi_patience,
                   "seconds a prime count goes on after the last request that asked for it; then it is stopped")
      ->type_name("S")
      ->transform(NumberText())
      ->check(Within(1, 3600))
      ->capture_default_str();
  serve->add_flag("--log", a->log, "name each page built or read, and how long it took, on standard error");
}

// The server's prime counter on `cores`, with the checkpoints of `index`.
std::function<std::optional<std::uint64_t>(std::uint64_t, const std::stop_token&)> ServeCounter(
    int cores, const std::optional<std::filesystem::path>& index) {
  return [cores, index](std::uint64_t n, const std::stop_token& stop) -> std::optional<std::uint64_t> {
    // Quick counts stay in the server, and so does a short sieve from a
    // published count or the index's totals, which stops with the count;
    // longer ones run in a child that is killed when nobody wants its
    // count any more.
    const PiPlan plan = PlanPi(n, index);
    if (n < kCountInChildFrom || plan.sieve) return PrimeCounts::Pi(n, plan, cores, stop);
    return CountInChild(n, cores, stop);
  };
}

// The server's options from the arguments; a usage error for those it cannot take.
ServeOptions ServeOptionsOf(const ServeArgs& a) {
  if (a.listen.empty()) throw UsageError("--listen: '' names no address");
  ServeOptions o;
  o.atlas = a.dir;
  if (!a.db.empty()) o.index = a.db;
  o.listen = a.listen;
  o.port = a.port;
  o.threads = a.threads;
  o.find_limit = std::chrono::seconds(a.find_seconds);
  o.max_connections = a.max_connections;
  const std::optional<std::uint64_t> memory = ReadByteSize(a.memory);
  if (!memory) throw UsageError("--memory: '" + a.memory + "' is no size (512M, 2G or bytes)");
  if (*memory < kLeastServeMemory) {
    throw UsageError("--memory: " + a.memory + " is less than the 32M the server needs");
  }
  o.memory = static_cast<std::size_t>(*memory);
  o.count_patience = std::chrono::seconds(a.pi_patience);
  o.counter = ServeCounter(Threads(a.threads), o.index ? o.index : FolderIndex(o.atlas));
  return o;
}

}  // namespace

void AddServeCommand(CLI::App& app, std::vector<Command>& commands) {
  auto a = std::make_shared<ServeArgs>();
  CLI::App* serve = app.add_subcommand("serve", "the atlas in a web browser: an HTTP server for tiles, numbers and searches");
  AddServeOptions(serve, a.get());
  commands.push_back({serve, [a] { return ServeCommand(ServeOptionsOf(*a), a->log); }});
}

}  // namespace zemtar
