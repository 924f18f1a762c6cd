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

// Every input opened for reading.
Result<std::vector<PageIndex>, Problem> OpenInputs(const std::vector<std::filesystem::path>& inputs) {
  std::vector<PageIndex> sources;
  for (const auto& in : inputs) {
    Result<PageIndex, Problem> index = PageIndex::Open(in, PageIndex::Mode::kRead);
    if (!index) return Failure{index.error()};
    sources.push_back(std::move(*index));
  }
  return sources;
}

// A failure to write the merged index as the command names it (`out`, not the
// temporary it is written as): SQLite's words beside its name.
Problem Unwritable(const std::filesystem::path& out, Problem problem) {
  if (problem.kind == ProblemKind::kIndexUnwritable) problem.args[0] = out.string();
  return problem;
}

// The wide rows of one input (pages past 2^64 - 1) put into the target as MergeInput
// puts the others: those of pages it lacks; a page it holds differently stops the merge.
// `wanted` and `part` as MergeInput has them.
Result<Done, Problem> MergeWideRows(const PageIndex& source, const std::filesystem::path& input, PageIndex& target,
                                    const std::vector<PageRange>& wanted, const std::optional<PageRange>& part,
                                    const std::vector<PageRange>& seen, PageFindings& found, MergeResult& result,
                                    const std::filesystem::path& out) {
  std::vector<WidePageStats> rows;
  std::optional<Problem> conflict;
  const Result<Done, Problem> read = source.ForEachWideRow([&](const WidePageStats& r) {
    const std::uint64_t p = r.counts.page;
    if (!wanted.empty() && !Covers(wanted, p)) found.Note(MergeFinding::Kind::kOutsideAsked, p);
    if (part && (p < part->first || p > part->last)) found.Note(MergeFinding::Kind::kOutsidePart, p);
    const Result<std::optional<WidePageStats>, Problem> have = target.WideRow(r.counts.page);
    if (!have) {
      conflict = have.error();
      return false;
    }
    if (*have && !((*have)->counts == r.counts && (*have)->max_gap_start == r.max_gap_start &&
                   (*have)->first_prime == r.first_prime && (*have)->last_prime == r.last_prime)) {
      conflict = MakeProblem(ProblemKind::kIndexMergeDiffers, {r.counts.page, input.string()});
      return false;
    }
    if (Covers(seen, r.counts.page)) found.Note(MergeFinding::Kind::kAlsoInEarlierPart, r.counts.page);
    found.Hold(r.counts.page);
    if (!*have) rows.push_back(r);
    return true;
  });
  if (!read) return read;
  if (conflict) return Failure{std::move(*conflict)};
  if (rows.empty()) return Done{};
  if (Result<std::uint64_t, Problem> put = target.WriteWide(rows, true); !put) return Failure{Unwritable(out, put.error())};
  result.added += rows.size();
  return Done{};
}

// The rows of one input put into the target, inside the merge's transaction: those
// of pages it lacks; a page it holds differently stops the merge. `seen`, the pages of
// the inputs before, grows by this one's.
Result<Done, Problem> MergeInput(const PageIndex& source, const std::filesystem::path& input, PageIndex& target,
                                 const std::vector<PageRange>& wanted, std::vector<PageRange>& seen, MergeResult& result,
                                 const std::filesystem::path& out) {
  const Result<std::optional<PageRange>, Problem> part_read = source.PartRange();
  if (!part_read) return Failure{part_read.error()};
  const std::optional<PageRange> part = *part_read;
  PageFindings found(input, part);
  std::vector<PageStats> rows;
  std::optional<Problem> conflict;
  const Result<Done, Problem> read = source.ForEachRow([&](const PageStats& r) {
    if (!wanted.empty() && !Covers(wanted, r.page)) found.Note(MergeFinding::Kind::kOutsideAsked, r.page);
    if (part && (r.page < part->first || r.page > part->last)) found.Note(MergeFinding::Kind::kOutsidePart, r.page);
    const Result<std::optional<PageStats>, Problem> have = target.Row(r.page);
    if (!have) {
      conflict = have.error();
      return false;
    }
    if (*have && !(**have == r)) {
      conflict = MakeProblem(ProblemKind::kIndexMergeDiffers, {r.page, input.string()});
      return false;
    }
    if (Covers(seen, r.page)) found.Note(MergeFinding::Kind::kAlsoInEarlierPart, r.page);
    found.Hold(r.page);
    if (!*have) rows.push_back(r);
    return true;
  });
  if (!read) return read;
  if (conflict) return Failure{std::move(*conflict)};
  if (Result<Done, Problem> put = target.Put(rows); !put) return Failure{Unwritable(out, put.error())};
  result.added += rows.size();
  if (Result<Done, Problem> wide = MergeWideRows(source, input, target, wanted, part, seen, found, result, out); !wide)
    return wide;
  found.AddTo(result.findings);
  seen = found.HeldWith(std::move(seen));
  return Done{};
}

