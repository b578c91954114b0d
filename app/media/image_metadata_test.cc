/*
 * These tests build small JPEG, PNG and WebP files from byte helpers, run them through
 * stripImageMetadata and compare the whole output, byte for byte. The filters read structure and
 * not picture content, so tables, frames and image data can be filler, while lengths and markers
 * must be right. Refusals are checked as ImageMetadataError.
 */
#include "media/image_metadata.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace zunt::media {
namespace {

// Joins the parts in order; braced byte lists and named Bytes can be mixed in one call.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A plain literal ends at its first zero byte, so tags with zeros inside are passed as a
// std::string with an explicit length.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A JPEG segment: FF marker, big-endian length (payload + 2), payload.
Bytes seg(std::uint8_t marker, const Bytes& payload) {
  // The length includes its own two bytes: the 14-byte payload of kApp0 gives 16, written 00 10.
  const auto length = payload.size() + 2;
  return cat({{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}, payload});
}

// An EXIF payload whose first directory has a date entry and then the orientation.
Bytes exif(int orientation, bool little = false) {
  auto u16 = [&](unsigned v) {
    return little ? Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}
                  : Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  auto u32 = [&](unsigned v) {
    // Swapping the halves as well as the bytes within them gives a true little-endian word.
    Bytes hi = u16(v >> 16), lo = u16(v & 0xFFFF);
    return little ? cat({lo, hi}) : cat({hi, lo});
  };
  // The TIFF header is 8 bytes, so the directory starts at offset 8, its entries at 10 and 22.
  // With the date first, the reader has to step over an entry to reach the orientation.
  return cat({text(std::string("Exif\0\0", 6)), text(little ? "II" : "MM"), u16(42), u32(8), u16(2),
              cat({u16(0x0132), u16(2), u32(20), u32(0)}),                       // DateTime, not searched for
              cat({u16(0x0112), u16(3), u32(1), u16(static_cast<unsigned>(orientation)), u16(0)}), u32(0)});
}

// Later constants are built from the helpers above and from earlier constants, so their order
// matters.
const Bytes kSoi{0xFF, 0xD8}, kEoi{0xFF, 0xD9};
const Bytes kApp0 = seg(0xE0, cat({text("JFIF"), Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0}}));
const Bytes kIcc = seg(0xE2, cat({text(std::string("ICC_PROFILE\0", 12)), Bytes{1, 1, 9, 9}}));
const Bytes kApp13 = seg(0xED, text("Photoshop 3.0 caption"));
// The filter copies tables and frames by length alone, so the 65 equal bytes need not form a
// usable table.
const Bytes kTables = seg(0xDB, Bytes(65, 7));
const Bytes kFrame = seg(0xC0, Bytes{8, 0, 16, 0, 16, 1, 1, 0x11, 0});
// A scan whose data holds a stuffed FF 00 and a restart marker.
const Bytes kScan = cat({seg(0xDA, Bytes{1, 1, 0, 0, 63, 0}), Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56}});

// The expected segment is written out in full, not taken from _withOrientation, so a changed byte
// there shows up as a failure.
Bytes orientationSegment(std::uint8_t o) {
  return Bytes{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,
               0,    1,    1,    0x12, 0,   3,   0,   0,   0, 1, 0,   o,   0, 0,    0, 0, 0, 0};
}

