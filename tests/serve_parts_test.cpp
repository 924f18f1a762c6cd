// Parts of the server without HTTP: the route table's patterns and the tile cache's
// bound and order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/routes.h"
#include "serve/tile_cache.h"
#include "serve/web.h"

namespace zemtar {
namespace {

std::vector<std::string> Parts(std::string_view pattern, std::string_view path, bool* matched) {
  RouteParts parts;
  *matched = MatchRoute(pattern, path, &parts);
  return {parts.begin(), parts.end()};
}

TEST(ServeRoutes, PatternsMatchPlainSegmentsNamedSegmentsAndTheRest) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"/", "/", true, {}},
      {"/", "/x", false, {}},
      {"/licenses", "/licenses", true, {}},
      {"/licenses", "/licenses/", false, {}},
      {"/api/page/{page}", "/api/page/7", true, {"7"}},
      {"/api/page/{page}", "/api/page/", true, {""}},
      {"/api/page/{page}", "/api/page", false, {}},
      {"/api/page/{page}", "/api/page/7/8", false, {}},
      {"/api/group/{page}/{group}", "/api/group/0/149999", true, {"0", "149999"}},
      {"/tiles/{page}/{z}/{x}/{y}", "/tiles/1/2/3/4.png", true, {"1", "2", "3", "4.png"}},
      {"/static/*", "/static/app.js", true, {"app.js"}},
      {"/static/*", "/static/a//b.js", true, {"a//b.js"}},
      {"/static/*", "/static/", true, {""}},
      {"/static/*", "/static", false, {}},
      {"/static/*", "/leaflet/x", false, {}},
  };
  for (const Case& c : cases) {
    bool matched = false;
    const std::vector<std::string> parts = Parts(c.pattern, c.path, &matched);
    EXPECT_EQ(matched, c.matches) << c.pattern << " " << c.path;
    if (c.matches) {
      EXPECT_EQ(parts, c.parts) << c.pattern << " " << c.path;
    }
  }
}

TEST(ServeRoutes, TheFirstRouteThatTakesTheMethodAndPathAnswers) {
  const auto answer = [](std::string body) {
    return [body](const WebRequest&, const RouteParts& parts) {
      WebReply reply;
      reply.body = body;
      for (const std::string_view part : parts) reply.body += "|" + std::string(part);
      return reply;
    };
  };
  const RouteTable table({{"GET", "/a/{x}", answer("first")}, {"GET", "/a/b", answer("second")}, {"PUT", "/c", answer("put")}});
  WebRequest request;
  request.path = "/a/b";
  ASSERT_TRUE(table.Dispatch(request).has_value());
  EXPECT_EQ(table.Dispatch(request)->body, "first|b");
  request.method = "HEAD";  // a HEAD is answered as its GET
  EXPECT_EQ(table.Dispatch(request)->body, "first|b");
  request.path = "/c";
  EXPECT_FALSE(table.Dispatch(request).has_value());
  request.method = "PUT";
  EXPECT_EQ(table.Dispatch(request)->body, "put");
  request.path = "/nowhere";
  EXPECT_FALSE(table.Dispatch(request).has_value());
}

// Each tile counts its PNG and its key: here 10 + 2 bytes a tile, 36 bytes in all, so
// that three tiles fit and a fourth drops the one used least recently.
TEST(ServeTileCache, KeepsTheMostRecentlyUsedWithinItsBytes) {
  TileCache cache(36);
  const std::string png(10, 'p');
  for (const char* key : {"t1", "t2", "t3"}) cache.Add(key, png);
  EXPECT_EQ(cache.Used().tiles, 3U);
  EXPECT_EQ(cache.Used().bytes, 36U);
  ASSERT_TRUE(cache.Find("t1").has_value());  // now used after t2 and t3
  cache.Add("t4", png);
  EXPECT_EQ(cache.Used().tiles, 3U);
  EXPECT_FALSE(cache.Find("t2").has_value());
  for (const char* key : {"t1", "t3", "t4"}) EXPECT_EQ(cache.Find(key), png) << key;
  // A key kept already stays as it is; a tile larger than the whole cache is not kept.
  cache.Add("t4", std::string(5, 'q'));
  EXPECT_EQ(cache.Find("t4"), png);
  cache.Add("big", std::string(37, 'b'));
  EXPECT_FALSE(cache.Find("big").has_value());
  EXPECT_EQ(cache.Used().bytes, 36U);
  // A tile that fits alone but not with its key pushes out everything, itself too.
  cache.Add("whole", std::string(36, 'w'));
  EXPECT_EQ(cache.Used().tiles, 0U);
  EXPECT_EQ(cache.Used().bytes, 0U);
}

}  // namespace
}  // namespace zemtar
