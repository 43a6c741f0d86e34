#pragma once

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_set.hpp"

namespace zentick::testing {

// `raw` Brotli-compressed at the embedder's quality.
inline std::string brotli(std::string_view raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()),
                                    &size, reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Page files in memory the way the embedder lays out the real ones: each compressed, with its
// decompressed size. The entries point into this object; take assets() after the last add.
class CompressedAssets {
 public:
  CompressedAssets() = default;
  CompressedAssets(const CompressedAssets&) = delete;
  CompressedAssets& operator=(const CompressedAssets&) = delete;

  void add(std::string path, std::string_view raw) {
    const auto& file = files_.emplace_back(File{std::move(path), brotli(raw)});
    assets_.push_back(config::Asset{
        file.path,
        {reinterpret_cast<const unsigned char*>(file.compressed.data()), file.compressed.size()},
        raw.size()});
  }
  std::span<const config::Asset> assets() const { return assets_; }

 private:
  struct File {
    std::string path, compressed;
  };
  std::deque<File> files_;  // a deque keeps each file in place as more are added
  std::vector<config::Asset> assets_;
};

}  // namespace zentick::testing
