// The first page of a PDF as pixels, on white, at a given height.
//
// `renderPdfPage` is the renderer itself (poppler); the client never calls it in its own process:
// `PdfPageHelper` hands the bytes through a pipe to the bundle's helper program
// ("zunt-pdf-page"), which renders under limits on memory and CPU time and is killed past a
// time limit, so that a malformed or hostile PDF can neither crash nor hold the client. The plain
// PDF never touches the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zunt::media {

inline constexpr int kMaxPdfPageHeight = 2000;
inline constexpr int kMaxPdfPageWidth = 4000;
inline constexpr std::size_t kMaxPdfHelperInput = 64u << 20;

class PdfPageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cairo ARGB32 pixels, premultiplied, rows of width × 4 bytes.
struct PdfPagePixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// In this process; throws PdfPageError.
PdfPagePixels renderPdfPage(std::span<const std::uint8_t> pdf, int height);

// The helper's answer on its standard output: "ZPDF", width and height (32 bits, little end),
// then the pixels.
std::vector<std::uint8_t> encodePdfPage(const PdfPagePixels& page);
PdfPagePixels decodePdfPage(std::span<const std::uint8_t> bytes, int askedHeight);

struct PdfHelperLimits {
  std::chrono::milliseconds wall{10'000};
  int cpuSeconds = 5;
  std::uint64_t memoryBytes = 1ull << 30;
};

// Runs the helper program at `program` (blocking: call it on a worker). Throws PdfPageError for
// any failure of the helper: a crash, a limit reached, an answer that does not read.
PdfPagePixels renderPdfPageInHelper(const std::string& program, std::span<const std::uint8_t> pdf, int height,
                                    PdfHelperLimits limits = {});

}  // namespace zunt::media
