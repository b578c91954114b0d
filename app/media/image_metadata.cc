/*
 * Each filter walks the file from front to back, copies the ranges it keeps into a new buffer, and
 * returns nothing as soon as a length or marker does not fit. stripImageMetadata picks the filter
 * by MIME type and turns an empty result into an exception. In a JPEG the orientation is read
 * while the segments pass and inserted once the end marker is reached, and scan data, which has no
 * length field, is measured by scanEnd. The byte readers and append check no bounds, so the
 * walking loops must prove a range lies within the file before they use it.
 */
#include "media/image_metadata.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace zunt::media {
namespace {

// The caller guarantees that at + 1 is inside the view.
std::uint32_t be16(ByteView b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
std::uint32_t be32(ByteView b, std::size_t at) {
  // Widening to 32 bits before the shift keeps a top byte of 80 or more from overflowing a signed
  // int.
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint32_t le32(ByteView b, std::size_t at) {
  return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 1]} << 8 | b[at];
}

// Whether the bytes at `at` are the characters of `text`.
bool _startsWith(ByteView b, std::size_t at, std::string_view text) {
  return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// Copies the half-open range from `from` up to but not including `to`; both must lie within b, in
// that order.
void append(Bytes& out, ByteView b, std::size_t from, std::size_t to) {
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// These markers stand alone: no length field follows them.
bool isRestart(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// Whether a JPEG segment with this marker and payload survives.
bool keepSegment(std::uint8_t marker, ByteView payload) {
  // APP0 is the JFIF header. APP14 can hold the Adobe colour transform, without which some
  // decoders show wrong colours.
  if (marker == 0xE0 || marker == 0xEE) return true;
  // The length 12 is explicit because the tag ends in a zero byte, which a plain literal would
  // lose. APP2 blocks with another tag fall through to the next test and are dropped.
  if (marker == 0xE2) return _startsWith(payload, 0, std::string_view("ICC_PROFILE\0", 12));
  if (marker >= 0xE1 && marker <= 0xEF) return false;  // EXIF, XMP and the other application blocks
  return marker != 0xFE;                                // comments go; tables, frames and scans stay
}

#ifdef __x86_64__
// Thirty-two bytes at once where the processor allows: the scan is most of the work of a JPEG.
__attribute__((target("avx2"))) std::size_t scanBlocksAvx2(const std::uint8_t* data, std::size_t n, std::size_t p) {
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i zero = _mm256_setzero_si256();
  // Masking with F8 clears the low three bits, so D0 to D7 all become D0: D3 gives D0, while D9
  // gives D8 and stays a real marker.
  const __m256i restartBits = _mm256_set1_epi8(static_cast<char>(0xF8));
  const __m256i restart = _mm256_set1_epi8(static_cast<char>(0xD0));
  // The lambda is a function of its own, so it repeats the target attribute to be allowed AVX2
  // instructions.
  const auto markers = [&](const std::uint8_t* at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i harmless = _mm256_or_si256(_mm256_cmpeq_epi8(next, zero),
                                             _mm256_cmpeq_epi8(_mm256_and_si256(next, restartBits), restart));
    return _mm256_andnot_si256(harmless, _mm256_cmpeq_epi8(here, ff));
  };
  // Two 32-byte lanes cover p to p + 63, and the load of following bytes reaches p + 64, hence 65
  // readable bytes.
  while (p + 65 <= n) {
    const __m256i m0 = markers(data + p), m1 = markers(data + p + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) {
      // Each mask has one bit per byte, the lowest for the earliest. The cast through uint32 stops
      // a set bit 31 from spreading into the upper half. A hit in byte 3 of m1 is bit 35, so the
      // result is p + 35.
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m0))) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))) << 32;
      return p + static_cast<std::size_t>(std::countr_zero(mask));
    }
    p += 64;
  }
  // No marker in the full blocks: fewer than 65 bytes remain from p, and the caller has to finish
  // them.
  return p;
}
#endif

// The end of entropy-coded data starting at `from`: the first FF that begins a real marker (not a
// stuffed 00 nor a restart marker), or the last byte when none does. Entropy-coded data is close to
// random and holds a stuffed FF every few hundred bytes, so the test runs on sixteen bytes at once
// and only a real marker leaves the fast loop.
std::size_t scanEnd(ByteView b, std::size_t from) {
  const std::size_t n = b.size();
  const std::uint8_t* data = b.data();
  std::size_t p = from;
#ifdef __SSE2__
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i zero = _mm_setzero_si128();
  const __m128i restartBits = _mm_set1_epi8(static_cast<char>(0xF8));
  const __m128i restart = _mm_set1_epi8(static_cast<char>(0xD0));
  // Lanes holding an FF whose next byte is neither 00 nor D0 to D7.
  const auto markers = [&](const std::uint8_t* at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i harmless =
        _mm_or_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(_mm_and_si128(next, restartBits), restart));
    return _mm_andnot_si128(harmless, _mm_cmpeq_epi8(here, ff));
  };
