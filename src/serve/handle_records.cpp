// GET /api/records: the known maximal gaps, each with what the index shows of it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "atlas/records.h"
#include "theory/gaps.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

AtlasService::RecordsRead AtlasService::ReadRecords() {
  // An index build beside the server changes the file or its WAL, and so the key.
  std::string key;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const std::filesystem::path file = options_.index->string() + suffix;
    const auto size = std::filesystem::file_size(file, ec);
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) {
      key += "-;";
    } else {
      key += std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count()) + ";";
    }
  }
  const std::lock_guard lock(records_mutex_);
  if (records_read_.key != key) {
    RecordsRead read;
    read.key = key;
    read.in_index = CheckRecordsInIndexFile(*options_.index, &read.error);
    records_read_ = std::move(read);
  }
  return records_read_;
}

WebReply AtlasService::Records() {
  std::optional<RecordsInIndex> in_index;
  std::string index_error;
  if (options_.index) {
    RecordsRead read = ReadRecords();
    in_index = std::move(read.in_index);
    index_error = std::move(read.error);
  }
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  std::vector<std::string> rows;
  rows.reserve(gaps.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char merit[64];
    char cramer[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(gaps[i].gap, gaps[i].prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatio(gaps[i].gap, gaps[i].prime));
    WebJson row;
    row.Uint("gap", gaps[i].gap)
        .Uint("prime", gaps[i].prime)
        .Uint("end", gaps[i].prime + gaps[i].gap)
        .Uint("page", PageOfGap(gaps[i]))
        .Raw("merit", merit)
        .Raw("cramer", cramer)
        .Text("status", in_index ? RecordStatusKey(in_index->status[i]) : "no_index");
    rows.push_back(row.Done());
  }
  WebJson json;
  json.Bool("index", in_index.has_value());
  if (in_index) json.MaybeUint("index_last_page", in_index->last_page);
  if (!index_error.empty()) json.Text("index_error", index_error);
  json.Raw("records", JsonArray(rows));
  return JsonReply(json.Done());
}

}  // namespace zemtar
