// Build-time tool: writes a C++ file that holds files as byte arrays, for the server's
// static files, so that nothing it serves is read from disk at run time.
//
//   zemtar_embed OUTPUT.cpp NAME=FILE ...
//
// Each NAME=FILE becomes one entry of ServedFiles() (serve/assets.h). It fails (status 1)
// when a file cannot be read or the output cannot be written; it prints nothing.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ostringstream out;
  out << "// Written by zemtar_embed at build time; do not edit.\n"
         "#include \"serve/assets.h\"\n\n"
         "namespace zemtar {\nnamespace {\n";
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return 2;
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) return 1;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return 1;
    names.push_back(arg.substr(0, eq));
    sizes.push_back(bytes.size());
    out << "const unsigned char kFile" << names.size() - 1 << "[] = {";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k % 24 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << ',';
    }
    // An empty file still needs one element; its size stays 0.
    if (bytes.empty()) out << " 0";
    out << "\n};\n";
  }
  out << "const ServedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string escaped;
    for (const char c : names[i]) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out << "  {\"" << escaped << "\", kFile" << i << ", " << sizes[i] << "},\n";
  }
  if (names.empty()) out << "  {\"\", nullptr, 0},\n";
  out << "};\n}  // namespace\n\n"
         "std::span<const ServedFile> ServedFiles() { return {kFiles, "
      << names.size() << "}; }\n\n}  // namespace zemtar\n";
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  return file ? 0 : 1;
}
