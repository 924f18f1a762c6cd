// The server's route table without HTTP: its patterns of plain and named segments and
// the rest, and the first route that takes a request's method and path.
#include "serve/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace
}  // namespace zemtar