#ifdef __x86_64__
  // The processor is asked once, on the first call, and the answer is kept.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    p = scanBlocksAvx2(data, n, p);
    // With 65 bytes still left, the wide loop can only have stopped on a marker. A marker nearer
    // the end fails this test, but p already points at it and the last loop returns it at once.
    if (p + 65 <= n) return p;
  }
#endif
  while (p + 65 <= n) {
    const __m128i m0 = markers(data + p), m1 = markers(data + p + 16);
    const __m128i m2 = markers(data + p + 32), m3 = markers(data + p + 48);
    // The four results are joined first, so a block without a marker costs a single test.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0) {
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m0))) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m1))) << 16 |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m2))) << 32 |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m3))) << 48;
      return p + static_cast<std::size_t>(std::countr_zero(mask));
    }
    p += 64;
  }
#endif
  // Takes the tail too short for a block, or the whole scan without SSE2. It compares pairs, so an
  // FF in the very last byte is not judged; if `from` is already the size, it comes back
  // unchanged.
  while (p + 1 < n) {
    if (data[p] == 0xFF && data[p + 1] != 0x00 && !isRestart(data[p + 1])) return p;
    ++p;
  }
  return p;
}

}  // namespace

Bytes _withOrientation(Bytes out, std::size_t at, std::optional<int> orientation) {
  // Orientation 1 means upright, which is also how a picture without the tag is shown.
  if (!orientation || *orientation == 1) return out;
  const auto o = static_cast<std::uint8_t>(*orientation);
  // The length 0022 is 34: the 36 bytes less the marker. A big-endian TIFF header follows, with
  // its directory at offset 8 holding one entry: tag 0112, type 3, count 1. The value takes the
  // first two bytes of its four-byte field, so o is followed by two zeros, then by a zero offset
  // for no further directory.
  const std::array<std::uint8_t, 36> segment{0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M', 'M',
                                             0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
                                             0x00, 0x00, 0x00, 0x01, 0x00, o,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return out;
}

std::optional<int> _exifOrientation(ByteView payload) {
  // Six bytes of tag and eight of TIFF header, which makes the read of the directory offset below
  // valid.
  if (payload.size() < 14 || !_startsWith(payload, 0, std::string_view("Exif\0\0", 6))) return std::nullopt;
  const ByteView tiff = payload.subspan(6);
  bool little;
  if (_startsWith(tiff, 0, "II")) {
    little = true;
  } else if (_startsWith(tiff, 0, "MM")) {
    little = false;
  } else {
    return std::nullopt;
  }
  const auto u16 = [&](std::size_t at) { return little ? std::uint32_t{tiff[at + 1]} << 8 | tiff[at] : be16(tiff, at); };
  // Held in 64 bits so that an offset near FFFFFFFF cannot wrap round and pass the range check.
  const std::uint64_t dir = little ? le32(tiff, 4) : be32(tiff, 4);
  if (dir + 2 > tiff.size()) return std::nullopt;
  const std::uint32_t count = u16(static_cast<std::size_t>(dir));
  for (std::uint32_t k = 0; k < count; ++k) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts at 8
    // + 2 + 12 = 22.
    const std::uint64_t entry = dir + 2 + std::uint64_t{k} * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    const auto e = static_cast<std::size_t>(entry);
    if (u16(e) != 0x0112 || u16(e + 2) != 3) continue;
    // A 16-bit value sits at the start of the value field in both byte orders. The first matching
    // entry decides, and a value outside 1 to 8 counts as no orientation.
    const std::uint32_t value = u16(e + 8);
    if (value >= 1 && value <= 8) return static_cast<int>(value);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Bytes> _jpeg(ByteView b) {
  const std::size_t n = b.size();
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  Bytes out;
  // The extra 36 bytes leave room for the orientation segment, so inserting it does not
  // reallocate.
  out.reserve(n + 36);
  out.push_back(0xFF);
  out.push_back(0xD8);
  // Offset in the output, not the input, just after the first APP0. JFIF wants its header directly
  // after the start marker, so the orientation goes behind it.
  std::optional<std::size_t> insertAt;
  std::optional<int> orientation;
  std::size_t i = 2;
  while (i + 1 < n) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[i + 1];
    if (m == 0xFF) {  // a fill byte before the marker
      i += 1;
      continue;
    }
    if (m == 0xD9) {  // end of image: whatever follows (an appended picture, say) goes
      out.push_back(0xFF);
      out.push_back(0xD9);
      return _withOrientation(std::move(out), insertAt.value_or(2), orientation);
    }
    // Markers without a length; reading one here would take the next marker for a size.
    if (m == 0x01 || isRestart(m)) {
      out.push_back(0xFF);
      out.push_back(m);
      i += 2;
      continue;
    }
    if (i + 3 >= n) return std::nullopt;
    const std::size_t length = be16(b, i + 2);
    // The length counts its own two bytes but not the marker, so anything below 2 is impossible
    // and would make length - 2 wrap.
    if (length < 2 || i + 2 + length > n) return std::nullopt;
    const std::size_t end = i + 2 + length;
    const ByteView payload = b.subspan(i + 4, length - 2);
    // An APP1 that yields no orientation, such as XMP, leaves the search open for a later one. The
    // segment itself is dropped below.
    if (m == 0xE1 && !orientation) orientation = _exifOrientation(payload);
    if (keepSegment(m, payload)) {
      append(out, b, i, end);
      if (m == 0xE0 && !insertAt) insertAt = out.size();
    }
    if (m == 0xDA) {
      // The scan header has a length but the data after it does not. The walk resumes at the
      // marker that ends the data, so files with several scans, and tables between them, pass
      // through the same loop.
      const std::size_t p = scanEnd(b, end);
      append(out, b, end, p);
      i = p;
    } else {
      i = end;
    }
  }
  // The bytes ran out before an end-of-image marker.
  return std::nullopt;
}

std::optional<Bytes> _png(ByteView b) {
  static constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
  const std::size_t n = b.size();
  if (n < 8 || !std::equal(kSignature.begin(), kSignature.end(), b.begin())) return std::nullopt;
  Bytes out;
  out.reserve(n);
  out.assign(kSignature.begin(), kSignature.end());
  std::size_t off = 8;
  // Length, type and checksum take 12 bytes even in an empty chunk. The subtraction cannot wrap,
  // since off never passes n.
  while (n - off >= 12) {
    const std::uint64_t end = off + std::uint64_t{12} + be32(b, off);
    if (end > n) return std::nullopt;
    // Chunks are dropped or copied whole. Each checksum covers only its own chunk, so those kept
    // remain valid.
    const bool drop = _startsWith(b, off + 4, "eXIf") || _startsWith(b, off + 4, "tEXt") ||
                      _startsWith(b, off + 4, "zTXt") || _startsWith(b, off + 4, "iTXt") ||
                      _startsWith(b, off + 4, "tIME");
    if (!drop) append(out, b, off, static_cast<std::size_t>(end));
    // Returning here leaves out whatever follows the last chunk.
    if (_startsWith(b, off + 4, "IEND")) return out;
    off = static_cast<std::size_t>(end);
  }
  return std::nullopt;
}

std::optional<Bytes> _webp(ByteView b) {
  const std::size_t n = b.size();
  if (n < 12 || !_startsWith(b, 0, "RIFF") || !_startsWith(b, 8, "WEBP")) return std::nullopt;
  Bytes out;
  out.reserve(n);
  out.assign(b.begin(), b.begin() + 12);  // the size field is rewritten below
  std::size_t off = 12;
  // Fewer than eight bytes cannot hold a chunk header, so such a remainder is left out.
  while (off + 8 <= n) {
    const std::uint32_t size = le32(b, off + 4);
    const std::uint64_t end = off + std::uint64_t{8} + size;
    if (end > n) return std::nullopt;
    // A chunk of odd size is followed by a pad byte that its size does not count. The minimum
    // accepts a last chunk whose pad byte is absent.
    const std::size_t padded = static_cast<std::size_t>(std::min<std::uint64_t>(end + (size & 1), n));
    if (!_startsWith(b, off, "EXIF") && !_startsWith(b, off, "XMP ")) {
      const std::size_t start = out.size();
      append(out, b, off, padded);
      // The flags byte of the extended header: EXIF (08) and XMP (04) no longer follow.
      if (_startsWith(b, off, "VP8X") && padded - off > 8) out[start + 8] &= 0xF3;
    }
    // May step one past n when that pad byte is absent, which simply ends the loop.
    off = static_cast<std::size_t>(end + (size & 1));
  }
  // The RIFF size counts everything after its own field, so it leaves out the first eight bytes.
  // It is stored lowest byte first.
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(riff >> (8 * k));
  return out;
}

Bytes stripImageMetadata(ByteView bytes, std::string_view mimeType) {
  std::optional<Bytes> stripped;
  if (mimeType == "image/jpeg") {
    stripped = _jpeg(bytes);
  } else if (mimeType == "image/png") {
    stripped = _png(bytes);
  } else if (mimeType == "image/webp") {
    stripped = _webp(bytes);
  } else {
    return Bytes(bytes.begin(), bytes.end());
  }
  if (!stripped) throw ImageMetadataError(std::string(mimeType));
  // The move is spelled out because returning the optional's content would otherwise copy it.
  return std::move(*stripped);
}

}  // namespace zunt::media
