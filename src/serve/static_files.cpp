#include "serve/static_files.h"

#include <array>
#include <string>
#include <utility>

#include "serve/assets.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {
namespace {

std::string_view TypeOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".webp", "image/webp"},
  }};
  for (const auto& [ending, type] : kTypes) {
    if (name.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

const ServedFile* FindServed(std::string_view name) {
  for (const ServedFile& file : ServedFiles()) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

}  // namespace

WebReply StaticFile(std::string_view name, const WebRequest& request) {
  const ServedFile* file = FindServed(name);
  if (file == nullptr) return ErrorReply(404, ErrorWords(request, "api.no_file", {Shown(name)}));
  // Compiled in: sent from its bytes, never copied for a client that is slow to take them.
  return RevalidatedFixed(std::string(TypeOf(name)), file->Bytes(), request);
}

WebReply PageFile(const WebRequest& request) {
  const ServedFile* file = FindServed("web/index.html");
  if (file == nullptr) return ErrorReply(404, ErrorWords(request, "api.no_file", {"web/index.html"}));
  std::string page(file->Bytes());
  static constexpr std::string_view kLang = "<html lang=\"en\">";
  if (const std::size_t at = page.find(kLang); at != std::string::npos) {
    page.replace(at, kLang.size(), "<html lang=\"" + PreferredLanguage(request.accept_language) + "\">");
  }
  WebReply reply = Revalidated("text/html; charset=utf-8", std::move(page), request);
  reply.headers.emplace_back("Vary", "Accept-Language");
  return reply;
}

WebReply LicensesFile(const WebRequest& request) {
  std::string text = "zemtar " ZEMTAR_VERSION
                     " (ZEMTAR0 and the atlas of prime pages)\n"
                     "======\n"
                     "This program's own sources come with no licence file of their own.\n\n"
                     "It is built on libprimesieve and primecount (BSD-2-Clause, Kim Walisch), Boost.Beast and Boost.Asio\n"
                     "(Boost Software License 1.0), libpng, SQLite, xxHash and CLI11, each under its own licence.\n\n"
                     "Leaflet, served at /leaflet/, from Debian's libjs-leaflet\n"
                     "=======\n";
  if (const ServedFile* leaflet = FindServed("licenses/leaflet")) text += leaflet->Bytes();
  text += "\nChart.js, served at /chartjs/, from Debian's libjs-chart.js\n========\n";
  if (const ServedFile* chartjs = FindServed("licenses/chartjs")) text += chartjs->Bytes();
  return Revalidated("text/plain; charset=utf-8", std::move(text), request);
}

}  // namespace zemtar
