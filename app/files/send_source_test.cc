/*
 * Reads ranges from each kind of source and compares the bytes, their addresses or the error
 * message with what the range should give. Asynchronous reads are driven to their end by
 * runUntilDone, so a failure inside a task reaches the test as an ordinary exception. Buffers come
 * from `counting`, where a byte's value is its own offset, so expected bytes can be worked out
 * from the range alone. The range checks run on scripted pieces without a disk; the last tests
 * write a temporary file and change its size between making the source and reading it.
 */
#include "files/send_source.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>

#include "crypto/errors.h"
#include "tests/support/loop.h"

namespace zunt::files {
namespace {

using testing::runUntilDone;

// Values wrap after 255, but the largest buffer here is 251 bytes, so no value occurs twice in
// one.
Bytes counting(std::size_t n) {
  Bytes out(n);
  std::iota(out.begin(), out.end(), std::uint8_t{0});
  return out;
}

Bytes read(const SendSource& source, std::uint64_t start, std::uint64_t end) {
  return runUntilDone(source.read(start, end)).copy();
}

// Plays back fixed pieces, or fails after them; tells whether it was dropped.
class ScriptedStream final : public ByteStream {
 public:
  // `dropped` is written by the destructor, so the flag must outlive the stream.
  ScriptedStream(std::vector<Bytes> pieces, bool failAtEnd, bool* dropped)
      : pieces_(std::move(pieces)), failAtEnd_(failAtEnd), dropped_(dropped) {}
  ~ScriptedStream() override { *dropped_ = true; }

  engine::Task<std::optional<ByteSlice>> next() override {
    // Pieces come before the failure: with one 4-byte piece and failAtEnd, the first call delivers
    // it and the second throws.
    if (at_ < pieces_.size()) co_return ByteSlice(pieces_[at_++]);
    if (failAtEnd_) throw std::runtime_error("fichier disparu");
    co_return std::nullopt;
  }

