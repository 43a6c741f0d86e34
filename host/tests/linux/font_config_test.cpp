#include "platform/linux/font_config.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace zentick::platform::linux_host {
namespace {

using zentick::testing::TempFolder;
using zentick::testing::write_file;

TEST(FontConfigBeside, FoundInTheShareFolderBesideTheProgramFolderOnly) {
  TempFolder folder;
  const auto program = folder.path() / "bin" / "zentick";
  const auto file = folder.path() / "share" / "com.zentick.desktop-clock" / "zentick-fonts.conf";
  EXPECT_EQ(font_config_beside(program), std::nullopt);
  std::filesystem::create_directories(file);  // a folder of that name is no file
  EXPECT_EQ(font_config_beside(program), std::nullopt);
  std::filesystem::remove(file);
  write_file(file, "<fontconfig/>");
  EXPECT_EQ(font_config_beside(program), file);
  EXPECT_EQ(font_config_beside(folder.path() / "zentick"), std::nullopt);
}

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// What the web view's font matcher sees for a family the page names: the substituted family
// list, and the family of the font matched for it. It takes the font only when the two agree
// on the first name (or the name is generic).
struct Lookup {
  std::vector<std::string> families;
  std::string matched;
  bool taken() const {
    return !families.empty() && strcasecmp(families[0].c_str(), matched.c_str()) == 0;
  }
};

Lookup look_up(FcConfig* config, const std::string& family) {
  Pattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, 16);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  Lookup lookup;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    lookup.families.emplace_back(reinterpret_cast<const char*>(name));
  }
  FcResult result;
  Pattern match(FcFontMatch(config, pattern.get(), &result));
  if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &name) == FcResultMatch) {
    lookup.matched = reinterpret_cast<const char*>(name);
  }
  return lookup;
}

// Every family the page's style sheet names in a font list, and the ones it brings itself.
struct PageFamilies {
  std::set<std::string> named, own;
};

PageFamilies page_families() {
  const std::string css = zentick::testing::read_file(ZENTICK_PAGE_STYLES);
  PageFamilies page;
  const std::regex list(R"((?:font-family|--time-font)\s*:\s*([^;}]+))");
  const std::regex face(R"(@font-face\s*\{[^}]*font-family\s*:\s*"([^"]+)\")");
  for (std::sregex_iterator it(css.begin(), css.end(), face), end; it != end; ++it) {
    page.own.insert((*it)[1]);
  }
  for (std::sregex_iterator it(css.begin(), css.end(), list), end; it != end; ++it) {
    std::string value = (*it)[1];
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      std::string name = value.substr(start, comma - start);
      name = std::regex_replace(name, std::regex(R"(^[\s"']+|[\s"']+$)"), "");
      if (!name.empty() && name.find("var(") == std::string::npos) page.named.insert(name);
      start = comma + 1;
    }
  }
  return page;
}

// The program's file against the system's own configuration, family by family of the page: the
// same fonts are taken and the same families miss, and a family that misses is one name long.
TEST(ProgramFontConfig, ChoosesTheSameFontsAsTheSystemAndCutsMissingFamiliesToOneName) {
  Config system(FcInitLoadConfigAndFonts());
  Config program(FcConfigCreate());
  ASSERT_TRUE(system && program);
  ASSERT_TRUE(FcConfigParseAndLoad(program.get(),
                                   reinterpret_cast<const FcChar8*>(ZENTICK_FONT_CONFIG), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(program.get()));

  const PageFamilies page = page_families();
  ASSERT_TRUE(page.named.contains("system-ui") && page.named.contains("sans-serif") &&
              page.named.contains("monospace"))
      << "the style sheet's font lists were not read";
  std::set<std::string> families = page.named;
  families.insert("serif");
  for (const std::string& family : families) {
    SCOPED_TRACE(family);
    const Lookup before = look_up(system.get(), family);
    const Lookup after = look_up(program.get(), family);
    ASSERT_FALSE(before.families.empty());
    EXPECT_EQ(after.families.front(), before.families.front());
    EXPECT_EQ(after.taken(), before.taken());
    if (before.taken()) {
      EXPECT_EQ(after.matched, before.matched);
    }
    const bool generic = family == "sans-serif" || family == "serif" || family == "monospace";
    if (generic) {
      EXPECT_EQ(after.families, before.families) << "a generic family keeps all its fallbacks";
    } else if (!before.taken() && !page.own.contains(family)) {
      EXPECT_EQ(after.families.size(), 1u)
          << "a family that misses is matched once, not once per fallback";
    }
  }
}

}  // namespace
}  // namespace zentick::platform::linux_host
