// The server's route table without HTTP: its patterns of plain and named segments and
// the rest, and the first route that takes a request's method and path; and the
// language an Accept-Language header prefers.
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

// The network thread's side of the table: a route's quick handler answers or declines,
// a route without one always goes to a worker, an inline route answers there with its
// handler, and a request no route takes is told so.
TEST(ServeRoutes, QuickHandlersAnswerWhatIsAtHandAndLeaveTheRestToTheWorkers) {
  const auto answer = [](std::string body) {
    return [body](const WebRequest&, const RouteParts&) {
      WebReply reply;
      reply.body = body;
      return reply;
    };
  };
  const QuickHandler only_x = [](const WebRequest&, const RouteParts& parts, WebReply* reply) {
    if (parts[0] != "x") return false;
    reply->body = "quick";
    return true;
  };
  const RouteTable table({{"GET", "/q/{name}", answer("slow"), only_x},
                          {"GET", "/w", answer("worker")},
                          InlineRoute("GET", "/i", answer("inline"))});
  const auto quick = [&table](const char* path, WebReply* reply) {
    WebRequest request;
    request.path = path;
    return table.DispatchQuick(request, reply);
  };
  WebReply reply;
  EXPECT_EQ(quick("/q/x", &reply), RouteTable::Quick::kAnswered);
  EXPECT_EQ(reply.body, "quick");
  EXPECT_EQ(quick("/q/y", &reply), RouteTable::Quick::kOnWorker);
  EXPECT_EQ(quick("/w", &reply), RouteTable::Quick::kOnWorker);
  EXPECT_EQ(quick("/i", &reply), RouteTable::Quick::kAnswered);
  EXPECT_EQ(reply.body, "inline");
  EXPECT_EQ(quick("/nowhere", &reply), RouteTable::Quick::kNoRoute);
  // On a worker every route answers with its own handler.
  WebRequest request;
  request.path = "/q/x";
  EXPECT_EQ(table.Dispatch(request)->body, "slow");
  request.path = "/i";
  EXPECT_EQ(table.Dispatch(request)->body, "inline");
}

// A path is split at its slashes before its segments are decoded: an encoded slash is a
// character of its segment, never a separator, and * takes no segment that holds one.
TEST(ServeRoutes, EachSegmentIsDecodedOnceThePathIsSplit) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"/tiles/{page}/{z}/{x}/{y}", "/tiles/5%2f0/0/0.png", false, {}},
      {"/tiles/{page}/{z}/{x}/{y}", "/tiles/5%2F0/0/0/0.png", true, {"5/0", "0", "0", "0.png"}},
      {"/api/page/{page}", "/api/page/%37", true, {"7"}},
      {"/api/page/{page}", "/api%2fpage/7", false, {}},
      {"/api/page/{page}", "/%61pi/page/7%20", true, {"7 "}},
      {"/static/*", "/static/a%2fb.js", false, {}},
      {"/static/*", "/static/a/b%2Ejs", true, {"a/b.js"}},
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

// Weights as RFC 9110 gives them: the highest of English and German wins, the first
// of equal ones; q=0 is "not this one"; anything it cannot read weighs nothing.
TEST(ServeLanguage, TheLanguageAcceptLanguagePrefers) {
  struct Case {
    const char* header;
    const char* language;
  };
  for (const Case& c : {Case{"", "en"}, Case{"de", "de"}, Case{"DE-ch", "de"}, Case{"de-DE,de;q=0.9,en;q=0.8", "de"},
                        Case{"en;q=0.3, de;q=0.31", "de"}, Case{"fr, de;q=0.1", "de"}, Case{"de;q=0", "en"},
                        Case{"de;q=0, en;q=0", "en"}, Case{"de;q=x", "en"}, Case{"*;q=0.5", "en"}, Case{"de, en", "de"},
                        Case{"en, de", "en"}, Case{",,;;=,de;q=1.000", "de"}, Case{"de;q=", "en"}, Case{"de-;q=0.5 ,", "de"}}) {
    EXPECT_EQ(PreferredLanguage(c.header), c.language) << c.header;
  }
  EXPECT_EQ(PreferredLanguage(std::string(100000, ',') + "de"), "de");
}

}  // namespace
}  // namespace zemtar
