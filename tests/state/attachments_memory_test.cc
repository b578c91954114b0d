// Sending and then saving a 1 GiB file never holds it in memory: the server runs in a process of
// its own, so only the client's resident memory is measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/file_cipher.h"
#include "platform/memory_preferences.h"
#include "platform/save_dialog.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "tests/support/process.h"
#include "tests/support/resident.h"

namespace zunt::state {
namespace {

using zunt::testing::runLoopUntil;
using zunt::testing::residentBytes;
using zunt::testing::runUntilDone;

// A file of `length` bytes that exists nowhere: every slice is a view of one 1 MiB block.
class RepeatingSource final : public files::SendSource {
 public:
  // The block is built once and shared. A read only makes a view into it, so the source costs two
  // slices of memory whatever length it reports.
  explicit RepeatingSource(std::uint64_t length) : length_(length), block_(std::make_shared<const files::Bytes>(block())) {}
  std::uint64_t length() const override { return length_; }
  // The offset wraps at kSliceBytes, so a read of up to one slice may start anywhere in the file
  // and still end inside the block, which is two slices long. The bounds are not checked: a longer
  // read could run past the end.
  engine::Task<files::ByteSlice> read(std::uint64_t start, std::uint64_t end) const override {
    co_return files::ByteSlice(block_, static_cast<std::size_t>(start % files::kSliceBytes),
                               static_cast<std::size_t>(end - start));
  }
  // Static, so the test can rebuild the expected bytes without a source. The pattern repeats after
  // 2048 bytes, since 2048 * 131 / 8 is a multiple of 256. With a slice size divisible by 2048
  // both halves are equal, and a read across a slice boundary gives the same bytes as one that
  // wraps.
  static files::Bytes block() {
    files::Bytes out(2 * files::kSliceBytes);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    return out;
  }

 private:
  std::uint64_t length_;
  std::shared_ptr<const files::Bytes> block_;
};

// A folder of its own under `base`, removed with everything in it.
class Folder {
 public:
  explicit Folder(const std::filesystem::path& base) {
    // mkdtemp replaces the X's in place, hence a string of its own that can be written to.
    std::string pattern = (base / "zunt-memory-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() {
    // With an error_code remove_all reports failures instead of throwing, and an exception leaving
    // a destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// save drops its bytes and answers false, so the file the test finds at path was written through
// choosePath.
struct PathDialog : platform::SaveDialog {
  std::string path;
  engine::Task<bool> save(std::string, std::vector<std::uint8_t>) override { co_return false; }
  engine::Task<std::optional<std::string>> choosePath(std::string) override { co_return path; }
};

TEST(AttachmentsMemory, SendingAndSavingAGibibyteKeepsMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
  GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#endif
  // 64 bits wide because twice this length, used below, no longer fits a 32-bit int.
  constexpr std::int64_t kLength = std::int64_t{1} << 30;
  // Everything on memory-backed storage when there is some: the disk's flushes are not measured here.
  const std::optional<std::string> shm =
      std::filesystem::is_directory("/dev/shm") ? std::optional<std::string>("/dev/shm") : std::nullopt;
  // The server's files in the test's folder too: it is killed, never left to remove them itself.
  Folder dir(shm ? std::filesystem::path(*shm) : std::filesystem::temp_directory_path());
  // The limit is 4 GiB, four times the file, so the server does not refuse the upload for its
  // size. Declared after dir and so destroyed before it: the folder is removed last.
  zunt::testing::ChildProcess server({ZUNT_ATTACHMENTS_SERVER, std::to_string(std::int64_t{4} << 30)},
                                     {{"TMPDIR", dir.path().string()}});
  // The server prints this line once it listens and the account exists, so reading it also waits
  // until it is ready.
  const std::optional<std::string> line = server.readLine(10000);
  ASSERT_TRUE(line);
  std::istringstream fields(*line);
  std::string origin, token;
  std::int64_t conversation = 0;
  fields >> origin >> token >> conversation;

  api::ApiClient api(origin);
  platform::MemoryPreferences prefs;
  // The limit, 2 GiB, and the token below are stored before init: the state starts already signed
  // in, with no login call.
  runUntilDone(prefs.setInt("max_upload_bytes", 2 * kLength));
  secure_storage::MemorySecureStore secure;
  runUntilDone(secure.write("token", token));
  engine::FakeClock clock;
  platform::ExternalActivity activity(clock);
  platform::PrivateTempDir temp(dir.path() / "cache");
  MediaServices media(&temp);
  PathDialog dialog;
  dialog.path = (dir.path() / "saved.mp4").string();
  // The services hold plain addresses of the locals above. The state is declared after them and so
  // is destroyed first.
  AppStateServices services{secure};
  services.clock = &clock;
  services.activity = &activity;
  services.media = &media;
  services.saveDialog = &dialog;
  services.localStoreDirectory = dir.path() / "store";
  services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
  auto state = std::make_unique<AppState>(api, prefs, std::move(services));
  runUntilDone(state->init());
  ASSERT_TRUE(state->me);

  // Measured after init, so what the start itself allocates does not count as growth.
  const std::int64_t before = residentBytes();
  std::int64_t peak = before;
  const boost::json::object sent =
      runUntilDone(state->_uploadSource(conversation, "film.mp4", "video/mp4", std::make_shared<RepeatingSource>(kLength),
                                        0, [&](double) { peak = std::max(peak, residentBytes()); }),
                   600000);
  api::AttachmentRef film = api::AttachmentRef::fromJson(sent);
  EXPECT_TRUE(state->hasLocalCopy(film));  // copied into the cache while it went out

  // The upload sampled memory in its progress callback. The save takes no callback here, so the
  // samples come from the state's notifications.
  state->addObserver([&] { peak = std::max(peak, residentBytes()); });
  EXPECT_TRUE(runUntilDone(state->saveAttachment(film), 600000));
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dialog.path)), kLength);
  std::ifstream saved(dialog.path, std::ios::binary);
  saved.seekg(kLength - 4096);
  std::vector<unsigned char> tail(4096);
  saved.read(reinterpret_cast<char*>(tail.data()), 4096);
  const files::Bytes block = RepeatingSource::block();
  // The place of the last 4096 bytes within a slice: with slices of 1 MiB, 1073737728 % 1048576 =
  // 1044480. The end of the file is compared because a size alone would not show wrong content.
  const std::size_t at = static_cast<std::size_t>((kLength - 4096) % files::kSliceBytes);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), block.begin() + static_cast<std::ptrdiff_t>(at)));

  ::testing::Test::RecordProperty("resident_growth_mib", static_cast<int>((peak - before) >> 20));
  // The bound is 100 MiB, under a tenth of the file, so holding the whole file at a sampled moment
  // fails.
  EXPECT_LT(peak - before, 100 << 20) << "resident memory grew by " << (peak - before) / (1 << 20) << " MiB";
  // Dispose and drain while the services are still alive, so work left in the loop does not run
  // after they are gone.
  state->dispose();
  zunt::testing::drainLoop();
}

}  // namespace
}  // namespace zunt::state
