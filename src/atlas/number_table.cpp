#include "atlas/number_table.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace zemtar {

std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadNumberPairs(std::string_view text, std::string_view what) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::pair<std::uint64_t, std::uint64_t> pair;
    const char* const last = line.data() + line.size();
    const auto [space, first_error] = std::from_chars(line.data(), last, pair.first);
    const bool first_ok = first_error == std::errc{} && space != last && *space == ' ';
    const auto [stop, second_error] = first_ok ? std::from_chars(space + 1, last, pair.second) : std::from_chars_result{};
    if (!first_ok || second_error != std::errc{} || stop != last) throw std::logic_error("bad line in the " + std::string(what));
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace zemtar