TEST(StripJpeg, KeepsThePictureAndOnlyTheOrientation) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;
  };
  // The part every case must keep unchanged, from the tables to the end marker.
  const Bytes body = cat({kTables, kFrame, kScan, kEoi});
  const Case cases[] = {
      {"APP0, EXIF orientation 6, ICC and APP13",
       cat({kSoi, kApp0, seg(0xE1, exif(6)), kIcc, kApp13, body}),
       cat({kSoi, kApp0, orientationSegment(6), kIcc, body})},
      {"no APP0: orientation right after SOI", cat({kSoi, seg(0xE1, exif(3)), body}),
       cat({kSoi, orientationSegment(3), body})},
      {"orientation 1 gives no APP1", cat({kSoi, kApp0, seg(0xE1, exif(1)), body}), cat({kSoi, kApp0, body})},
      {"no orientation gives no APP1", cat({kSoi, kApp0, seg(0xE1, text("http://ns.adobe.com/xap/1.0/")), body}),
       cat({kSoi, kApp0, body})},
      {"little-endian EXIF reads the same", cat({kSoi, kApp0, seg(0xE1, exif(8, true)), body}),
       cat({kSoi, kApp0, orientationSegment(8), body})},
      {"a second APP0 stays after the orientation", cat({kSoi, kApp0, kApp0, seg(0xE1, exif(6)), body}),
       cat({kSoi, kApp0, orientationSegment(6), kApp0, body})},
      {"fill bytes go, comments go", cat({kSoi, Bytes{0xFF, 0xFF}, kApp0, seg(0xFE, text("shot by me")), body}),
       cat({kSoi, kApp0, body})},
      {"bytes after the end of image go", cat({kSoi, kApp0, body, kSoi, kApp0, body}), cat({kSoi, kApp0, body})},
  };
  // The trace puts the case name into a failure message, which otherwise would show only bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stripImageMetadata(c.in, "image/jpeg"), c.want);
  }
}

// Long scan data takes the wide path: stuffed bytes and restart markers on and across the edges of
// its blocks stay, the end-of-image marker after them is found wherever it lies.
TEST(StripJpeg, LongScansKeepEveryByte) {
  // Two bytes of end marker follow the data, so 64 leaves 66 bytes and one wide block, with the
  // marker left to the byte loop. 127 leaves 129, just enough for two blocks, and the marker falls
  // on the last byte of the second. 128 and 129 push it past the blocks again.
  for (std::size_t length : {64u, 65u, 127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(length);
    Bytes data(length, 0x42);
    // Pairs starting at 15, 63 and 95 straddle the edges of 16, 64 and 32-byte loads, so the FF
    // and its following byte belong to different lanes.
    for (std::size_t at : {0u, 15u, 32u, 63u, 95u, 126u, 500u}) {
      // Only pairs that fit are written; a lone FF at the end of the data would merge with the end
      // marker.
      if (at + 1 < length) {
        data[at] = 0xFF;
        // Odd positions get a stuffed zero, even ones a restart marker: 126 % 8 is 6, which gives
        // D6.
        data[at + 1] = at % 2 ? 0x00 : static_cast<std::uint8_t>(0xD0 + at % 8);
      }
    }
    const Bytes jpeg = cat({kSoi, kApp0, kTables, kFrame, seg(0xDA, Bytes{1, 1, 0, 0, 63, 0}), data, kEoi});
    // The file holds nothing to drop, so the output must equal the input.
    EXPECT_EQ(stripImageMetadata(jpeg, "image/jpeg"), jpeg);
    // Without the two end bytes the scan search runs to the end of the file, and the picture is
    // refused.
    EXPECT_THROW(stripImageMetadata(Bytes(jpeg.begin(), jpeg.end() - 2), "image/jpeg"), ImageMetadataError);
  }
}

TEST(StripImage, MalformedFilesAreRefusedAndOtherTypesPass) {
  const Bytes jpeg = cat({kSoi, kApp0, kTables, kFrame, kScan, kEoi});
  struct Case {
    const char* name;
    Bytes in;
    const char* mime;
  };
  // The cases fail at different checks: a missing end, an impossible length, a wrong byte where a
  // marker or signature is due, and chunks reaching past the file. The long PNG chunk claims 256
  // bytes, so it would end at 8 + 12 + 256 = 276 in a file of 20.
  const Case refused[] = {
      {"JPEG cut before its end", Bytes(jpeg.begin(), jpeg.end() - 2), "image/jpeg"},
      {"JPEG segment of length 1", cat({kSoi, Bytes{0xFF, 0xDB, 0x00, 0x01}, kEoi}), "image/jpeg"},
      {"JPEG with junk where a marker is due", cat({kSoi, Bytes{0x00, 0x11}, kEoi}), "image/jpeg"},
      {"not a JPEG at all", text("GIF89a......"), "image/jpeg"},
      {"PNG without IEND", Bytes{137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 0, 'I', 'D', 'A', 'T', 1, 2, 3, 4},
       "image/png"},
      {"PNG chunk longer than the file", Bytes{137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 1, 0, 'I', 'D', 'A', 'T', 1, 2, 3, 4},
       "image/png"},
      {"WebP chunk longer than the file", cat({text("RIFF"), Bytes{0, 0, 0, 0}, text("WEBPVP8 "), Bytes{99, 0, 0, 0}}),
       "image/webp"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(stripImageMetadata(c.in, c.mime), ImageMetadataError);
  }
  // Types other than the three exact names are not parsed, so the bytes come back as given.
  EXPECT_EQ(stripImageMetadata(jpeg, "image/gif"), jpeg);
  EXPECT_EQ(stripImageMetadata(jpeg, "image/heic"), jpeg);
  EXPECT_EQ(stripImageMetadata(jpeg, "image/JPEG"), jpeg);
}

// A PNG chunk with a big-endian length that counts the data only. The last four bytes stand where
// the checksum goes; the filter copies them without verifying them.
Bytes chunk(std::string_view type, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return cat({Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
              text(type), data, Bytes{0xAA, 0xBB, 0xCC, 0xDD}});
}

TEST(StripPng, DropsTextTimeAndExifChunks) {
  const Bytes sig{137, 80, 78, 71, 13, 10, 26, 10};
  const Bytes ihdr = chunk("IHDR", Bytes(13, 1)), iccp = chunk("iCCP", text("icc")), phys = chunk("pHYs", Bytes(9, 2));
  const Bytes idat = chunk("IDAT", Bytes(40, 3)), iend = chunk("IEND", {});
  // Dropped chunks lie between kept ones and on both sides of the image data, which shows that the
  // order of the rest survives. The bytes after IEND must go too.
  const Bytes in = cat({sig, ihdr, iccp, chunk("tEXt", text("Author\0me")), phys, chunk("tIME", Bytes(7, 0)),
                        chunk("eXIf", exif(6)), idat, chunk("iTXt", text("x")), chunk("zTXt", text("y")), iend,
                        text("trailing")});
  EXPECT_EQ(stripImageMetadata(in, "image/png"), cat({sig, ihdr, iccp, phys, idat, iend}));
}

// The size is little-endian and leaves out the pad byte added for odd data.
Bytes riffChunk(std::string_view type, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  Bytes out = cat({text(type), Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)},
                   data});
  if (n % 2) out.push_back(0);
  return out;
}

