// The commands of zemtar by group, each added to the program's command line with
// what runs it. Output goes to standard output, messages to standard error.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"

namespace zemtar {

// build, verify, stats and export: the page files of a list of pages.
void AddPageCommands(CLI::App& app, std::vector<Command>& commands);
// find: constellations, gaps and records.
void AddFindCommand(CLI::App& app, std::vector<Command>& commands);
// index build, show and merge.
void AddIndexCommands(CLI::App& app, std::vector<Command>& commands);
// count and nth: primes and k-tuplets of any range, the k-th prime.
void AddCountCommands(CLI::App& app, std::vector<Command>& commands);
// zemtar records, zemtar verify-gap.
void AddRecordsCommands(CLI::App& app, std::vector<Command>& commands);
// where: a number's place.
void AddWhereCommand(CLI::App& app, std::vector<Command>& commands);
// explore: the window.
void AddExploreCommand(CLI::App& app, std::vector<Command>& commands);
// pi: the number of primes up to a number.
void AddPiCommand(CLI::App& app, std::vector<Command>& commands);
// Says on standard error that pi(n) is counted by primecount, no published count nor
// index being near n, and how long that may take: "zemtar COMMAND: counting with ...".
void TellPrimecount(const char* command, std::uint64_t n);

// serve: the atlas over HTTP, for a browser.
void AddServeCommand(CLI::App& app, std::vector<Command>& commands);

}  // namespace zemtar
