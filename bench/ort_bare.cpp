// The floor the worker's round trip is measured against: decode one image file, resize it
// to the model's input and run one ONNX Runtime session on it, with the worker's session
// options but none of its protocol, checks or copies.
//   usage: ort_bare MODEL.onnx IMAGE WIDTH HEIGHT RUNS
// Prints the median milliseconds of the whole step and of the session run alone.
#include <onnxruntime_cxx_api.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: ort_bare MODEL.onnx IMAGE WIDTH HEIGHT RUNS\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]), runs = std::atoi(argv[5]);
  setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
  Ort::SessionOptions options;
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  options.SetIntraOpNumThreads(CPU_COUNT(&set));
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
  Ort::Session session(env, argv[1], options);
  Ort::AllocatorWithDefaultOptions allocator;
  const auto inputName = session.GetInputNameAllocated(0, allocator);
  const auto outputName = session.GetOutputNameAllocated(0, allocator);
  const char* inputs[] = {inputName.get()};
  const char* outputs[] = {outputName.get()};
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const std::vector<int64_t> shape{1, 3, height, width};

  std::vector<double> whole, run;
  for (int i = 0; i < runs; ++i) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)), {});
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
    cv::Mat resized;
    cv::resize(decoded, resized, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    std::vector<float> planes(3 * static_cast<size_t>(width) * height);
    const size_t area = static_cast<size_t>(width) * height;
    for (int y = 0; y < height; ++y) {
      const uchar* p = resized.ptr<uchar>(y);
      for (int x = 0; x < width; ++x, p += 3) {
        const size_t at = static_cast<size_t>(y) * width + x;
        planes[at] = p[2] / 255.0f;
        planes[area + at] = p[1] / 255.0f;
        planes[2 * area + at] = p[0] / 255.0f;
      }
    }
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, planes.data(), planes.size(),
                                                        shape.data(), shape.size());
    const auto t1 = Clock::now();
    auto result = session.Run(Ort::RunOptions{nullptr}, inputs, &tensor, 1, outputs, 1);
    const auto t2 = Clock::now();
    whole.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    run.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::printf("%.3f %.3f\n", median(whole), median(run));
  return 0;
}
