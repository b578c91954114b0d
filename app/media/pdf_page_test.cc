/*
 * Checks page rendering through the real helper process and the encoding of its answer. The PDFs
 * are drawn in memory by cairo, and ZUNT_PDF_HELPER names the program to start. Faults are
 * requested through an environment variable that the child inherits, so it has to be unset again
 * before a test that expects a good rendering. The last test needs no child: it damages an encoded
 * answer and expects the decoder to refuse it.
 */
#include "media/pdf_page.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zunt::media {
namespace {

// A PDF of `pages` pages of 200 × 100 pt, each with a black square in its middle, made by cairo.
std::vector<std::uint8_t> squarePdf(int pages = 1) {
  std::vector<std::uint8_t> out;
  // Cairo may deliver the document in several pieces, so the callback appends. The unary plus
  // turns the lambda into the plain function pointer that a C interface takes.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      +[](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 80, 30, 40, 40);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Dropping the last reference finishes the document and writes its end into `out`, so this has
  // to come before the return.
  cairo_surface_destroy(surface);
  return out;
}

// Rows follow each other without padding, 4 bytes a pixel: in a page 260 wide, (130, 65) starts at
// byte (65 * 260 + 130) * 4 = 68120.
std::uint32_t pixel(const PdfPagePixels& page, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, page.argb.data() + (static_cast<std::size_t>(y) * page.width + x) * 4, 4);
  return v;
}

TEST(PdfPage, TheHelperDrawsTheFirstPageOnWhite) {
  const PdfPagePixels page = renderPdfPageInHelper(ZUNT_PDF_HELPER, squarePdf(3), 130);
  EXPECT_EQ(page.height, 130);
  // 200 × 100 pt at height 130 is a scale of 1.3, hence width 260. The square covers x 104 to 156
  // and y 39 to 91, with (130, 65) at its centre.
  EXPECT_EQ(page.width, 260);
  EXPECT_EQ(pixel(page, 2, 2), 0xFFFFFFFFu) << "white around";
  EXPECT_EQ(pixel(page, 130, 65), 0xFF000000u) << "the square in the middle";
  // Rendering in this process must give the same bytes, so the way through the pipe changes
  // nothing.
  const PdfPagePixels here = renderPdfPage(squarePdf(3), 130);
  EXPECT_EQ(here.argb, page.argb);
}

TEST(PdfPage, EveryFailureOfTheHelperIsAnErrorAndTheCallerRunsOn) {
  std::vector<std::uint8_t> truncated = squarePdf();
  truncated.resize(truncated.size() / 3);
  EXPECT_THROW(renderPdfPageInHelper(ZUNT_PDF_HELPER, truncated, 130), PdfPageError);
  EXPECT_THROW(renderPdfPageInHelper(ZUNT_PDF_HELPER, std::vector<std::uint8_t>{'%', 'P'}, 130), PdfPageError);
  EXPECT_THROW(renderPdfPageInHelper("/nonexistent/zunt-pdf-page", squarePdf(), 130), PdfPageError);

  ::setenv("ZUNT_PDF_PAGE_FAULT", "crash", 1);
  EXPECT_THROW(renderPdfPageInHelper(ZUNT_PDF_HELPER, squarePdf(), 130), PdfPageError);
  ::setenv("ZUNT_PDF_PAGE_FAULT", "hang", 1);
  PdfHelperLimits quick;
  // A short deadline, since the hanging helper never answers and the test waits this long.
  quick.wall = std::chrono::milliseconds(300);
  EXPECT_THROW(renderPdfPageInHelper(ZUNT_PDF_HELPER, squarePdf(), 130, quick), PdfPageError);
  ::unsetenv("ZUNT_PDF_PAGE_FAULT");
  // A helper that does not read its input at all: no SIGPIPE ends this process.
  ::setenv("ZUNT_PDF_PAGE_FAULT", "crash", 1);
  // 8 MiB is more than a pipe holds by default, so input is still unsent when the child aborts.
  // Were kMaxPdfHelperInput smaller, the size check would throw first and no pipe would be tested.
  std::vector<std::uint8_t> large(8u << 20, 'x');
  EXPECT_THROW(renderPdfPageInHelper(ZUNT_PDF_HELPER, large, 130), PdfPageError);
  ::unsetenv("ZUNT_PDF_PAGE_FAULT");
}

TEST(PdfPage, AnswersThatDoNotRead) {
  // 2 × 3 pixels of 4 bytes make the 24 bytes given here.
  PdfPagePixels page{2, 3, std::vector<std::uint8_t>(24, 1)};
  const auto good = encodePdfPage(page);
  EXPECT_EQ(decodePdfPage(good, 3).argb, page.argb);
  auto cut = good;
  cut.pop_back();
  EXPECT_THROW(decodePdfPage(cut, 3), PdfPageError);
  EXPECT_THROW(decodePdfPage(good, 4), PdfPageError) << "another height than asked";
  auto huge = good;
  // The length stays as it was, so the refusal has to come from the changed content.
  huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF;
  EXPECT_THROW(decodePdfPage(huge, 3), PdfPageError);
}

}  // namespace
}  // namespace zunt::media