 private:
  std::vector<Bytes> pieces_;
  std::size_t at_ = 0;
  bool failAtEnd_;
  bool* dropped_;
};

// Keeps only the message, so one table can hold successes and failures alike; the exception's type
// is not compared.
std::string outcome(const SendSource& source, std::uint64_t start, std::uint64_t end) {
  try {
    runUntilDone(source.read(start, end));
    return "ok";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(BytesSource, ReadsAreViewsOfTheBuffer) {
  auto buffer = std::make_shared<const Bytes>(counting(100));
  const BytesSource source(buffer);
  EXPECT_EQ(source.length(), 100u);
  const ByteSlice slice = runUntilDone(source.read(10, 30));
  // Equal addresses show that nothing was copied: range 10..30 starts at buffer byte 10 and is 20
  // long.
  EXPECT_EQ(slice.data(), buffer->data() + 10);
  EXPECT_EQ(slice.size(), 20u);
  // An end of 100 would still be in range; 101 is the first that is not.
  EXPECT_THROW(runUntilDone(source.read(90, 101)), crypto::RangeError);
}

TEST(SliceSource, EmptyRangeNeverOpensTheFile) {
  int opened = 0;
  // The opener counts its calls, so opening a stream for 4..4 would show even if it delivered
  // nothing.
  const SliceSource source(10, [&](std::uint64_t, std::uint64_t) {
    ++opened;
    return streamOf({});
  });
  EXPECT_TRUE(runUntilDone(source.read(4, 4)).empty());
  EXPECT_EQ(opened, 0);
}

TEST(SliceSource, ChecksWhatTheRangeStreamDelivers) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    bool failAtEnd;
    const char* outcome;
  };
  // Each case answers a request for 10 bytes (20..30): 3 + 7 fits, 3 + 8 is one over, 9 is one
  // short, and 4 followed by a throw must keep the stream's own message.
  const Case cases[] = {
      {"exact, in pieces", {counting(3), counting(7)}, false, "ok"},
      {"one byte more than asked", {counting(3), counting(8)}, false, "fichier modifié pendant l'envoi"},
      {"one byte short", {counting(9)}, false, "fichier modifié pendant l'envoi"},
      {"its own error passes unchanged", {counting(4)}, true, "fichier disparu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool dropped = false;
    std::pair<std::uint64_t, std::uint64_t> asked;
    const SliceSource source(100, [&](std::uint64_t start, std::uint64_t end) {
      asked = {start, end};
      return std::make_unique<ScriptedStream>(c.pieces, c.failAtEnd, &dropped);
    });
    EXPECT_EQ(outcome(source, 20, 30), c.outcome);
    EXPECT_EQ(asked, (std::pair<std::uint64_t, std::uint64_t>{20, 30}));
    // The stream must be released on the failing paths too, not just after a full read.
    EXPECT_TRUE(dropped);
  }
}

TEST(PatchedSource, ReplacesOnlyWhatOverlaps) {
  auto file = std::make_shared<const Bytes>(counting(200));
  auto wrapped = std::make_shared<BytesSource>(file);
  const Bytes replacement = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
  const PatchedSource zeroed(wrapped, {{10, 10, std::nullopt}});
  const PatchedSource replaced(wrapped, {{10, 10, replacement}});
  const PatchedSource layered(wrapped, {{10, 10, replacement}, {12, 2, std::nullopt}});

  EXPECT_EQ(zeroed.length(), 200u);
  const Bytes z = read(zeroed, 15, 100);
  // Offsets 15 to 19 lie in the patch and give five zeros; the sixth byte is source byte 20.
  EXPECT_EQ(Bytes(z.begin(), z.begin() + 6), (Bytes{0, 0, 0, 0, 0, 20}));

  // Untouched slices are the wrapped bytes themselves.
  const ByteSlice untouched = runUntilDone(zeroed.read(20, 100));
  EXPECT_EQ(untouched.data(), file->data() + 20);

  // Starting inside the patch takes the replacement from the matching index.
  const Bytes r = read(replaced, 13, 22);
  // Offset 13 is index 3 of the replacement (13 - 10); from offset 20 on the source shows through.
  EXPECT_EQ(r, (Bytes{0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 20, 21}));

  // The later patch wins where they overlap.
  const Bytes l = read(layered, 10, 15);
  // The zero patch covers 12 and 13 only, so 14 comes from the earlier replacement again.
  EXPECT_EQ(l, (Bytes{0xA0, 0xA1, 0, 0, 0xA4}));

  EXPECT_EQ(*file, counting(200));
  // The patch is 11 bytes long and the replacement holds 10.
  EXPECT_THROW(PatchedSource(wrapped, {{0, 11, replacement}}), std::invalid_argument);
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib allocates the returned name, which TearDown gives back with g_free.
    dir_ = g_dir_make_tmp("zunt-files-XXXXXX", nullptr);
    path_ = std::string(dir_) + "/photo.bin";
    write(counting(250));
  }
  void TearDown() override {
    // The file goes first because g_rmdir removes only an empty directory. A test may have deleted
    // it already; g_remove then just returns an error.
    g_remove(path_.c_str());
    g_rmdir(dir_);
    g_free(dir_);
  }
  // The stream closes on return, so a read that follows sees the whole new content.
  void write(const Bytes& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  gchar* dir_ = nullptr;
  std::string path_;
};

TEST_F(FileSourceTest, ReadsRangesOfTheFile) {
  const auto source = runUntilDone(fileSource(path_));
  EXPECT_EQ(source->length(), 250u);
  EXPECT_EQ(read(*source, 0, 250), counting(250));
  const Bytes all = counting(250);
  EXPECT_EQ(read(*source, 100, 110), Bytes(all.begin() + 100, all.begin() + 110));
}

TEST_F(FileSourceTest, FileThatChangedSizeFailsTheRead) {
  const auto source = runUntilDone(fileSource(path_));
  write(counting(240));
  // Only 40 of the 50 bytes asked for are left.
  EXPECT_EQ(outcome(*source, 200, 250), "fichier modifié pendant l'envoi");
  // One byte of growth fails a read ending at the recorded length of 250, while 0..100 still
  // passes: a changed size does not fail every read.
  write(counting(251));
  EXPECT_EQ(outcome(*source, 200, 250), "fichier modifié pendant l'envoi");
  EXPECT_EQ(outcome(*source, 0, 100), "ok");
  g_remove(path_.c_str());
  EXPECT_NE(outcome(*source, 0, 100), "ok");
  EXPECT_THROW(runUntilDone(fileSource(path_)), std::runtime_error);
}

}  // namespace
}  // namespace zunt::files
