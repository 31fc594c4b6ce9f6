// The floors the worker is measured against: ONNX Runtime and OpenCV doing the unavoidable
// part of the worker's work with none of its protocol, checks or copies.
//
//   ort_bare serve MODEL WIDTH HEIGHT THREADS DENOMINATOR
//       Loads MODEL with the worker's session options, then for each image path read from
//       standard input: reads the file, decodes it (a JPEG at 1/DENOMINATOR scale), resizes
//       it to WIDTH x HEIGHT by area averaging, writes the planes and runs the session once.
//       Answers each path with "STEP_MS RUN_MS" (the whole step, the session run alone).
//       Starts by printing "ready THREADS MINOR_FAULTS HUGE_KB": the process's threads, the
//       page faults taken so far and its memory in transparent huge pages (AnonHugePages),
//       so the floor is seen to get what it sets up.
//   ort_bare load MODEL THREADS
//       Loads MODEL (ONNX Runtime's format, mapped, its tensors used in place, as the worker
//       loads its compiled copy) and exits; prints "SECONDS MINOR_FAULTS HUGE_KB" for the load.
//
// Memory is obtained as the worker obtains it: unless ORVEX_HUGE_PAGES is 0 or off (or
// GLIBC_TUNABLES already names glibc.malloc.hugetlb), the program starts itself once more
// with glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES, so the allocator puts the session's
// memory in transparent huge pages.
//   ort_bare compare MODEL WIDTH HEIGHT DENOMINATOR IMAGE...
//       For each image, the embedding of a full decode and of a decode at 1/DENOMINATOR (both
//       then resized by area averaging) and the mean absolute difference of the two model
//       inputs; prints "LARGEST MEAN INPUT": the largest and the mean of 1 - cosine of the
//       two embeddings, and the mean input difference on the 0-255 scale.
#include <onnxruntime_cxx_api.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Returns the number after `label` on the line of a /proc file that starts with it, 0 when
// no line does.
long procNumber(const char* file, std::string_view label) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(label)) return std::atol(line.c_str() + label.size());
  }
  return 0;
}

// The process's anonymous memory in transparent huge pages, in kB.
long hugePagesKb() {
  return procNumber("/proc/self/smaps_rollup", "AnonHugePages:");
}

// The worker's memory setting: start once more with the allocator's huge page tunable.
void startWithHugePages(char** argv) {
  const char* setting = std::getenv("ORVEX_HUGE_PAGES");
  const std::string_view value = setting ? setting : "";
  if (value == "0" || value == "off" || value == "OFF" || value == "Off") return;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string current = tunables ? tunables : "";
  if (current.find("glibc.malloc.hugetlb=") != std::string::npos) return;
  const std::string extended =
      current.empty() ? "glibc.malloc.hugetlb=1" : current + ":glibc.malloc.hugetlb=1";
  setenv("GLIBC_TUNABLES", extended.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("ort_bare: cannot start again with huge pages");
}

int threadCount() {
  return static_cast<int>(procNumber("/proc/self/status", "Threads:"));
}

int reducedFlags(int denominator) {
  switch (denominator) {
    case 2:
      return cv::IMREAD_REDUCED_COLOR_2;
    case 4:
      return cv::IMREAD_REDUCED_COLOR_4;
    case 8:
      return cv::IMREAD_REDUCED_COLOR_8;
    default:
      return cv::IMREAD_COLOR;
  }
}

Ort::SessionOptions workerOptions(int threads) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(threads);
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(ORT_DISABLE_ALL);
  options.AddConfigEntry("session.load_model_format", "ORT");
  options.AddConfigEntry("session.use_memory_mapped_ort_model", "1");
  options.AddConfigEntry("session.use_ort_model_bytes_for_initializers", "1");
  return options;
}

