// zemtar build, verify, stats and export for the pages past 2^64 - 1 (atlas/wide_pages.h),
// which the wide kernel builds on every core and verify checks by the Baillie-PSW test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "page/image.h"
#include "render/view.h"
#include "report/tables.h"

namespace zemtar {

int WideBuild(const PagesArguments& args, const std::vector<PageRange>& pages, bool force);
int WideVerify(const PagesArguments& args, const std::vector<PageRange>& pages);
int WideStats(const PagesArguments& args, const std::vector<PageRange>& pages, Format format, bool with_expected);
int WideExport(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
               PageColours palette, bool caption);

// What is wrong with `file` read as wide page `page`, or none.
std::optional<std::string> CheckWidePageFile(const std::filesystem::path& file, std::uint64_t page);

// A page's picture written as export writes it: to a .png file or to standard output.
int ExportImage(std::uint64_t page, const PageImage& image, const std::filesystem::path& output, int scale, PageColours palette,
                bool caption);

}  // namespace zemtar
