// The index's rows past 2^64 - 1: stored in wide_pages with the numbers as offsets from
// the page's first number (read back here by plain SQL), the pages table and the format
// left as they were; impossible wide rows refused; the crossing page held only as cut at
// 2^64 - 1 refused as the whole page until its whole row is written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "atlas/index.h"
#include "page/model.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

// A wide row of made-up figures on page `page`, its numbers `offset` and on past its first number.
WidePageStats MadeUpWideRow(std::uint64_t page, std::uint64_t offset) {
  WidePageStats r;
  r.counts.page = page;
  r.first_number = WideFirstNumberOf(page);
  r.last_number = WideLastNumberOf(page);
  r.counts.primes = 100'000;
  r.counts.twins = 3000;
  r.counts.max_gap = 500;
  r.max_gap_start = r.first_number + offset + 100;
  r.first_prime = r.first_number + offset;
  r.last_prime = r.last_number - 30;
  return r;
}

// One number of the database by plain SQL.
std::int64_t Query(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  const std::int64_t value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(handle);
  return value;
}

class IndexWideTest : public ::testing::Test {
 protected:
  std::filesystem::path Db() const { return dir_ / "w.sqlite"; }
  void Write(const std::vector<WidePageStats>& rows) {
    auto index = PageIndex::Open(Db(), PageIndex::Mode::kWrite);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->Begin());
    ASSERT_TRUE(index->WriteWide(rows, true));
    ASSERT_TRUE(index->Commit());
  }
  testing::ScratchDir dir_;
};

TEST_F(IndexWideTest, NumbersStoredAsOffsetsBesideAnUnchangedPagesTable) {
  const std::uint64_t page = 222'222'222'222'222'222ULL;  // from 10^24 - 1,000,000 on
  const WidePageStats row = MadeUpWideRow(page, 1'000'039);
  Write({row});
  EXPECT_EQ(Query(Db(), "SELECT first_prime FROM wide_pages WHERE page = " + std::to_string(page)), 1'000'039);
  EXPECT_EQ(Query(Db(), "SELECT last_prime FROM wide_pages"), 4'499'969);
  EXPECT_EQ(Query(Db(), "SELECT max_gap_start FROM wide_pages"), 1'000'139);
  EXPECT_EQ(Query(Db(), "SELECT count(*) FROM pages"), 0);
  EXPECT_EQ(Query(Db(), "PRAGMA user_version"), 1);
  auto index = PageIndex::Open(Db(), PageIndex::Mode::kRead);
  ASSERT_TRUE(index);
  const auto read = index->WideRow(page);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(WideToString((*read)->first_prime), "1000000000000000000000039");
  EXPECT_EQ(WideToString((*read)->last_prime), "1000000000000000003499969");
  EXPECT_EQ((*read)->counts, row.counts);
  const auto none = index->WideRow(page + 1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(IndexWideTest, ImpossibleWideRowsRefused) {
  WidePageStats outside = MadeUpWideRow(kLastPage + 5, 7);
  outside.last_prime = outside.last_number + 2;  // past the page's end
  WidePageStats many = MadeUpWideRow(kLastPage + 6, 7);
  many.counts.primes = kNumbersPerAtlasPage + 1;
  WidePageStats below = MadeUpWideRow(kLastPage + 7, 7);
  Write({outside, many, below});
  // A page below the crossing one in the table of wide pages, written by hand.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE wide_pages SET page = 12 WHERE page = 4099276460831", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto index = PageIndex::Open(Db(), PageIndex::Mode::kRead);
  ASSERT_TRUE(index);
  const auto code = [&](std::uint64_t page) {
    const auto row = index->WideRow(page);
    return row ? std::string("read") : row.error().args[2];
  };
  EXPECT_EQ(code(kLastPage + 5), "prime_outside");
  EXPECT_EQ(code(kLastPage + 6), "more_primes_than_numbers");
  EXPECT_EQ(code(12), "page_beyond");
  const auto all = index->ForEachWideRow([](const WidePageStats&) { return true; });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().kind, ProblemKind::kIndexImpossibleRow);
}

TEST_F(IndexWideTest, CrossingPageCutAt2To64RefusedAsTheWholePage) {
  // The row an index written before holds of the crossing page: it ends at 2^64 - 1.
  PageStats cut;
  cut.page = kLastPage;
  cut.first_number = FirstNumberOf(kLastPage);
  cut.last_number = kLastNumber;
  cut.primes = 34'889;
  cut.max_gap = 420;
  cut.max_gap_start = 18'446'744'073'709'503'107ULL;
  cut.first_prime = cut.first_number + 1;
  cut.last_prime = kLastPrime;
  {
    auto index = PageIndex::Open(Db(), PageIndex::Mode::kWrite);
    ASSERT_TRUE(index && index->Begin() && index->Put({cut}) && index->Commit());
  }
  {
    auto index = PageIndex::Open(Db(), PageIndex::Mode::kRead);
    ASSERT_TRUE(index);
    const auto whole = WholePageRow(*index, kLastPage);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().kind, ProblemKind::kIndexCutPage);
    const auto other = WholePageRow(*index, kLastPage + 1);
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);
  }
  Write({MadeUpWideRow(kLastPage, 43)});
  auto index = PageIndex::Open(Db(), PageIndex::Mode::kRead);
  ASSERT_TRUE(index);
  const auto whole = WholePageRow(*index, kLastPage);
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(WideToString((*whole)->last_number), "18446744073712499999");
  // The cut row stays, read as it always was.
  const auto old = index->Row(kLastPage);
  ASSERT_TRUE(old && *old);
  EXPECT_EQ(**old, cut);
}

}  // namespace
}  // namespace zemtar
