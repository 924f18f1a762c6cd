// Where the atlas keeps its pages. Page p is the file "primeNNN.pcx" with p in at
// least three digits (prime000.pcx ... prime999.pcx, prime1000.pcx, ...). Pages 0 to
// 999 lie directly in the atlas folder, where zemtar0 finds page 0; page 1000 on lie
// in pages/AAA/BBB/CCC/DDD/, the twelve digits of p / 1000 in groups of three, so no
// folder holds more than about a thousand entries even with millions of pages; past
// 2^64, from page 10^15 on, in pages/TTT/AAA/BBB/CCC/DDD/ with TTT = p / 10^15.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zemtar {

std::string PageFileName(std::uint64_t page);

// The page a file name (the last part of a path) names: exactly PageFileName(p) in
// any letter case, with p at most the last page; nothing for any other name.
std::optional<std::uint64_t> PageOfFileName(const std::string& name);

// The path page `page` is written to.
std::filesystem::path PageFilePath(const std::filesystem::path& atlas, std::uint64_t page);

// The path page `page` is read from: as PageFilePath, except that page 0 is found in
// any letter case (zemtar0 writes it as PRIME000.pcx).
std::filesystem::path FindPageFile(const std::filesystem::path& atlas, std::uint64_t page);

}  // namespace zemtar
