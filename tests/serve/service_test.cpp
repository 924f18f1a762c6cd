// The atlas service driven as the HTTP side drives it, without a socket: a tile as the
// PNG format defines one, where a number lies against primesieve's primes, the kinds of
// failure a client decides by, and a busy answer once the requests that may wait for builds
// wait.
#include "serve/service.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace zemtar {
namespace {

WebRequest Get(std::string path, std::multimap<std::string, std::string> query = {}) {
  WebRequest request;
  request.path = std::move(path);
  request.query = std::move(query);
  return request;
}

// The value of "key": "value" in a JSON answer (every integer of the server's is a string).
std::optional<std::string> Field(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\": ";
  const std::size_t at = json.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  std::size_t from = at + quoted.size();
  const bool text = json[from] == '"';
  if (text) ++from;
  const std::size_t end = json.find_first_of(text ? "\"" : ",}", from);
  return json.substr(from, end - from);
}

std::string Header(const WebReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return {};
}

// A 32-bit big-endian number of a PNG chunk.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

class ServiceTest : public ::testing::Test {
 protected:
  ServeOptions Options() {
    ServeOptions o;
    o.atlas = dir_.path();
    o.threads = 2;
    o.http_threads = 16;
    o.memory = std::size_t{256} << 20;
    o.find_limit = std::chrono::milliseconds(30'000);
    return o;
  }
  testing::ScratchDir dir_;
};

TEST_F(ServiceTest, ATileIsAPngOf256By256PixelsAndItsTagAnswers304) {
  AtlasService service(Options(), nullptr);
  const WebReply tile = service.Handle(Get("/tiles/0/0/0/0.png"));
  ASSERT_EQ(tile.status, 200) << tile.body;
  EXPECT_EQ(tile.type, "image/png");
  // The signature, then IHDR first with the width and the height (the PNG format).
  ASSERT_GT(tile.body.size(), 24u);
  EXPECT_EQ(tile.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(tile.body.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(tile.body, 16), 256u);
  EXPECT_EQ(BigEndian(tile.body, 20), 256u);
  WebRequest again = Get("/tiles/0/0/0/0.png");
  again.if_none_match = Header(tile, "ETag");
  ASSERT_FALSE(again.if_none_match.empty());
  EXPECT_EQ(service.Handle(again).status, 304);
}

TEST_F(ServiceTest, WhereANumberLiesAndItsNeighboursAreThoseOfPrimesieve) {
  AtlasService service(Options(), nullptr);
  for (const std::uint64_t n : {std::uint64_t{1'000'000'000'039}, std::uint64_t{4'500'000 * 7 + 29}, std::uint64_t{1009}}) {
    const WebReply reply = service.Handle(Get("/api/where", {{"n", std::to_string(n)}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // A page holds 4,500,000 numbers, a group 30 of them.
    const std::uint64_t page = n / 4'500'000;
    EXPECT_EQ(Field(reply.body, "page"), std::to_string(page));
    EXPECT_EQ(Field(reply.body, "group_start"), std::to_string(page * 4'500'000 + (n - page * 4'500'000) / 30 * 30));
    std::vector<std::uint64_t> around;
    primesieve::generate_primes(n - 200, n + 200, &around);
    std::optional<std::uint64_t> previous;
    std::optional<std::uint64_t> next;
    bool prime = false;
    for (const std::uint64_t p : around) {
      if (p < n) previous = p;
      if (p == n) prime = true;
      if (p > n && !next) next = p;
    }
    ASSERT_TRUE(previous && next);
    EXPECT_EQ(Field(reply.body, "prime"), prime ? "true" : "false") << n;
    EXPECT_EQ(Field(reply.body, "previous"), std::to_string(*previous)) << n;
    EXPECT_EQ(Field(reply.body, "next"), std::to_string(*next)) << n;
  }
}

TEST_F(ServiceTest, FailuresAreToldByTheirKinds) {
  AtlasService service(Options(), nullptr);
  // From psi13 on lies outside the atlas; what is no number is a bad request.
  EXPECT_EQ(service.Handle(Get("/api/where", {{"n", "3317044064679887385961981"}})).status, 404);
  EXPECT_EQ(service.Handle(Get("/api/where", {{"n", "abc"}})).status, 400);
  EXPECT_EQ(service.Handle(Get("/api/where")).status, 400);
  EXPECT_EQ(service.Handle(Get("/api/page/18446744073709551615")).status, 404);
  EXPECT_EQ(service.Handle(Get("/nowhere")).status, 404);
  // A search whose first prime stream needs more than the searches' memory is refused
  // at once, by its code.
  ServeOptions tight = Options();
  tight.memory = std::size_t{32} << 20;
  AtlasService small(tight, nullptr);
  const WebReply memory = small.Handle(Get("/api/find", {{"pattern", "twin"}, {"from", "18446744073709000000"}}));
  EXPECT_EQ(memory.status, 503);
  EXPECT_EQ(Field(memory.body, "code"), "search_memory") << memory.body;
  // Once stopped, every request is told so.
  service.Stop();
  const WebReply stopped = service.Handle(Get("/api/where", {{"n", "5"}}));
  EXPECT_EQ(stopped.status, 503);
  EXPECT_EQ(Field(stopped.body, "code"), "server_stopping") << stopped.body;
}

TEST_F(ServiceTest, ARequestPastTheWaitersForBuildsIsBusyAndAskedToComeBack) {
  ServeOptions o = Options();
  o.http_threads = 2;  // of two workers, one may wait for a page being built
  AtlasService service(o, nullptr);
  // Two pages near 2^64, each seconds of building: asked at once, one request waits for
  // its page and the other is told at once to come back.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<WebReply> replies;
  std::latch start(2);
  std::vector<std::thread> askers;
  for (const char* page : {"4099276460000", "4099276460002"}) {
    askers.emplace_back([&, page] {
      start.arrive_and_wait();
      WebReply reply = service.Handle(Get(std::string("/api/page/") + page));
      const std::lock_guard lock(mutex);
      replies.push_back(std::move(reply));
      answered.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return !replies.empty(); }));
    const WebReply& busy = replies.front();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(Field(busy.body, "code"), "builds_busy") << busy.body;
    EXPECT_EQ(Header(busy, "Retry-After"), "5");
  }
  service.Stop();
  for (std::thread& asker : askers) asker.join();
  ASSERT_EQ(replies.size(), 2u);
  // The one that waited was told that the server stops.
  EXPECT_EQ(replies[1].status, 503);
  EXPECT_EQ(Field(replies[1].body, "code"), "server_stopping") << replies[1].body;
}

}  // namespace
}  // namespace zemtar
