// Merging indexes: the rows of several put into one, with what the merge found of
// parts of different splits.
#include <algorithm>
#include <iterator>
#include <system_error>

#include "atlas/index.h"
#include "atlas/index_rows.h"
#include "files/files.h"

namespace zemtar {

using index_rows::RemoveDatabase;

namespace {

// Whether page p lies in one of the ranges (in order, disjoint).
bool Covers(const std::vector<PageRange>& ranges, std::uint64_t p) {
  const auto it =
      std::upper_bound(ranges.begin(), ranges.end(), p, [](std::uint64_t v, const PageRange& r) { return v < r.first; });
  return it != ranges.begin() && p <= std::prev(it)->last;
}

// The findings of one input of a merge, its pages of each kind gathered as ranges
// (rows come in page order).
class PageFindings {
 public:
  PageFindings(std::filesystem::path input, std::optional<PageRange> part) : input_(std::move(input)), part_(part) {}
  void Note(MergeFinding::Kind kind, std::uint64_t page) { Extend(pages_[static_cast<std::size_t>(kind)], page); }
  // The input holds page p.
  void Hold(std::uint64_t page) { Extend(held_, page); }
  // The pages held by this input and by `others`, as ranges in order.
  std::vector<PageRange> HeldWith(std::vector<PageRange> others) const {
    others.insert(others.end(), held_.begin(), held_.end());
    return MergedRanges(std::move(others));
  }
  void AddTo(std::vector<MergeFinding>& findings) const {
    for (const MergeFinding::Kind kind :
         {MergeFinding::Kind::kAlsoInEarlierPart, MergeFinding::Kind::kOutsideAsked, MergeFinding::Kind::kOutsidePart}) {
      const std::vector<PageRange>& ranges = pages_[static_cast<std::size_t>(kind)];
      if (!ranges.empty()) findings.push_back({input_, ranges, kind, part_});
    }
  }

 private:
  std::filesystem::path input_;
  std::optional<PageRange> part_;
  std::array<std::vector<PageRange>, 3> pages_;
  std::vector<PageRange> held_;

  static void Extend(std::vector<PageRange>& ranges, std::uint64_t page) {
    if (!ranges.empty() && ranges.back().last + 1 == page) {
      ranges.back().last = page;
    } else {
      ranges.push_back({page, page});
    }
  }
};

// Every input opened for reading, or nothing with *error.
std::optional<std::vector<PageIndex>> OpenInputs(const std::vector<std::filesystem::path>& inputs, std::string* error) {
  std::vector<PageIndex> sources;
  for (const auto& in : inputs) {
    auto index = PageIndex::Open(in, PageIndex::Mode::kRead, error);
    if (!index) return std::nullopt;
    sources.push_back(std::move(*index));
  }
  return sources;
}

// The rows of one input put into the target, inside the merge's transaction: those
// of pages it lacks; a page it holds differently stops the merge. `seen`, the pages of
// the inputs before, grows by this one's. False with the message to give up with.
bool MergeInput(const PageIndex& source, const std::filesystem::path& input, PageIndex& target,
                const std::vector<PageRange>& wanted, std::vector<PageRange>& seen, MergeResult& result,
                const std::filesystem::path& out, std::string* error) {
  std::optional<PageRange> part;
  if (!source.PartRange(&part, error)) return false;
  PageFindings found(input, part);
  std::vector<PageStats> rows;
  std::string conflict;
  const bool read = source.ForEachRow(
      [&](const PageStats& r) {
        if (!wanted.empty() && !Covers(wanted, r.page)) found.Note(MergeFinding::Kind::kOutsideAsked, r.page);
        if (part && (r.page < part->first || r.page > part->last)) found.Note(MergeFinding::Kind::kOutsidePart, r.page);
        std::string lookup_error;
        const auto have = target.Row(r.page, &lookup_error);
        if (!lookup_error.empty()) {
          conflict = lookup_error;
          return false;
        }
        if (have && !(*have == r)) {
          conflict = "page " + std::to_string(r.page) + " differs between " + input.string() + " and the rest";
          return false;
        }
        if (Covers(seen, r.page)) found.Note(MergeFinding::Kind::kAlsoInEarlierPart, r.page);
        found.Hold(r.page);
        if (!have) rows.push_back(r);
        return true;
      },
      error);
  if (!read) return false;
  if (!conflict.empty()) {
    *error = conflict;
    return false;
  }
  if (!target.Put(rows, error)) {
    *error = "cannot write " + out.string() + ": " + *error;
    return false;
  }
  result.added += rows.size();
  found.AddTo(result.findings);
  seen = found.HeldWith(std::move(seen));
  return true;
}

// The merged temporary, closed, renamed into place at `out`. Closed, it leaves WAL mode
// and its -wal goes (see ~PageIndex); a -wal still there would hold rows a rename leaves
// behind, so it is checked, and a -shm, which holds nothing once the -wal is gone, is
// removed. False with the message to give up with.
bool PutInPlace(std::optional<PageIndex>& target, const std::filesystem::path& temp, const std::filesystem::path& out,
                std::string* error) {
  target.reset();
  std::error_code ec;
  if (PathExists(temp.string() + "-wal")) {
    *error = "cannot write " + out.string() + ": the merged rows could not be moved out of the write-ahead log";
    return false;
  }
  std::filesystem::remove(temp.string() + "-shm", ec);
  return RenameWithoutReplacing(temp, out, error);
}

}  // namespace

std::optional<MergeResult> MergeIndexes(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs,
                                        const std::vector<PageRange>& asked, std::string* error) {
  const bool existed = PathExists(out);
  std::optional<std::vector<PageIndex>> sources = OpenInputs(inputs, error);
  if (!sources) return std::nullopt;
  // A new index is written as a hidden temporary beside it and renamed into place
  // when complete, so that a merge killed on the way leaves no index that looks
  // like one; an index that exists takes the rows in one transaction.
  std::filesystem::path temp;
  FileHandle held;
  if (!existed) {
    held = CreateHiddenTemporary(out, &temp, error);
    if (!held) return std::nullopt;
  }
  const std::filesystem::path& written = existed ? out : temp;
  std::optional<PageIndex> target = PageIndex::Open(written, PageIndex::Mode::kWrite, error);
  const auto give_up = [&](const std::string& message) -> std::optional<MergeResult> {
    *error = message;
    if (target) target->Rollback();
    target.reset();
    if (!existed) RemoveDatabase(temp);  // nothing of a failed merge stays behind
    return std::nullopt;
  };
  if (!target) return give_up(*error);
  if (!target->Begin(error)) return give_up("cannot write " + out.string() + ": " + *error);
  MergeResult result;
  const std::vector<PageRange> wanted = MergedRanges(asked);
  // The pages the inputs before this one hold, as ranges (parts hold few of them).
  std::vector<PageRange> seen;
  for (std::size_t i = 0; i < sources->size(); ++i) {
    if (!MergeInput((*sources)[i], inputs[i], *target, wanted, seen, result, out, error)) return give_up(*error);
  }
  if (!target->Commit(error)) return give_up("cannot write " + out.string() + ": " + *error);
  if (existed) return result;
  if (!PutInPlace(target, temp, out, error)) return give_up(*error);
  return result;
}

}  // namespace zemtar
