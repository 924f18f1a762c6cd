#include "serve/web.h"

#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace zemtar {

WebReply ErrorReply(int status, std::string_view message) {
  WebReply reply;
  reply.status = status;
  reply.type = kJsonType;
  reply.body = "{\"error\": " + JsonString(message) + "}";
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

namespace {

// "code": ..., "params": {...} of a problem, without the braces around them.
std::string ProblemFields(const Problem& problem) {
  const ProblemInfo& info = InfoOf(problem.kind);
  std::string params = "{";
  for (std::size_t i = 0; i < info.arg_count; ++i) {
    if (i > 0) params += ", ";
    params += JsonString(info.args[i].name) + ": " + JsonString(i < problem.args.size() ? problem.args[i] : std::string());
  }
  params += "}";
  return "\"code\": " + JsonString(info.code) + ", \"params\": " + params;
}

}  // namespace

WebReply ErrorReply(int status, std::string_view message, const Problem& problem) {
  WebReply reply = ErrorReply(status, message);
  reply.body = "{\"error\": " + JsonString(message) + ", " + ProblemFields(problem) + "}";
  return reply;
}

std::string ProblemJson(const Problem& problem, std::string_view english) {
  return "{" + ProblemFields(problem) + ", \"error\": " + JsonString(english) + "}";
}

WebReply JsonReply(std::string body, int status) {
  WebReply reply;
  reply.status = status;
  reply.type = kJsonType;
  reply.body = std::move(body);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

DigitsResult ParseDigits(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 64) return DigitsResult::kJunk;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return DigitsResult::kJunk;
  std::uint64_t v = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return DigitsResult::kTooLarge;
    v = v * 10 + digit;
  }
  *value = v;
  return DigitsResult::kNumber;
}

bool MatchesEtag(std::string_view header, std::string_view etag) {
  std::size_t at = 0;
  while (at <= header.size()) {
    std::size_t end = header.find(',', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = header.substr(at, end - at);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    // If-None-Match compares weakly: W/"x" matches "x".
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    at = end + 1;
  }
  return false;
}

std::string EtagOf(std::string_view content) {
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, static_cast<std::uint64_t>(XXH64(content.data(), content.size(), 0)));
  return "\"" + std::string(hex) + "\"";
}

WebReply RevalidatedFixed(std::string type, std::string_view body, const WebRequest& request) {
  WebReply reply;
  reply.type = std::move(type);
  const std::string etag = EtagOf(body);
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply.headers.emplace_back("ETag", etag);
  if (!request.if_none_match.empty() && MatchesEtag(request.if_none_match, etag)) {
    reply.status = 304;
  } else {
    reply.fixed_body = body;
  }
  return reply;
}

WebReply Revalidated(std::string type, std::string body, const WebRequest& request) {
  WebReply reply = RevalidatedFixed(std::move(type), body, request);
  if (reply.status != 304) {
    reply.fixed_body = {};
    reply.body = std::move(body);
  }
  return reply;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecoded(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::multimap<std::string, std::string> QueryOf(std::string_view query) {
  std::multimap<std::string, std::string> pairs;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view piece = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace(PercentDecoded(piece, true), "");
    } else {
      pairs.emplace(PercentDecoded(piece.substr(0, equals), true), PercentDecoded(piece.substr(equals + 1), true));
    }
  }
  return pairs;
}

Language ErrorLanguage(const WebRequest& request) {
  const std::string* lang = request.Param("lang");
  const std::optional<Language> named = lang != nullptr ? LanguageOfCode(*lang) : std::nullopt;
  const std::optional<Language> speaks = named ? LanguageOfCode(WordOf(*named, "language.errors")) : std::nullopt;
  return speaks.value_or(Language::kEnglish);
}

std::string ErrorWords(const WebRequest& request, std::string_view key, std::initializer_list<std::string_view> args) {
  return SayWord(ErrorLanguage(request), key, args);
}

std::string PreferredLanguage(std::string_view header) {
  std::string best(LanguageCode(Language::kEnglish));
  double best_weight = 0;
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(',', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(at, end - at);
    at = end + 1;
    double weight = 1;
    if (const std::size_t semi = item.find(';'); semi != std::string_view::npos) {
      std::string_view q = item.substr(semi + 1);
      item = item.substr(0, semi);
      while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
      if (q.starts_with("q=")) {
        // "q=0.8": a digit, then at most three decimals.
        q.remove_prefix(2);
        weight = q.empty() || (q[0] != '0' && q[0] != '1') ? 0 : q[0] - '0';
        if (q.size() > 2 && q[1] == '.') {
          double scale = 0.1;
          for (std::size_t i = 2; i < q.size() && i < 5 && q[i] >= '0' && q[i] <= '9'; ++i, scale /= 10)
            weight += (q[i] - '0') * scale;
        }
      }
    }
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    std::string primary;
    for (const char c : item.substr(0, item.find('-'))) primary += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    while (!primary.empty() && primary.back() == ' ') primary.pop_back();
    const std::optional<Language> language = LanguageOfCode(primary);
    if (language && static_cast<std::size_t>(*language) < kShownLanguages && weight > best_weight) {
      best = primary;
      best_weight = weight;
    }
  }
  return best;
}

std::string Shown(std::string_view text) {
  if (text.size() <= 80) return std::string(text);
  return std::string(text.substr(0, 77)) + "...";
}

}  // namespace zemtar
