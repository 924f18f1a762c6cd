// What the handlers of the server's resources share: the clock of their deadlines,
// numbers in messages, the server's cores and its answer when it is busy.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "live/admission.h"
#include "page/problems.h"
#include "parallel/run.h"
#include "serve/serve.h"
#include "serve/web.h"

namespace zemtar::handler_parts {

using Clock = std::chrono::steady_clock;

inline std::string Text(std::uint64_t n) { return std::to_string(n); }

inline int CoresOf(const ServeOptions& options) { return Threads(options.threads); }

// A 503 that asks the client to come back: the server is busy, not broken.
inline WebReply Busy(const std::string& why, const Problem& problem) {
  WebReply reply = ErrorReply(503, why, problem);
  reply.headers.emplace_back("Retry-After", "5");
  return reply;
}

// Too many requests wait for the kind of work already: asked again later, not waited for.
inline WebReply WorkBusy(const WebRequest& request) {
  return Busy(ErrorWords(request, "api.work_busy"), MakeProblem(ProblemKind::kWorkBusy));
}

// The answer to work the live atlas did not admit for a reason of the wait's, not of the
// work's: too many requests wait for its kind already (busy at once), the server is
// stopping, or the client has gone (an answer nobody reads); nothing for the others.
inline std::optional<WebReply> NotWaited(const Problem& problem, const WebRequest& request) {
  if (request.gone && request.gone()) return ErrorReply(503, ErrorWords(request, "api.client_gone"));
  if (problem.kind == ProblemKind::kServerStopping) return ErrorReply(503, ErrorWords(request, "api.stopping"), problem);
  if (problem.kind == ProblemKind::kWorkBusy) return WorkBusy(request);
  return std::nullopt;
}

// "30" or "0.5": the seconds a search may take.
using ::zemtar::SecondsText;

}  // namespace zemtar::handler_parts
