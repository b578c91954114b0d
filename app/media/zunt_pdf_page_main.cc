// The helper program that renders the first page of a PDF for the client: the PDF on standard
// input, the asked height as its argument, the pixels on standard output (media/pdf_page.h). It
// runs under the limits its caller set; whatever goes wrong ends it with a non-zero status.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/pdf_page.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Test hooks: a helper that crashes, or one that never answers.
  if (const char* fault = std::getenv("ZUNT_PDF_PAGE_FAULT")) {
    if (std::strcmp(fault, "crash") == 0) std::abort();
    if (std::strcmp(fault, "hang") == 0)
      for (;;) pause();
  }
  const int height = std::atoi(argv[1]);
  std::vector<std::uint8_t> pdf;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return 3;
    pdf.insert(pdf.end(), buffer, buffer + n);
    if (pdf.size() > zunt::media::kMaxPdfHelperInput) return 4;
  }
  try {
    const std::vector<std::uint8_t> answer = zunt::media::encodePdfPage(zunt::media::renderPdfPage(pdf, height));
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(1, answer.data() + done, answer.size() - done);
      if (n <= 0) return 5;
      done += static_cast<std::size_t>(n);
    }
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