// The merged temporary, closed, renamed into place at `out`. Closed, it leaves WAL mode
// and its -wal goes (see ~PageIndex); a -wal still there would hold rows a rename leaves
// behind, so it is checked, and a -shm, which holds nothing once the -wal is gone, is
// removed.
Result<Done, Problem> PutInPlace(std::optional<PageIndex>& target, const std::filesystem::path& temp,
                                 const std::filesystem::path& out) {
  target.reset();
  std::error_code ec;
  if (PathExists(temp.string() + "-wal")) return Failure{MakeProblem(ProblemKind::kIndexMergeLogLeft, {out.string()})};
  std::filesystem::remove(temp.string() + "-shm", ec);
  std::string why;
  if (!RenameWithoutReplacing(temp, out, &why)) return Failure{MakeProblem(ProblemKind::kOtherWords, {why})};
  return Done{};
}

}  // namespace

Result<MergeResult, Problem> MergeIndexes(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs,
                                          const std::vector<PageRange>& asked) {
  const bool existed = PathExists(out);
  Result<std::vector<PageIndex>, Problem> sources = OpenInputs(inputs);
  if (!sources) return Failure{sources.error()};
  // A new index is written as a hidden temporary beside it and renamed into place
  // when complete, so that a merge killed on the way leaves no index that looks
  // like one; an index that exists takes the rows in one transaction.
  std::filesystem::path temp;
  FileHandle held;
  if (!existed) {
    std::string why;
    held = CreateHiddenTemporary(out, &temp, &why);
    if (!held) return Failure{MakeProblem(ProblemKind::kOtherWords, {why})};
  }
  Result<PageIndex, Problem> opened = PageIndex::Open(existed ? out : temp, PageIndex::Mode::kWrite);
  std::optional<PageIndex> target;
  if (opened) target.emplace(std::move(*opened));
  const auto give_up = [&](const Problem& problem) -> Result<MergeResult, Problem> {
    if (target) target->Rollback();
    target.reset();
    if (!existed) RemoveDatabase(temp);  // nothing of a failed merge stays behind
    return Failure{problem};
  };
  if (!target) return give_up(opened.error());
  if (Result<Done, Problem> begun = target->Begin(); !begun) return give_up(Unwritable(out, begun.error()));
  MergeResult result;
  const std::vector<PageRange> wanted = MergedRanges(asked);
  // The pages the inputs before this one hold, as ranges (parts hold few of them).
  std::vector<PageRange> seen;
  for (std::size_t i = 0; i < sources->size(); ++i) {
    const Result<Done, Problem> merged = MergeInput((*sources)[i], inputs[i], *target, wanted, seen, result, out);
    if (!merged) return give_up(merged.error());
  }
  if (Result<Done, Problem> committed = target->Commit(); !committed) return give_up(Unwritable(out, committed.error()));
  if (existed) return result;
  if (Result<Done, Problem> placed = PutInPlace(target, temp, out); !placed) return give_up(placed.error());
  return result;
}

}  // namespace zemtar
