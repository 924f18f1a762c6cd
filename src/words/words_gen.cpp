// zemtar_words_gen: reads the table of words (words.tsv) and writes it as C++ and as
// the web page's JavaScript, at build time, so that the programs and the page take
// every word from one table.
//
//   zemtar_words_gen WORDS_TSV TABLE_H WORDS_JS [--pseudo]
//
// The table is UTF-8, one row a word: its key, then one cell a language; the first row
// names the languages' columns. A cell is taken as it stands, except that a cell in
// double quotes loses them (for words that begin or end with spaces) and \t, \n,
// a doubled backslash and \xNN stand for a tab, a new line, a backslash and the byte NN. A row with fewer
// cells than languages keeps the missing ones empty, which the words' test reports.
// With --pseudo a last column "xx" is made from the first: each word in brackets.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;  // the key, then one cell a language

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return cells;
    at = tab + 1;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescaped(std::string cell) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\' || i + 1 == cell.size()) {
      out += cell[i];
      continue;
    }
    const char c = cell[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < cell.size() && HexDigit(cell[i + 1]) >= 0 && HexDigit(cell[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(cell[i + 1]) * 16 + HexDigit(cell[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The pseudo-language's cell of a row from its first language's: the word in brackets,
// and for the rows that describe a language, its own values.
std::string Pseudo(const std::string& key, const std::string& first) {
  static const std::map<std::string, std::string> kOwn = {
      {"language.id", "Pseudo"}, {"language.name", "[Pseudo]"}, {"language.locale", "xx"}, {"language.errors", "xx"}};
  if (const auto own = kOwn.find(key); own != kOwn.end()) return own->second;
  if (key.starts_with("language.")) return first;
  return "[" + first + "]";
}

// A C++ string literal of UTF-8 bytes: quotes, backslashes and control bytes as octal.
std::string Cpp(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      out += octal;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JavaScript string literal (JSON's rules), UTF-8 left as it is.
std::string Js(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Table {
  std::vector<std::string> columns;  // the languages' column names
  std::vector<Row> rows;             // sorted by key
  std::size_t shown = 0;             // the languages people choose; the pseudo-language after them
  std::size_t Column(const std::string& key) const {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][0] == key) return i;
    }
    return rows.size();
  }
  std::string Cell(const std::string& key, std::size_t language) const {
    const std::size_t row = Column(key);
    return row < rows.size() ? rows[row][language + 1] : std::string();
  }
};

bool Read(const char* path, bool pseudo, Table* table, std::string* why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return *why = std::string(path) + " cannot be read", false;
  std::string line;
  if (!std::getline(file, line)) return *why = std::string(path) + " is empty", false;
  table->columns = Split(line);
  table->columns.erase(table->columns.begin());
  table->shown = table->columns.size();
  if (pseudo) table->columns.push_back("xx");
  for (int number = 2; std::getline(file, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with('#')) continue;
    Row row = Split(line);
    if (row.size() > table->shown + 1) return *why = "line " + std::to_string(number) + " has more cells than languages", false;
    for (std::string& cell : row) cell = Unescaped(cell);
    row.resize(table->shown + 1);
    if (pseudo) row.push_back(Pseudo(row[0], row[1]));
    table->rows.push_back(row);
  }
  std::sort(table->rows.begin(), table->rows.end());
  for (std::size_t i = 1; i < table->rows.size(); ++i) {
    if (table->rows[i][0] == table->rows[i - 1][0]) return *why = "the key " + table->rows[i][0] + " is there twice", false;
  }
  return true;
}

std::string Header(const Table& t) {
  std::ostringstream out;
  out << "// Written by zemtar_words_gen at build time from src/words/words.tsv; do not edit.\n"
         "#pragma once\n\n#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n"
         "namespace zemtar {\n\n"
         "// A language: a column of the table of words, in the table's order.\n"
         "enum class Language : std::uint8_t {";
  for (std::size_t l = 0; l < t.columns.size(); ++l) out << (l ? ", k" : " k") << t.Cell("language.id", l);
  out << " };\n\n// The table's languages; the first kShownLanguages are those people choose.\n"
      << "inline constexpr std::size_t kLanguageCount = " << t.columns.size() << ";\n"
      << "inline constexpr std::size_t kShownLanguages = " << t.shown << ";\n\n"
      << "struct WordRow {\n  std::string_view key;\n  std::array<std::string_view, kLanguageCount> text;\n};\n\n"
      << "// Every row, sorted by key.\ninline constexpr std::array<WordRow, " << t.rows.size() << "> kWordRows = {{\n";
  for (const Row& row : t.rows) {
    out << "    {" << Cpp(row[0]) << ", {";
    for (std::size_t l = 1; l < row.size(); ++l) out << (l > 1 ? ", " : "") << Cpp(row[l]);
    out << "}},\n";
  }
  out << "}};\n\n}  // namespace zemtar\n";
  return out.str();
}

// The rows whose key begins with prefix, the prefix taken off, as an object of objects
// of words by the languages' locale names.
void JsWords(std::ostringstream& out, const Table& t, const std::string& name, const std::string& prefix,
             const std::string& unless) {
  out << "export const " << name << " = Object.freeze({\n";
  for (const Row& row : t.rows) {
    if (!row[0].starts_with(prefix) || (!unless.empty() && row[0].starts_with(unless))) continue;
    out << "  " << Js(row[0].substr(prefix.size())) << ": Object.freeze({";
    for (std::size_t l = 0; l < t.columns.size(); ++l) {
      out << (l ? ", " : " ") << Js(t.Cell("language.locale", l)) << ": " << Js(row[l + 1]);
    }
    out << " }),\n";
  }
  out << "});\n";
}

std::string Script(const Table& t) {
  std::ostringstream out;
  out << "// Written by zemtar_words_gen at build time from src/words/words.tsv; do not edit.\n"
         "// The page's words by key and language: WORDS (the table's web.* rows), PROBLEM_WORDS\n"
         "// (web.problem.*, by the server's codes), LANGUAGE (language.* and ordinal.*), and the\n"
         "// languages by their locale names, those a person chooses first.\n\n";
  out << "export const LANGUAGES = Object.freeze([";
  for (std::size_t l = 0; l < t.columns.size(); ++l) out << (l ? ", " : "") << Js(t.Cell("language.locale", l));
  out << "]);\nexport const SHOWN_LANGUAGES = LANGUAGES.slice(0, " << t.shown << ");\n";
  JsWords(out, t, "WORDS", "web.", "web.problem.");
  JsWords(out, t, "PROBLEM_WORDS", "web.problem.", "");
  out << "export const LANGUAGE = Object.freeze({\n";
  for (std::size_t l = 0; l < t.columns.size(); ++l) {
    out << "  " << Js(t.Cell("language.locale", l)) << ": Object.freeze({";
    bool first = true;
    for (const Row& row : t.rows) {
      if (!row[0].starts_with("language.") && !row[0].starts_with("ordinal.")) continue;
      std::string field = row[0];
      std::replace(field.begin(), field.end(), '.', '_');
      out << (first ? " " : ", ") << Js(field) << ": " << Js(row[l + 1]);
      first = false;
    }
    out << " }),\n";
  }
  out << "});\n";
  return out.str();
}

bool Write(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "--pseudo")) return 2;
  Table table;
  std::string why;
  if (!Read(argv[1], argc == 5, &table, &why)) {
    std::fprintf(stderr, "zemtar_words_gen: %s\n", why.c_str());
    return 1;
  }
  return Write(argv[2], Header(table)) && Write(argv[3], Script(table)) ? 0 : 1;
}
