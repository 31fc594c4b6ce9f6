// libFuzzer target over the worker's request lines: each line of the input goes through the
// request handler in normal mode (over a stand-in model) and in start-up-failure mode, as
// serve() hands them over, until a shutdown.
//
// Invariants: a blank line gets no reply and any other line exactly one; every reply renders
// as one compact JSON object line with a boolean `ok` and, on failure, an `error` text; the two
// modes agree on what is bad JSON and on what stops the loop; a stop is {"ok":true}.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/white_space.h"
#include "clip_runtime.h"
#include "config.h"
#include "protocol.h"
#include "scratch_directory.h"
#include "text.h"
#include "worker_error.h"

namespace {

using namespace orvex::clip;

constexpr const char* kBootError = "boot failed for the fuzzer";
constexpr const char* kOutputName = "embedding";

// Answers every image request with an output made of the path's own bytes, so that the
// fuzzer reaches every element type, non-finite values, missing outputs and failures.
class StandInModel final : public Model {
 public:
  StandInModel() {
    description_.inputs.push_back(
        FeatureDescription{"image", FeatureType::kImage, ImageConstraint{4, 4, "RGB"}});
    description_.outputs.push_back(kOutputName);
  }

  const ModelDescription& description() const override { return description_; }

  Result<const MultiArrayView*> predictImage(const std::string&, const std::string& imagePath,
                                             const ImageConstraint&, const std::string&) override {
    // First byte: what happens; the rest: the output's storage.
    const char how = imagePath[0];
    // A library's exception, as the runtime or a decoder would throw it.
    if (how == 'e') throw std::runtime_error(imagePath.substr(1));
    if (how == 'w') return WorkerError::platform(imagePath.substr(1));
    if (how == 'm') return nullptr;
    static constexpr ElementType kTypes[] = {ElementType::kFloat16, ElementType::kFloat32,
                                             ElementType::kFloat64, ElementType::kInt32};
    static constexpr size_t kSizes[] = {2, 4, 8, 4};
    const size_t kind = static_cast<unsigned char>(how) % 4;
    storage_.resize(imagePath.size() - 1);
    if (!storage_.empty()) std::memcpy(storage_.data(), imagePath.data() + 1, storage_.size());
    view_ = MultiArrayView{kTypes[kind], storage_.size() / kSizes[kind],
                           std::span<const std::byte>(storage_)};
    return &view_;
  }

 private:
  ModelDescription description_;
  std::vector<std::byte> storage_;
  MultiArrayView view_;
};

class StandInRuntime final : public Runtime {
 public:
  Result<std::unique_ptr<Model>> loadCompiled(const std::string&, const std::string&) override {
    return std::unique_ptr<Model>(std::make_unique<StandInModel>());
  }
  Status compile(const std::string&, const std::string&) override {
    return WorkerError::platform("the stand-in pack holds a compiled model");
  }
};

// The loaded model of normal mode, read from a pack made for it.
std::shared_ptr<CoreMlClipRuntime> normalRuntime() {
  static StandInRuntime runtime;
  static const std::shared_ptr<CoreMlClipRuntime> clip = [] {
    const orvex::fuzz::ScratchDirectory pack;
    pack.write("metadata.json", R"({"algo":"fuzz","hubId":"orvex/fuzz","textBackend":"node"})");
    std::filesystem::create_directory(pack.path() + "/MobileCLIP2-S2-Image.mlmodelc");
    const EnvLookup noEnvironment = [](const std::string&) { return std::nullopt; };
    Result<std::unique_ptr<CoreMlClipRuntime>> loaded =
        CoreMlClipRuntime::load(pack.path(), resolveVariant(noEnvironment), runtime, noEnvironment);
    if (!loaded.ok()) {
      std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
      std::abort();
    }
    return std::move(loaded).value();
  }();
  return clip;
}

[[noreturn]] void violated(const char* what, std::string_view line, const std::string& reply) {
  std::fprintf(stderr, "invariant violated: %s\nline: %.300s\nreply: %.500s\n", what,
               std::string(line).c_str(), reply.c_str());
  std::abort();
}

// Checks the rendered reply and returns it parsed.
nlohmann::json checkRendered(std::string_view line, const RequestHandler::Outcome& outcome) {
  const std::string text = replyLine(outcome.reply);
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
    violated("the reply is not one line", line, text);
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) violated("the reply is not a JSON object", line, text);
  const auto ok = parsed.find("ok");
  if (ok == parsed.end() || !ok->is_boolean()) violated("`ok` is not a boolean", line, text);
  if (!ok->get<bool>()) {
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_string()) violated("failure without error", line, text);
  }
  if (outcome.stop && text != "{\"ok\":true}\n") violated("a stop that is not ok", line, text);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RequestHandler normal(normalRuntime());
  RequestHandler failed{WorkerError::platform(kBootError)};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;

    const std::optional<RequestHandler::Outcome> inNormal = normal.handle(line);
    const std::optional<RequestHandler::Outcome> inFailed = failed.handle(line);
    const bool blank = orvex::base::trim(line).empty();
    if (inNormal.has_value() == blank || inFailed.has_value() == blank) {
      violated("a reply to a blank line, or none to a request", line, "");
    }
    if (blank) continue;
    const nlohmann::json normalReply = checkRendered(line, *inNormal);
    const nlohmann::json failedReply = checkRendered(line, *inFailed);
    const bool badJson =
        normalReply.value("error", "").find("Code=10 \"bad json\"") != std::string::npos;
    if (badJson != (failedReply == nlohmann::json{{"ok", false}, {"error", "bad json"}})) {
      violated("the modes disagree on bad JSON", line, failedReply.dump());
    }
    if (inNormal->stop != inFailed->stop) violated("the modes disagree on stopping", line, "");
    if (!badJson && !inFailed->stop &&
        failedReply != nlohmann::json{{"ok", false}, {"error", kBootError}}) {
      violated("start-up-failure mode answered with something else", line, failedReply.dump());
    }
    if (inNormal->stop) break;
  }
  return 0;
}
