// orvex-onnx-describe MODEL.onnx: loads an ONNX model with the worker's runtime and options
// and prints its inputs and outputs as one JSON object:
//   {"runtime":"ONNX Runtime 1.29.0","inputs":[{"name":…,"elementType":"float32",
//    "shape":[1,3,224,224]}],"outputs":[…]}      (null for a symbolic dimension)
// On failure it prints the runtime's error on standard error and exits with status 1, so the
// pack-building tool refuses a model the worker could not load.
#include <iostream>
#include <nlohmann/json.hpp>

#include "onnx_runtime.h"
#include "worker_error.h"

namespace {

nlohmann::ordered_json tensorsJson(const std::vector<orvex::clip::TensorDescription>& tensors) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const orvex::clip::TensorDescription& tensor : tensors) {
    nlohmann::ordered_json shape = nlohmann::ordered_json::array();
    for (const int64_t dim : tensor.shape) {
      shape.push_back(dim < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(dim));
    }
    list.push_back({{"name", tensor.name}, {"elementType", tensor.elementType}, {"shape", shape}});
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvex-onnx-describe MODEL.onnx\n";
    return 2;
  }
  const orvex::clip::Result<orvex::clip::GraphDescription> inspected =
      orvex::clip::inspectOnnxModel(argv[1]);
  if (!inspected.ok()) {
    std::cerr << inspected.error().text() << "\n";
    return 1;
  }
  const orvex::clip::GraphDescription& graph = inspected.value();
  const nlohmann::ordered_json description{{"runtime", orvex::clip::onnxRuntimeVersion()},
                                           {"inputs", tensorsJson(graph.inputs)},
                                           {"outputs", tensorsJson(graph.outputs)}};
  std::cout << description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}
