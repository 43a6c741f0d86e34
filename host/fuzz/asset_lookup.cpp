// The page-file lookup: any request path the web view hands over. An answer is always one of the
// embedded files, byte for byte; a damaged entry is an error, never a wrong or partial answer.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/asset_set.hpp"

namespace {

struct Entry {
  std::string path;
  std::string raw;
  std::string brotli;
};

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::abort();
  }
  out.resize(size);
  return out;
}

// A small set shaped like the real one, plus two damaged entries: bytes that are not Brotli, and
// a stated size that does not match.
struct Table {
  std::vector<Entry> entries;
  std::vector<zentick::config::Asset> assets;

  Table() {
    const std::pair<const char*, std::string> files[] = {
        {"/index.html", "<!doctype html><title>Zentick</title>"},
        {"/main.js", "\"use strict\";"},
        {"/styles.css", "body{}"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/vendor/DSEG7Classic-Bold.woff2", std::string("wOF2\0\1\0\0rest", 12)},
        {"/vendor/JetBrainsMono-OFL.txt", "SIL Open Font License"},
        {"/font.bin", std::string("\0\1\0\0glyphs", 10)},
    };
    for (const auto& [path, raw] : files) entries.push_back({path, raw, compress(raw)});
    entries.push_back({"/broken.js", "not brotli", "\xff\xfe not brotli"});
    entries.push_back({"/short.css", "body{}body{}", compress("body{}")});
    for (const Entry& e : entries) {
      assets.push_back(zentick::config::Asset{
          e.path,
          {reinterpret_cast<const unsigned char*>(e.brotli.data()), e.brotli.size()},
          e.raw.size()});
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const auto result = zentick::config::serve_asset(table.assets, request);
  if (const auto* served = std::get_if<zentick::config::ServedAsset>(&result)) {
    const Entry* entry = nullptr;
    for (const Entry& e : table.entries) {
      if (e.path == served->path) entry = &e;
    }
    if (!entry || entry->path == "/broken.js" || entry->path == "/short.css" ||
        served->bytes != entry->raw || served->is_html != (served->content_type == "text/html")) {
      std::abort();
    }
  }
  // The sniffing of unknown files reads only what is there.
  const std::size_t split = size / 2;
  (void)zentick::config::content_type_for(request.substr(0, split), request.substr(split));
  return 0;
}
