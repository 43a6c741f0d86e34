#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/asset_set.hpp"
#include "support/compressed_assets.hpp"

namespace zentick::config {
namespace {

// A small asset set built the way the embedder builds the real one.
class AssetSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><title>Zentick</title>");
    add("/main.js", "\"use strict\";");
    add("/styles.css", "body{}");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    add("/vendor/DSEG7Classic-Bold.woff2", std::string("wOF2\0\1\0\0rest", 12));
    add("/vendor/JetBrainsMono-OFL.txt", "SIL Open Font License");
    assets_ = files_.assets();
  }

  void add(std::string path, std::string raw) {
    files_.add(path, raw);
    paths_.push_back(std::move(path));
    raw_.push_back(std::move(raw));
  }

  std::string served_path(std::string_view request) {
    auto result = serve_asset(assets_, request);
    auto* served = std::get_if<ServedAsset>(&result);
    return served ? served->path : "error: " + std::get<AssetError>(result).message;
  }

  std::vector<std::string> paths_, raw_;
  testing::CompressedAssets files_;
  std::span<const Asset> assets_;
};

TEST_F(AssetSetFixture, ResolvesRequestPathsInFallbackOrder) {
  const struct {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html", "/index.html"},
      {"/main.js", "/main.js"},
      {"/main.js/", "/main.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/vendor/missing.woff2", "/index.html"},
      {"/vendor/", "/index.html"},
      {"/nothing/here", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/MAIN.JS", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(served_path(c.request), c.served) << "request " << c.request;
  }
}

TEST_F(AssetSetFixture, ServesBytesExactlyWithTheirContentType) {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    auto result = serve_asset(assets_, paths_[i]);
    ASSERT_TRUE(std::holds_alternative<ServedAsset>(result)) << paths_[i];
    EXPECT_EQ(std::get<ServedAsset>(result).bytes, raw_[i]) << paths_[i];
  }
  const struct {
    std::string_view request;
    std::string_view type;
    bool html;
  } cases[] = {
      {"/", "text/html", true},
      {"/styles.css", "text/css", false},
      {"/main.js", "text/javascript", false},
      {"/vendor/JetBrainsMono-OFL.txt", "text/plain", false},
      {"/vendor/DSEG7Classic-Bold.woff2", "font/woff2", false},
  };
  for (const auto& c : cases) {
    auto served = std::get<ServedAsset>(serve_asset(assets_, c.request));
    EXPECT_EQ(served.content_type, c.type) << c.request;
    EXPECT_EQ(served.is_html, c.html) << c.request;
  }
}

TEST(AssetLookup, MissingIndexFailsWithThePath) {
  std::vector<Asset> none;
  auto result = serve_asset(none, "/vendor/x.js");
  ASSERT_TRUE(std::holds_alternative<AssetError>(result));
  EXPECT_EQ(std::get<AssetError>(result).message, "asset not found: /vendor/x.js");
}

TEST(AssetLookup, CorruptCompressedBytesAreAnErrorNotACrash) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  std::vector<Asset> assets{Asset{"/index.html", junk, 100}};
  auto result = serve_asset(assets, "/");
  ASSERT_TRUE(std::holds_alternative<AssetError>(result));
}

TEST(ContentType, FontsAreRecognisedFromTheirContent) {
  EXPECT_EQ(content_type_for("/x.bin", "wOF2...."), "font/woff2");
  EXPECT_EQ(content_type_for("/x.bin", "wOFF...."), "font/woff");
  EXPECT_EQ(content_type_for("/x", std::string_view("\0\1\0\0abc", 7)), "font/ttf");
  EXPECT_EQ(content_type_for("/x", "plain bytes"), "application/octet-stream");
}

}  // namespace
}  // namespace zentick::config
