// Sealed logs: records made of frames sealed one by one, so that adding to one costs what is added.
#include <cstring>

#include "crypto/aead.h"
#include "crypto/errors.h"
#include "engine/worker.h"
#include "storage/local_db.h"

namespace zunt::storage {

namespace {

constexpr std::size_t kLengthBytes = 4;
// A length below this cannot be a sealed frame, so reading stops there.
constexpr std::size_t kSealedMinBytes = 28;

// Sealed along with each frame but not stored, as in "conv/7#c#2" for the third frame. A frame
// moved to another position or log, or read under another context, does not open.
std::string frameData(const std::string& name, const std::string& context, std::uint64_t index) {
  return name + "#" + context + "#" + std::to_string(index);
}

void putFrame(Bytes& out, const Bytes& key, const std::string& aad, const Bytes& plain) {
  const Bytes sealed = crypto::sealMessage(key, crypto::asBytes(aad), plain);
  const auto length = static_cast<std::uint32_t>(sealed.size());
  // Lowest byte first, and without counting these 4 bytes: a sealed frame of 300 bytes is preceded
  // by 44, 1, 0, 0.
  for (std::size_t i = 0; i < kLengthBytes; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), sealed.begin(), sealed.end());
}

// Walks the frames by their lengths and opens at most `count` of them, starting at `from`. The
// first frame that is cut short or does not open ends the walk. What was read before it is kept,
// so damage at the end costs no earlier frame.
LogRead openFrames(const Bytes& key, const std::string& name, const std::string& context, const Bytes& blob,
                   std::size_t from, std::size_t count) {
  LogRead read;
  read.exists = true;
  std::size_t at = 0;
  for (std::uint64_t index = 0; at < blob.size(); ++index) {
    if (blob.size() - at < kLengthBytes) break;
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i) length |= static_cast<std::uint32_t>(blob[at + i]) << (8 * i);
    // The check above left at least 4 bytes, so this subtraction cannot wrap.
    if (length < kSealedMinBytes || blob.size() - at - kLengthBytes < length) break;
    // Skipped frames are stepped over by length alone, without being opened.
    if (index < from) {
      at += kLengthBytes + length;
      continue;
    }
    // Reached only when another complete frame follows, which is left unopened. A cut one right
    // after the last wanted frame ends the loop above instead, and `torn` is set.
    if (read.frames.size() == count) {
      read.validBytes = static_cast<std::int64_t>(at);
      return read;
    }
    try {
      read.frames.push_back(crypto::openMessage(
          key, crypto::asBytes(frameData(name, context, index)),
          crypto::ByteView(blob.data() + at + kLengthBytes, length)));
    } catch (const crypto::AuthenticationError&) {
      break;
    } catch (const crypto::FormatError&) {
      break;
    }
    at += kLengthBytes + length;
  }
  // `at` still points to the start of the frame that failed. Two frames of 104 bytes followed by
  // 10 stray bytes give 208 and a torn log.
  read.validBytes = static_cast<std::int64_t>(at);
  read.torn = at < blob.size();
  return read;
}

}  // namespace

engine::Task<LogRead> LocalDb::readLog(std::string name, std::string context, std::size_t from, std::size_t count) {
  // Held to the end, so that no append or rewrite of this log comes between the reads.
  SerialByName::Turn turn = co_await _serial.turn(name);
  std::optional<Bytes> blob;
  if (from == 0 && count == 1) {
    // The first frame alone: its length, then its bytes, without reading the rest of the log.
    try {
      // Most first frames fit in one read of this size; a longer one takes a second read.
      constexpr std::int64_t kFirstRead = 1 << 20;
      blob = co_await _store->readRange(name, 0, kFirstRead);
      if (blob && blob->size() >= kLengthBytes) {
        std::uint32_t length = 0;
        for (std::size_t i = 0; i < kLengthBytes; ++i) length |= static_cast<std::uint32_t>((*blob)[i]) << (8 * i);
        const std::size_t end = kLengthBytes + length;
        // Cut to the first frame, so that the start of the second is not taken for a torn end.
        if (blob->size() > end) {
          blob->resize(end);
        } else if (blob->size() < end && blob->size() == static_cast<std::size_t>(kFirstRead)) {
          std::optional<Bytes> more =
              co_await _store->readRange(name, kFirstRead, static_cast<std::int64_t>(end) - kFirstRead);
          if (more) blob->insert(blob->end(), more->begin(), more->end());
        }
      }
    } catch (const std::invalid_argument&) {
      throw;
    } catch (const std::exception& e) {
      throw ReadError("lecture de " + name + " impossible : " + e.what());
    }
  } else {
    blob = co_await readBlob(name);
  }
  if (!blob) co_return LogRead{};
  // The shared pointer lets the worker's function be copied without copying the log.
  co_return co_await engine::onWorker(
      [key = _key, name, context = std::move(context), blob = std::make_shared<Bytes>(std::move(*blob)), from, count] {
        return openFrames(key, name, context, *blob, from, count);
      });
}

// `index` must be the number of frames before `at`, since reading derives it from the position;
// with another value the frame would not open. The returned end is the `at` of the next append.
engine::Task<std::int64_t> LocalDb::appendLog(std::string name, std::int64_t at, std::string context,
                                              std::uint64_t index, Bytes plain) {
  SerialByName::Turn turn = co_await _serial.turn(name);
  Bytes frame = co_await engine::onWorker([key = _key, aad = frameData(name, context, index), plain = std::move(plain)] {
    Bytes out;
    putFrame(out, key, aad, plain);
    return out;
  });
  const std::int64_t end = at + static_cast<std::int64_t>(frame.size());
  co_await _store->append(name, at, std::move(frame));
  // Only after the append succeeded, so a failure leaves the recorded length as it was.
  _structured[name] = end;
  co_return end;
}

// Replaces the whole log, numbering the frames from 0 again, so the next append takes
// `frames.size()` as its index.
engine::Task<std::int64_t> LocalDb::writeLog(std::string name, std::string context, std::vector<Bytes> frames) {
  SerialByName::Turn turn = co_await _serial.turn(name);
  Bytes blob = co_await engine::onWorker([key = _key, name, context = std::move(context), frames = std::move(frames)] {
    Bytes out;
    for (std::size_t i = 0; i < frames.size(); ++i) putFrame(out, key, frameData(name, context, i), frames[i]);
    return out;
  });
  const auto length = static_cast<std::int64_t>(blob.size());
  co_await _store->writeDurable(name, std::move(blob));
  _structured[name] = length;
  co_return length;
}

}  // namespace zunt::storage
