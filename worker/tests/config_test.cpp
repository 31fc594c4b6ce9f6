/*
 * Tests how the worker picks its model variant, reads whole-number settings and searches for a
 * model pack directory. The environment comes from a map through fakeEnv, and the directory search
 * runs against real directories under a temporary root made for each test. The cases fix trimming,
 * alias matching, fallback to the default variant, the order of candidate directories, and the
 * reason the search gives for each directory it skips.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace orvex::clip {
namespace {

namespace fs = std::filesystem;

// Returns an EnvLookup that answers from its own copy of `vars`: the stored value, or nullopt for
// a name not in the map. An empty string and an unset variable therefore stay distinct.
EnvLookup fakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ResolveVariant, NamesAliasesAndFallbacks) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string expected;
  };
  // Values are trimmed and matched regardless of case. Both MobileCLIP2_S3 and mobileclip2-s3 name
  // s3, "advanced" names s3 and "standard" names m2s2. A value that names no variant falls back to
  // m2s2, and a blank one lets ORVEX_VISUAL_CLIP_TIER decide. A set variant beats the tier. The
  // tier value also has U+3000 and U+00A0 trimmed, while an inner space, as in "s 3", makes the
  // value unknown.
  const std::vector<Case> cases = {
      {{}, "m2s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", " Advanced "}}, "s3"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "MobileCLIP2_S3"}}, "s3"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "mobileclip2-s3"}}, "s3"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "standard"}}, "m2s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "mobileclip2_s2"}}, "m2s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "APPLE-S2"}}, "s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "large"}}, "m2s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", " \t\n"}, {"ORVEX_VISUAL_CLIP_TIER", "s2"}}, "s2"},
      {{{"ORVEX_COREML_CLIP_VARIANT", "s3"}, {"ORVEX_VISUAL_CLIP_TIER", "s2"}}, "s3"},
      {{{"ORVEX_VISUAL_CLIP_TIER", "\u3000advanced\u00a0"}}, "s3"},
      {{{"ORVEX_VISUAL_CLIP_TIER", "s 3"}}, "m2s2"},
  };
  for (const Case& c : cases) {
    // The unset case is labelled <unset>, so a failing expectation shows which variant value it
    // came from.
    const std::string first = c.vars.count("ORVEX_COREML_CLIP_VARIANT")
                                  ? c.vars.at("ORVEX_COREML_CLIP_VARIANT")
                                  : "<unset>";
    EXPECT_EQ(resolveVariant(fakeEnv(c.vars)).name, c.expected) << "first choice: " << first;
  }
}

// A known or unset value yields nullopt. An unknown one yields NAME=value with the value trimmed,
// so " large " becomes ORVEX_COREML_CLIP_VARIANT=large.
TEST(UnknownVariantSetting, NamesTheVariableInEffectWhenItsValueIsNoVariant) {
  EXPECT_EQ(unknownVariantSetting(fakeEnv({})), std::nullopt);
  EXPECT_EQ(unknownVariantSetting(fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", " Standard "}})),
            std::nullopt);
  EXPECT_EQ(unknownVariantSetting(fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", " large "}})),
            "ORVEX_COREML_CLIP_VARIANT=large");
  // The tier counts only when the variant is unset or blank.
  EXPECT_EQ(unknownVariantSetting(
                fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", "s3"}, {"ORVEX_VISUAL_CLIP_TIER", "huge"}})),
            std::nullopt);
  EXPECT_EQ(unknownVariantSetting(
                fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", " "}, {"ORVEX_VISUAL_CLIP_TIER", "huge"}})),
            "ORVEX_VISUAL_CLIP_TIER=huge");
}

TEST(WholeNumberSetting, RangeAndFallback) {
  const auto read = [](const std::string& value) {
    return wholeNumberSetting(fakeEnv({{"N", value}}), "N", 1, 256);
  };
  EXPECT_EQ(wholeNumberSetting(fakeEnv({}), "N", 1, 256), std::nullopt);
  // Surrounding whitespace, including a line feed, is trimmed before the digits are read.
  EXPECT_EQ(read(" 7\n"), 7u);
  EXPECT_EQ(read("256"), 256u);
  // Only plain digits in [1, 256] pass. Zero, 257, a sign, a fraction, trailing letters and a
  // number beyond 64 bits all give nullopt, the same as an unset name.
  for (const char* bad : {"0", "257", "-1", "+3", "3.0", "3x", "99999999999999999999999"}) {
    EXPECT_EQ(read(bad), std::nullopt) << bad;
  }
}

TEST(ResolveVariant, VariantTableDefaults) {
  const Variant& s3 = resolveVariant(fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", "s3"}}));
  EXPECT_EQ(s3.packDirName, "mobileclip2-s3");
  EXPECT_EQ(s3.defaultPackage, "MobileCLIP2-S3-Image.mlpackage");
  EXPECT_EQ(s3.defaultDim, 768);
  const Variant& s2 = resolveVariant(fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", "s2"}}));
  EXPECT_EQ(s2.packDirName, "mobileclip-s2");
  EXPECT_EQ(s2.defaultPackage, "MobileCLIP-S2-Image.mlpackage");
  EXPECT_EQ(s2.defaultDim, 512);
  const Variant& m2s2 = resolveVariant(fakeEnv({}));
  EXPECT_EQ(m2s2.packDirName, "mobileclip2-s2");
  EXPECT_EQ(m2s2.defaultPackage, "MobileCLIP2-S2-Image.mlpackage");
  EXPECT_EQ(m2s2.defaultDim, 512);
}

TEST(PackDirCandidates, DefaultsUnderTheWorkingDirectory) {
  const Variant& v = resolveVariant(fakeEnv({}));
  // With nothing set, the data directory is .data under the working directory and the root is the
  // working directory itself. The first and third candidates are therefore the same path, and the
  // list keeps both.
  EXPECT_EQ(packDirCandidates(v, fakeEnv({}), "/r"),
            (std::vector<std::string>{"/r/.data/models/coreml/mobileclip2-s2",
                                      "/r/models/coreml/mobileclip2-s2",
                                      "/r/.data/models/coreml/mobileclip2-s2"}));
}

TEST(PackDirCandidates, RootDataAndBundledDirectories) {
  const Variant& s2 = resolveVariant(fakeEnv({{"ORVEX_COREML_CLIP_VARIANT", "s2"}}));
  // The root is trimmed and loses its trailing slash, and the relative data directory is joined to
  // the working directory. The bundled list is split at colons with empty parts skipped, and each
  // bundled directory adds a coreml candidate and then a models/coreml candidate.
  const EnvLookup lookup = fakeEnv({{"ORVEX_REPO_ROOT", " /root/ "},
                                    {"ORVEX_DATA_DIR", "rel/data"},
                                    {"ORVEX_BUNDLED_MODELS_DIR", "/a::/b:"}});
  EXPECT_EQ(packDirCandidates(s2, lookup, "/cwd"), (std::vector<std::string>{
                                                       "/cwd/rel/data/models/coreml/mobileclip-s2",
                                                       "/root/models/coreml/mobileclip-s2",
                                                       "/root/.data/models/coreml/mobileclip-s2",
                                                       "/a/coreml/mobileclip-s2",
                                                       "/a/models/coreml/mobileclip-s2",
                                                       "/b/coreml/mobileclip-s2",
                                                       "/b/models/coreml/mobileclip-s2",
                                                   }));
}

TEST(PackDirCandidates, BundledPartsAreNotTrimmed) {
  const Variant& v = resolveVariant(fakeEnv({}));
  const std::vector<std::string> candidates =
      packDirCandidates(v, fakeEnv({{"ORVEX_BUNDLED_MODELS_DIR", "/x: y"}}), "/r");
  ASSERT_EQ(candidates.size(), 7u);
  EXPECT_EQ(candidates[5], "/r/ y/coreml/mobileclip2-s2");
}

class ResolvePackDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory, named after the run's random seed and the test name.
    // Removing it first clears anything already at that path.
    root_ =
        fs::temp_directory_path() /
        ("orvex-clip-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A directory counts as a pack once it holds metadata.json, written here as an empty JSON
  // object.
  std::string makePack(const std::string& relative) {
    const fs::path dir = root_ / relative;
    fs::create_directories(dir);
    std::ofstream(dir / "metadata.json") << "{}";
    return dir.string();
  }

  fs::path root_;
};

TEST_F(ResolvePackDir, NothingFoundGivesTheFirstCandidate) {
  const Variant& v = resolveVariant(fakeEnv({}));
  // When no candidate holds metadata.json, the first candidate is returned anyway.
  EXPECT_EQ(resolvePackDir(v, fakeEnv({}), root_.string()),
            (root_ / ".data/models/coreml/mobileclip2-s2").string());
}

TEST_F(ResolvePackDir, FirstCandidateHoldingMetadataWins) {
  const Variant& v = resolveVariant(fakeEnv({}));
  const std::string bundled = makePack("bundle/coreml/mobileclip2-s2");
  EXPECT_EQ(resolvePackDir(v, fakeEnv({{"ORVEX_BUNDLED_MODELS_DIR", (root_ / "bundle").string()}}),
                           root_.string()),
            bundled);
  // The root's models directory comes before the bundled ones, so once it holds a pack it wins
  // over the bundled pack found before.
  const std::string inRoot = makePack("models/coreml/mobileclip2-s2");
  EXPECT_EQ(resolvePackDir(v, fakeEnv({{"ORVEX_BUNDLED_MODELS_DIR", (root_ / "bundle").string()}}),
                           root_.string()),
            inRoot);
}

TEST_F(ResolvePackDir, SearchSaysWhyEachDirectoryWasPassedOver) {
  const Variant& v = resolveVariant(fakeEnv({}));
  fs::create_directories(root_ / "models/coreml/mobileclip2-s2");
  fs::create_directories(root_ / "b/coreml");
  std::ofstream(root_ / "b/coreml/mobileclip2-s2") << "a file";
  const std::string found = makePack("b/models/coreml/mobileclip2-s2");
  // ORVEX_COREML_PACK_DIR is tried first, and its miss is flagged with packDirSetting. Next, the
  // root's models directory exists but lacks metadata.json, and a plain file sits where the
  // bundled coreml candidate would be. Only then is the bundled models/coreml pack found.
  const PackDirSearch search =
      searchPackDir(v,
                    fakeEnv({{"ORVEX_COREML_PACK_DIR", (root_ / "gone").string()},
                             {"ORVEX_BUNDLED_MODELS_DIR", (root_ / "b").string()}}),
                    root_.string());
  EXPECT_EQ(search.dir, found);
  const std::string root = root_.string();
  // The repeated .data candidate appears only once among the misses.
  const std::vector<std::tuple<std::string, std::string, bool>> expected{
      {root + "/gone", "no such directory", true},
      {root + "/.data/models/coreml/mobileclip2-s2", "no such directory", false},
      {root + "/models/coreml/mobileclip2-s2", "no metadata.json in it", false},
      {root + "/b/coreml/mobileclip2-s2", "not a directory", false},
  };
  std::vector<std::tuple<std::string, std::string, bool>> passedOver;
  for (const PackDirMiss& miss : search.passedOver) {
    passedOver.emplace_back(miss.dir, miss.reason, miss.packDirSetting);
  }
  EXPECT_EQ(passedOver, expected);
}

TEST_F(ResolvePackDir, ExplicitPackDirNeedsMetadata) {
  const Variant& v = resolveVariant(fakeEnv({}));
  fs::create_directories(root_ / "empty");
  const std::string fallback = makePack("models/coreml/mobileclip2-s2");
  // A chosen directory without metadata.json is passed over like any other, and the search falls
  // back to the default candidates.
  EXPECT_EQ(resolvePackDir(v, fakeEnv({{"ORVEX_COREML_PACK_DIR", (root_ / "empty").string()}}),
                           root_.string()),
            fallback);
  // The result must equal makePack's path exactly, so the setting " mine/ " loses its spaces and
  // its trailing slash before use.
  const std::string chosen = makePack("mine");
  // A relative setting is taken against the working directory.
  EXPECT_EQ(resolvePackDir(v, fakeEnv({{"ORVEX_COREML_PACK_DIR", " mine/ "}}), root_.string()),
            chosen);
}

}  // namespace
}  // namespace orvex::clip