// One session with the worker's options and reusable buffers for its input.
class Floor {
 public:
  Floor(Ort::Env& env, const char* model, int width, int height, int threads)
      : session_(env, model, workerOptions(threads)),
        width_(width),
        height_(height),
        planes_(3 * static_cast<size_t>(width) * height),
        memory_(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault)) {
    Ort::AllocatorWithDefaultOptions allocator;
    input_ = session_.GetInputNameAllocated(0, allocator).get();
    output_ = session_.GetOutputNameAllocated(0, allocator).get();
  }

  // Reads, decodes, resizes and writes the planes of one image.
  void prepare(const std::string& path, int flags) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    cv::imdecode(bytes_, flags, &decoded_);
    cv::resize(decoded_, resized_, cv::Size(width_, height_), 0, 0, cv::INTER_AREA);
    const size_t area = static_cast<size_t>(width_) * height_;
    for (int y = 0; y < height_; ++y) {
      const uchar* p = resized_.ptr<uchar>(y);
      for (int x = 0; x < width_; ++x, p += 3) {
        const size_t at = static_cast<size_t>(y) * width_ + x;
        planes_[at] = p[2] / 255.0f;
        planes_[area + at] = p[1] / 255.0f;
        planes_[2 * area + at] = p[0] / 255.0f;
      }
    }
  }

  // Runs the session on the planes; returns the output.
  std::vector<float> run() {
    const std::vector<int64_t> shape{1, 3, height_, width_};
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory_, planes_.data(), planes_.size(),
                                                        shape.data(), shape.size());
    const char* inputs[] = {input_.c_str()};
    const char* outputs[] = {output_.c_str()};
    auto result = session_.Run(Ort::RunOptions{nullptr}, inputs, &tensor, 1, outputs, 1);
    const float* data = result.front().GetTensorData<float>();
    return std::vector<float>(data,
                              data + result.front().GetTensorTypeAndShapeInfo().GetElementCount());
  }

  const std::vector<float>& planes() const { return planes_; }

 private:
  Ort::Session session_;
  int width_, height_;
  std::vector<float> planes_;
  Ort::MemoryInfo memory_;
  std::string input_, output_;
  std::vector<uchar> bytes_;
  cv::Mat decoded_, resized_;
};

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += double{a[i]} * b[i];
    aa += double{a[i]} * a[i];
    bb += double{b[i]} * b[i];
  }
  return dot / std::sqrt(aa * bb);
}

double milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  startWithHugePages(argv);
  setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc == 4) {
    const auto start = Clock::now();
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
    Ort::Session session(env, argv[2], workerOptions(std::atoi(argv[3])));
    std::printf("%.4f %ld %ld\n", milliseconds(start, Clock::now()) / 1000.0, minorFaults(),
                hugePagesKb());
    return 0;
  }
  if (mode == "serve" && argc == 7) {
    const int threads = std::atoi(argv[5]);
    cv::setNumThreads(threads);
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
    Floor floor(env, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), threads);
    const int flags = reducedFlags(std::atoi(argv[6]));
    std::printf("ready %d %ld %ld\n", threadCount(), minorFaults(), hugePagesKb());
    std::fflush(stdout);
    std::string path;
    while (std::getline(std::cin, path)) {
      const auto t0 = Clock::now();
      floor.prepare(path, flags);
      const auto t1 = Clock::now();
      floor.run();
      const auto t2 = Clock::now();
      std::printf("%.3f %.3f\n", milliseconds(t0, t2), milliseconds(t1, t2));
      std::fflush(stdout);
    }
    return 0;
  }
  if (mode == "compare" && argc > 6) {
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
    Floor floor(env, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), 1);
    const int flags = reducedFlags(std::atoi(argv[5]));
    double largest = 0, sum = 0, difference = 0;
    size_t values = 0;
    for (int i = 6; i < argc; ++i) {
      floor.prepare(argv[i], cv::IMREAD_COLOR);
      const std::vector<float> fullInput = floor.planes();
      const std::vector<float> full = floor.run();
      floor.prepare(argv[i], flags);
      const std::vector<float> reduced = floor.run();
      for (size_t k = 0; k < fullInput.size(); ++k) {
        difference += std::fabs(fullInput[k] - floor.planes()[k]) * 255.0;
      }
      values += fullInput.size();
      const double apart = 1.0 - cosine(full, reduced);
      largest = std::max(largest, apart);
      sum += apart;
    }
    std::printf("%.3e %.3e %.4f\n", largest, sum / (argc - 6), difference / values);
    return 0;
  }
  std::fprintf(stderr,
               "usage: ort_bare serve MODEL WIDTH HEIGHT THREADS DENOMINATOR\n"
               "       ort_bare load MODEL THREADS\n"
               "       ort_bare compare MODEL WIDTH HEIGHT DENOMINATOR IMAGE...\n");
  return 2;
}
