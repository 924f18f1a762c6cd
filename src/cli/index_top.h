// index show --top: the top pages of an index among its rows below 2^64 and past it,
// by a figure or (--expected) by its ratio to the prediction; the pair figures of rows
// shown with their predictions, counted from the pages (the index holds none).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "atlas/index.h"
#include "report/tables.h"

namespace zemtar {

struct TopShow {
  std::filesystem::path dir = ".";  // the atlas folder, whose page files the pair counts read
  TopColumn column = TopColumn::kGaps;
  std::uint64_t count = 10;
  Format format = Format::kText;
  bool expected = false;  // by the ratio to the prediction, the predictions beside the figures
  bool poorest = false;   // with expected: from the lowest ratio up
};

// Prints the top rows; the status (a failure told on standard error).
int ShowIndexTop(const PageIndex& index, const TopShow& options);

// Sets the cousin and sexy pairs of the rows (pages below 2^64) from a scan of their
// pages, the one stats makes; false with *error when it fails.
bool CountPairs(std::vector<PageStats>& rows, const std::filesystem::path& dir, std::string* error);

}  // namespace zemtar
