/*
 * Checks that decodePackMeta turns JSON text into a PackMeta whose members are optional, and how
 * readPackMeta fails on a file that does not exist. The decoded helper feeds every successful
 * case. A wrong type, a fractional number or a malformed document is refused, while null and
 * unknown members are not. Error texts begin with the path that was passed in and then name the
 * problem.
 */
#include "pack_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "worker_error.h"

namespace orvex::clip {
namespace {

PackMeta decoded(const std::string& text) {
  Result<PackMeta> meta = decodePackMeta(text);
  EXPECT_TRUE(meta.ok()) << text << ": " << (meta.ok() ? "" : meta.error().text());
  // On failure the EXPECT above has already recorded the error text, and the default PackMeta lets
  // the test's remaining expectations still run.
  return meta.ok() ? std::move(meta).value() : PackMeta{};
}

TEST(DecodePackMeta, EmptyObjectLeavesEverythingUnset) {
  const PackMeta meta = decoded("{}");
  EXPECT_FALSE(meta.algo || meta.hubId || meta.imageSize || meta.dim || meta.imagePackage ||
               meta.textBackend || meta.variant);
}

TEST(DecodePackMeta, ReadsEveryField) {
  const PackMeta meta = decoded(
      R"({"algo":"mobileclip2","hubId":"org/model","imageSize":256,"dim":1024.0,
          "imagePackage":"X.mlpackage","textBackend":"ort","variant":"s3","extra":[1]})");
  EXPECT_EQ(meta.algo, "mobileclip2");
  EXPECT_EQ(meta.hubId, "org/model");
  EXPECT_EQ(meta.imageSize, 256);
  // A whole-valued float such as 1024.0 is accepted as the integer 1024, but 1.5 is refused in the
  // next test.
  EXPECT_EQ(meta.dim, 1024);
  EXPECT_EQ(meta.imagePackage, "X.mlpackage");
  EXPECT_EQ(meta.textBackend, "ort");
  EXPECT_EQ(meta.variant, "s3");
}

TEST(DecodePackMeta, NullMeansUnset) {
  const PackMeta meta = decoded(R"({"dim":null,"algo":null})");
  EXPECT_FALSE(meta.dim);
  EXPECT_FALSE(meta.algo);
}

TEST(DecodePackMeta, WrongTypesAndMalformedDocumentsFail) {
  // The largest 64-bit unsigned value, non-object documents, truncated or empty text and an
  // undecodable string member must all fail as well.
  for (const char* text :
       {R"({"dim":"512"})", R"({"dim":1.5})", R"({"dim":true})", R"({"dim":18446744073709551615})",
        R"({"algo":3})", R"({"imagePackage":["a"]})", R"({"variant":{}})", "[]", "{", "",
        "{\"algo\":\"\xff\"}"}) {
    EXPECT_FALSE(decodePackMeta(text).ok()) << text;
  }
}

TEST(DecodePackMeta, ErrorsNameTheFileAndTheProblem) {
  const auto problem = [](const std::string& text) {
    const Result<PackMeta> meta = decodePackMeta(text, "/p/metadata.json");
    return meta.ok() ? std::string("no error") : meta.error().text();
  };
  EXPECT_EQ(problem(R"({"dim":"512"})"), R"(/p/metadata.json: the member "dim" is not an integer)");
  EXPECT_EQ(problem("[]"), "/p/metadata.json: not a JSON object (the pack's metadata is one)");
  EXPECT_EQ(problem(""), "/p/metadata.json: not valid JSON: it is empty");
  EXPECT_EQ(problem("{\"a\":"),
            "/p/metadata.json: not valid JSON: it ends before the document does");
  EXPECT_EQ(problem("{}\n\n  x"),
            "/p/metadata.json: not valid JSON: unexpected text at line 3, column 3");
  EXPECT_EQ(problem("x"), "/p/metadata.json: not valid JSON: unexpected text at line 1, column 1");
}

TEST(ReadPackMeta, MissingFileIsAPlatformError) {
  const Result<PackMeta> meta = readPackMeta("/nonexistent-orvex/metadata.json");
  ASSERT_FALSE(meta.ok());
  const WorkerError& e = meta.error();
  // A missing file gives code 0, while the text still carries both the path and the system's
  // message.
  EXPECT_EQ(e.code(), 0);
  EXPECT_NE(e.text().find("/nonexistent-orvex/metadata.json"), std::string::npos);
  EXPECT_NE(e.text().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace orvex::clip