TEST(StripWebp, DropsExifAndXmpAndTheirFlags) {
  Bytes vp8x = Bytes{0x3C, 0, 0, 0, 9, 0, 0, 9, 0, 0};  // ICC, alpha, EXIF and XMP flagged
  // Sizes 5 and 21 are odd, so both chunks carry a pad byte that has to be kept.
  const Bytes iccp = riffChunk("ICCP", Bytes(5, 1)), image = riffChunk("VP8L", Bytes(21, 2));
  // The RIFF size given here is wrong, which the filter must replace, and the three bytes at the
  // end are too short for a chunk header.
  const Bytes in = cat({text("RIFF"), Bytes{0xFF, 0xFF, 0, 0}, text("WEBP"), riffChunk("VP8X", vp8x), iccp, image,
                        riffChunk("EXIF", exif(6)), riffChunk("XMP ", text("<x:xmpmeta/>")), Bytes{1, 2, 3}});
  const Bytes out = stripImageMetadata(in, "image/webp");
  // 3C without the EXIF bit 08 and the XMP bit 04 is 30; the ICC and alpha bits stay.
  vp8x[0] = 0x30;
  const Bytes chunks = cat({riffChunk("VP8X", vp8x), iccp, image});
  // The chunks take 18 + 14 + 30 = 62 bytes, and the four of "WEBP" make 66, which fits the single
  // byte used below.
  const auto riff = static_cast<std::uint8_t>(chunks.size() + 4);
  EXPECT_EQ(out, cat({text("RIFF"), Bytes{riff, 0, 0, 0}, text("WEBP"), chunks}));
  EXPECT_EQ(out.size() - 8, riff);
}

}  // namespace
}  // namespace zunt::media
