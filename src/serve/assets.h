// The files the server hands out as they are: the web page's own files and Leaflet's,
// compiled into the program (serve/CMakeLists.txt writes them at build time), so that
// no request ever names a file on disk.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zemtar {

struct ServedFile {
  const char* name;  // "web/index.html", "leaflet/leaflet.js", "leaflet/images/layers.png", "licenses/leaflet"
  const unsigned char* data;
  std::size_t size;
  std::string_view Bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

std::span<const ServedFile> ServedFiles();

}  // namespace zemtar
