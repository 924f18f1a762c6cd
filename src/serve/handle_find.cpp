// GET /api/find: a search on the searches' budget, answered with its hits or why it stopped.
#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "page/model.h"
#include "page/stream.h"
#include "page/wide.h"
#include "serve/find_request.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

WebReply AtlasService::Find(const WebRequest& request) {
  Checked<WideFind> parsed = ParseFindRequest(request, options_);
  if (!parsed) return ReplyOf(parsed.error());
  WideFind& find = *parsed;
  FindOptions& o = find.options;
  // A search wholly below 2^64 runs as it always has; one that reaches past it runs the
  // wide search, whose hits are Wide numbers.
  const bool narrow = WhollyBelow2To64(find);
  // One page's prime stream where the search starts must fit the searches' memory, and
  // a search waits for its place among the others at most its time limit.
  const std::uint64_t first_page = narrow ? RangeOf(o).FirstPage(o.backward) : RangeOfWide(find).FirstPage(o.backward);
  const std::uint64_t near = find.from <= kLastNumber ? LowOf(find.from) : kLastNumber;
  const Clock::time_point deadline = Clock::now() + options_.find_limit;
  Result<Admission::Ticket, Problem> admitted =
      live_.Admit({.kind = WorkKind::kSearch, .page = first_page, .near = near}, options_.find_limit, request.gone);
  if (!admitted) {
    if (std::optional<WebReply> reply = NotWaited(admitted.error(), request)) return std::move(*reply);
    if (admitted.error().kind == ProblemKind::kSearchMemory) {
      return ErrorReply(503,
                        ErrorWords(request, "api.search_memory", {WideToString(find.from), Text(memory_.search_bytes >> 20)}),
                        admitted.error());
    }
    return Busy(ErrorWords(request, "api.searches_busy", {SecondsText(options_.find_limit)}), admitted.error());
  }
  // The search stops at the time limit, when the server stops and when the client has gone.
  SearchJob::Events events{.reached = nullptr, .done = [this] { SearchEnded(); }};
  std::unique_ptr<SearchJob> job =
      narrow ? live_.StartSearch(o, *admitted, std::move(events)) : live_.StartWideSearch(find, *admitted, std::move(events));
  // At its time limit the answer goes out at once; the search ends on its own thread.
  const SearchEnd end = job->Await(deadline, request.gone, SearchJob::Leave::kWhenStopped);
  const std::size_t found = job->FoundSoFar();
  const bool reached = job->Reached().has_value();
  if (end == SearchEnd::kTimedOut) live_.Abandon(std::move(job));
  // Nobody waits for the answer of a client that has gone: its search is seen to its end.
  if (end == SearchEnd::kGone) job->Await(std::nullopt, nullptr);
  switch (end) {
    case SearchEnd::kTimedOut:
      ++searches_timed_out_;
      // A search that never had a core or the memory for its first pages was held up by the others.
      if (!reached)
        return Busy(ErrorWords(request, "api.searches_held", {SecondsText(options_.find_limit)}),
                    MakeProblem(ProblemKind::kSearchesHeld, {SecondsText(options_.find_limit)}));
      return ErrorReply(
          503,
          ErrorWords(request, "api.search_timed_out", {SecondsText(options_.find_limit), Text(found), Text(o.count.value_or(1))}),
          MakeProblem(ProblemKind::kSearchTimedOut,
                      {SecondsText(options_.find_limit), std::uint64_t{found}, std::uint64_t{o.count.value_or(1)}}));
    case SearchEnd::kGone: ++searches_left_by_client_; return ErrorReply(503, ErrorWords(request, "api.search_gone"));
    case SearchEnd::kStopped:
    case SearchEnd::kCancelled:
      return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
    case SearchEnd::kRunning:
    case SearchEnd::kFinished: break;
  }
  if (const std::optional<Problem> failed = job->WhatFailed()) {
    // The reason as the command line words it, in English (as it always was).
    const std::string reason = ProblemSentence(Language::kEnglish, *failed);
    return ErrorReply(500, ErrorWords(request, "api.search_failed", {reason}), MakeProblem(ProblemKind::kSearchFailed, {reason}));
  }
  return JsonReply(narrow ? HitsJson(o, job->Found()) : WideHitsJson(o, job->WideFound()));
}

}  // namespace zemtar
