#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/asset_set.hpp"

namespace zentick::config {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string as_key(std::string_view path) {
  std::string key;
  if (path.empty() || path.front() != '/') key += '/';
  key += path;
  return key;
}

const Asset* find(std::span<const Asset> assets, std::string_view key) {
  for (const auto& asset : assets) {
    if (asset.path == key) return &asset;
  }
  return nullptr;
}

std::variant<std::string, AssetError> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return AssetError{"asset could not be decompressed: " + std::string(asset.path)};
  }
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view bytes) {
  if (ends_with(path, ".html")) return "text/html";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".txt")) return "text/plain";
  // Fonts (and anything else) are recognised from their signature.
  const auto starts = [&](std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
  };
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts(std::string_view("\0\1\0\0", 4)) || starts("true")) return "font/ttf";
  if (starts("OTTO")) return "font/otf";
  return "application/octet-stream";
}

std::variant<ServedAsset, AssetError> serve_asset(std::span<const Asset> assets,
                                                  std::string_view request_path) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) path = "index.html";

  const std::string base = as_key(path);
  const std::array<std::string, 4> candidates{base, base + ".html", base + "/index.html",
                                              "/index.html"};
  for (const auto& key : candidates) {
    const Asset* asset = find(assets, key);
    if (!asset) continue;
    auto bytes = decompress(*asset);
    if (auto* error = std::get_if<AssetError>(&bytes)) return *error;
    ServedAsset served;
    served.path = key;
    served.bytes = std::move(std::get<std::string>(bytes));
    served.content_type = content_type_for(key, served.bytes);
    served.is_html = served.content_type == "text/html";
    return served;
  }
  return AssetError{"asset not found: " + std::string(path)};
}

}  // namespace zentick::config
