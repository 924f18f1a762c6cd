// The server's requests and replies without HTTP: what a handler needs of a request
// and what it answers, so that the atlas service can be used and tested without a
// socket; and the helpers every handler answers with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page/problems.h"
#include "report/json.h"
#include "words/words.h"

namespace zemtar {

struct WebRequest {
  std::string method = "GET";                     // GET or HEAD: the server answers no other
  std::string path;                               // as sent, without the query: the routes decode each segment
  std::multimap<std::string, std::string> query;  // decoded; the first of equal keys counts
  std::string if_none_match;                      // the If-None-Match header, if any
  std::string accept_language;                    // the Accept-Language header, if any
  std::function<bool()> gone;                     // true once the client has closed its connection (told by the
                                                  // connection, read from any thread); may be empty
  // The value of query parameter `key`, or nothing.
  const std::string* Param(const std::string& key) const {
    const auto it = query.find(key);
    return it == query.end() ? nullptr : &it->second;
  }
};

struct WebReply {
  int status = 200;
  std::string type;  // Content-Type
  std::string body;
  // A body of bytes that live as long as the program (a file compiled in), sent as they
  // are instead of a copy while `body` is empty: an answer a client is slow to take
  // holds no memory of its own.
  std::string_view fixed_body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The body a reply sends: its own, or the bytes it refers to.
inline std::string_view BodyOf(const WebReply& reply) { return reply.body.empty() ? reply.fixed_body : reply.body; }

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// The server's JSON: every integer a decimal string, small ones too, so that a client
// reads them all one way and none loses digits past 2^53.
class WebJson : public JsonObject {
 public:
  WebJson() : JsonObject(JsonIntegers::kStrings) {}
};

// {"error": message} with `status`, never cached.
WebReply ErrorReply(int status, std::string_view message);
// The same with the kind of the failure beside its English words, for a client that
// words it in its own language: {"error": message, "code": "page_not_ready",
// "params": {"page": "7", "seconds": "30"}}, every argument a string.
WebReply ErrorReply(int status, std::string_view message, const Problem& problem);
// A problem as the JSON object {"code": ..., "params": {...}, "error": english}.
std::string ProblemJson(const Problem& problem, std::string_view english);
// A JSON body with `status`, never cached.
WebReply JsonReply(std::string body, int status = 200);

// A path segment or parameter of plain decimal digits, as the server takes numbers in
// paths: digits only (no sign, no '+', no spaces), at most 64 of them.
enum class DigitsResult { kNumber, kJunk, kTooLarge };
DigitsResult ParseDigits(std::string_view text, std::uint64_t* value);

// Whether an If-None-Match header names the entity tag (or is "*").
bool MatchesEtag(std::string_view if_none_match, std::string_view etag);
// The entity tag of content: its 64-bit xxHash in hex, quoted.
std::string EtagOf(std::string_view content);

// A file that changes only with the program: a browser asks again each time and gets
// 304 while it has the same one.
WebReply Revalidated(std::string type, std::string body, const WebRequest& request);
// The same for bytes that live as long as the program, sent without a copy.
WebReply RevalidatedFixed(std::string type, std::string_view body, const WebRequest& request);

// The language of the server's error words for a request: the table's "language.errors"
// of the language its lang= names (English for lang=en and lang=de, as the API has always
// answered), English without one.
Language ErrorLanguage(const WebRequest& request);
// The words of `key`, a row "api.*" of the table of words, in that language, filled with args.
std::string ErrorWords(const WebRequest& request, std::string_view key, std::initializer_list<std::string_view> args = {});

// The language an Accept-Language header prefers of those of the table a person chooses
// ("en", "de"): the one of the highest weight (the first of equal ones), English when it
// names none of them.
std::string PreferredLanguage(std::string_view accept_language);

// A text from the request in a message: at most 80 characters of it.
std::string Shown(std::string_view text);

// A request target's parts as the service takes them: `%XX` decoded (a `%` without two hex
// digits after it stays as it is); in a query, `+` is a space as in a form.
std::string PercentDecoded(std::string_view text, bool plus_is_space);
// The target's query ("a=1&b=x+y", without the '?') as keys and values, each decoded;
// a key without '=' has the value "", empty pieces are skipped.
std::multimap<std::string, std::string> QueryOf(std::string_view query);

}  // namespace zemtar
