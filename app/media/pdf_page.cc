/*
 * renderPdfPage draws the first page with poppler onto a cairo surface and copies the pixels into
 * tightly packed rows. encodePdfPage and decodePdfPage are the two ends of one byte format and
 * must change together. The GLib and cairo objects are released by hand, so each early exit has to
 * free what exists by then.
 */
#include "media/pdf_page.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zunt::media {

PdfPagePixels renderPdfPage(std::span<const std::uint8_t> pdf, int height) {
  if (height <= 0 || height > kMaxPdfPageHeight) throw PdfPageError("hauteur invalide");
  // g_bytes_new makes its own copy, and this reference is dropped as soon as the document has been
  // opened.
  GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
  g_bytes_unref(bytes);
  if (!document) {
    // The message is copied before the error that owns it is freed.
    const std::string text = error ? error->message : "PDF illisible";
    if (error) g_error_free(error);
    throw PdfPageError(text);
  }
  PopplerPage* page = poppler_document_get_n_pages(document) > 0 ? poppler_document_get_page(document, 0) : nullptr;
  if (!page) {
    g_object_unref(document);
    throw PdfPageError("PDF sans page");
  }
  double pw = 0, ph = 0;
  poppler_page_get_size(page, &pw, &ph);
  // Written as a negation so that a NaN size is refused too.
  if (!(pw > 0 && ph > 0)) {
    g_object_unref(page);
    g_object_unref(document);
    throw PdfPageError("page vide");
  }
  // Height sets the scale: a page of 595 by 842 points at height 1000 gives a width of 707.
  const double scale = height / ph;
  const int width = std::clamp(static_cast<int>(std::lround(pw * scale)), 1, kMaxPdfPageWidth);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // PDF pages have no background of their own, so white is laid down before the page is drawn.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before it is read directly.
  cairo_surface_flush(surface);
  PdfPagePixels out;
  out.width = width;
  out.height = height;
  out.argb.resize(static_cast<std::size_t>(width) * height * 4);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Copied row by row because cairo's stride may be longer than width × 4.
  for (int y = 0; y < height; ++y)
    std::memcpy(out.argb.data() + static_cast<std::size_t>(y) * width * 4, data + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  cairo_surface_destroy(surface);
  g_object_unref(page);
  g_object_unref(document);
  return out;
}

std::vector<std::uint8_t> encodePdfPage(const PdfPagePixels& page) {
  std::vector<std::uint8_t> out{'Z', 'P', 'D', 'F'};
  // Lowest byte first: 707 is 02C3 and becomes C3 02 00 00.
  for (const int v : {page.width, page.height})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  out.insert(out.end(), page.argb.begin(), page.argb.end());
  return out;
}

PdfPagePixels decodePdfPage(std::span<const std::uint8_t> bytes, int askedHeight) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "ZPDF", 4) != 0) throw PdfPageError("réponse illisible");
  const auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return v;
  };
  PdfPagePixels page;
  const std::uint32_t w = word(4), h = word(8);
  // The width follows from the page and is only bounded, while the height must be the one asked
  // for. This comes before the size calculation so that its factors are limited.
  if (w == 0 || w > kMaxPdfPageWidth || h != static_cast<std::uint32_t>(askedHeight)) throw PdfPageError("réponse illisible");
  page.width = static_cast<int>(w);
  page.height = static_cast<int>(h);
  // Missing and surplus bytes are both refused.
  if (bytes.size() != 12 + static_cast<std::size_t>(w) * h * 4) throw PdfPageError("réponse tronquée");
  page.argb.assign(bytes.begin() + 12, bytes.end());
  return page;
}

}  // namespace zunt::media
