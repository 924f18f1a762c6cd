// Bash completion for zemtar, written from the command line itself: its commands,
// their options, the values of those that take one of a few (OneOf, OfferValues) and
// find's patterns, so that the script knows what the program knows.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zemtar {

// The script: `_zemtar` completes commands, options and patterns; what it does not
// know (a folder, a file) is left to bash's own completion of names.
std::string BashCompletion(const CLI::App& app);

}  // namespace zemtar
