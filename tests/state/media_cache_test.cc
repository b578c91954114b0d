// The media cache as screens use it: memoised downloads, raw copies shared by their callers and
// read back by ranges, posters, expiry and the account changing under a download.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_exception.h"
#include "crypto/errors.h"
#include "tests/state/attachments_fixture.h"

namespace zunt::state::testing {
namespace {

using SharedBytes = AppState::SharedBytes;

// The server path that attachmentBytes() asks for, so requestsFor() can count downloads of one
// file. Documents are counted under their /storage/ path instead.
std::string attachmentPath(std::int64_t id) { return "/api/attachments/" + std::to_string(id); }

class MediaCacheTest : public AttachmentsTest {};

// A second caller joins the download already running for the same id, so both see its failure
// after one request. The failed entry then leaves _attachmentFutures, and a later call asks the
// server again instead of repeating the old error.
TEST_F(MediaCacheTest, ConcurrentRequestsShareOneDownloadAndItsFailure) {
  start();
  // The file needs a key here, because an id without one fails with a StateError, as 12345 does
  // below.
  state->_fileKeys[999] = crypto::randomBytes(32);
  auto first = state->attachmentBytes(999);
  auto second = state->attachmentBytes(999);
  // Both tasks are started before the loop runs, so the second finds the first still pending.
  first.start();
  second.start();
  runLoopUntil([&] { return first.done() && second.done(); });
  EXPECT_THROW(first.result(), api::ApiException);
  EXPECT_THROW(second.result(), api::ApiException);
  EXPECT_EQ(requestsFor(attachmentPath(999)), 1);
  EXPECT_FALSE(state->_attachmentFutures.contains(999));
  EXPECT_THROW(runUntilDone(state->attachmentBytes(999)), api::ApiException);
  EXPECT_EQ(requestsFor(attachmentPath(999)), 2);

  try {
    runUntilDone(state->attachmentBytes(12345));
    ADD_FAILURE() << "no failure";
  } catch (const crypto::StateError& e) {
    EXPECT_STREQ(e.what(), "clé du fichier 12345 inconnue");
  }
}

// The first read downloads the picture and leaves a local copy; the second must be served from
// that copy.
TEST_F(MediaCacheTest, PicturesAreReadThroughTheImageCache) {
  start();
  const files::Bytes picture = patterned(4000, 2);
  const api::AttachmentRef a = fromBob(picture, "p.png", "image/png");
  hold(10, {a});
  EXPECT_EQ(*runUntilDone(state->attachmentBytes(a.id, true)), picture);
  settle();
  EXPECT_TRUE(state->hasLocalCopy(a));
  // Forgetting the memoised result forces the next read past memory. The request count staying the
  // same then shows that the bytes came from the device.
  state->_attachmentFutures.clear();
  const int before = requestsFor(attachmentPath(a.id));
  EXPECT_EQ(*runUntilDone(state->attachmentBytes(a.id, true)), picture);
  EXPECT_EQ(requestsFor(attachmentPath(a.id)), before);
  EXPECT_EQ(AppState::mediaKindOf(a), "photo");
}

// Documents go into the store as raw media under "a" plus the file id. A copy that cannot be
// opened costs one empty read and one new download, never an exception for the reader.
TEST_F(MediaCacheTest, DocumentsAreKeptRawAndADamagedCopyIsFetchedAgain) {
  start();
  // 3 * 1048576 + 17 is 3145745 bytes, so the length is not a whole number of MiB and the tail has
  // to survive the ranged read too.
  const files::Bytes plain = patterned(3 * 1048576 + 17, 3);
  const api::AttachmentRef a = fromBob(plain, "r.pdf", "application/pdf");
  hold(10, {a});
  EXPECT_EQ(*runUntilDone(state->documentBytes(a)), plain);
  EXPECT_TRUE(db()->isRawMedia("a" + std::to_string(a.id)));
  // Read back by ranges from the parts.
  state->_attachmentFutures.clear();
  // The task gives an optional holding shared bytes: the first star opens the optional, the second
  // the shared pointer. An empty optional means there is no usable copy.
  EXPECT_EQ(**runUntilDone(state->_cachedBytes(a)), plain);

  // A container that no longer opens is forgotten on the first read...
  const files::Bytes rightKey = state->_fileKeys.at(a.id);
  // Swapping the key makes the intact container on disk impossible to open, the same to the reader
  // as a damaged one. The right key is kept aside so the later download can be decrypted.
  state->_fileKeys[a.id] = crypto::randomBytes(32);
  EXPECT_FALSE(runUntilDone(state->_cachedBytes(a)));
  settle();
  EXPECT_FALSE(state->hasLocalCopy(a));
  // ...and downloaded again on the next.
  state->_fileKeys[a.id] = rightKey;
  // Taken before the second download, so the check below proves exactly one more request.
  const int downloads = requestsFor("/storage/" + serverFiles().find(a.id)->storageToken);
  EXPECT_EQ(*runUntilDone(state->documentBytes(a)), plain);
  EXPECT_EQ(requestsFor("/storage/" + serverFiles().find(a.id)->storageToken), downloads + 1);
  EXPECT_TRUE(state->hasLocalCopy(a));
}

TEST_F(MediaCacheTest, ADocumentAbove50MiBIsNeverCached) {
  start();
  // One byte over the limit: 50 * 1048576 is 52428800. _ensureMedia() reports false and keeps
  // nothing, yet documentBytes() still returns the whole file.
  const files::Bytes plain = patterned(52428801, 4);
  const api::AttachmentRef a = fromBob(plain, "big.pdf", "application/pdf");
  hold(10, {a});
  EXPECT_FALSE(runUntilDone(state->_ensureMedia(a)));
  EXPECT_EQ(*runUntilDone(state->documentBytes(a)), plain);
  settle();
  EXPECT_FALSE(state->hasLocalCopy(a));
  // The limit is inclusive: exactly 52428800 bytes may still be kept.
  EXPECT_TRUE(AppState::_keepable([] {
    api::AttachmentRef exact;
    exact.size = 52428800;
    return exact;
  }()));
}

TEST_F(MediaCacheTest, PostersComeFromTheThumbnailOrWhatThisDeviceMade) {
  start();
  const files::Bytes thumb = patterned(900, 5);
  const api::AttachmentRef t = fromBob(thumb, "poster.jpg", "image/jpeg");
  api::AttachmentRef video;
  video.id = 500;
  video.mime = "video/mp4";
  video.thumbnailId = t.id;
  video.thumbnailKey = t.key;
  EXPECT_EQ(**runUntilDone(state->videoPoster(video)), thumb);
  // A video that has a thumbnail ignores a poster made on this device: the thumbnail is still
  // shown and nothing is stored under "p500".
  runUntilDone(state->keepVideoPoster(video, patterned(10, 6)));
  EXPECT_EQ(**runUntilDone(state->videoPoster(video)), thumb);
  EXPECT_FALSE(db()->isCached("p500"));

  api::AttachmentRef bare;
  bare.id = 501;
  bare.mime = "video/mp4";
  // With no thumbnail and nothing kept yet, the answer is empty, not an error.
  EXPECT_FALSE(runUntilDone(state->videoPoster(bare)));
  runUntilDone(state->keepVideoPoster(bare, patterned(10, 6)));
  EXPECT_EQ(**runUntilDone(state->videoPoster(bare)), patterned(10, 6));
  EXPECT_TRUE(db()->isCached("p501"));
}

// Being listed in purgedFileIds does not by itself expire a file. While its bytes are still in
// _attachmentFutures it can be shown; once they are cleared, it counts as expired.
TEST_F(MediaCacheTest, PurgedMediaHeldInMemoryIsNotExpired) {
  start();
  const api::AttachmentRef a = fromBob(patterned(100), "n.txt", "text/plain");
  hold(10, {a});
  runUntilDone(state->attachmentBytes(a.id));
  state->purgedFileIds.insert(a.id);
  EXPECT_FALSE(state->mediaExpired(a));
  state->_attachmentFutures.clear();
  EXPECT_TRUE(state->mediaExpired(a));
}

TEST_F(MediaCacheTest, ADownloadThatSeesTheAccountGoKeepsNothing) {
  start();
  const api::AttachmentRef a = fromBob(patterned(2 * 1048576, 7), "v.mp4", "video/mp4");
  hold(10, {a});
  bool signedOut = false;
  // The empty second argument is the cancel check, unused here. The third is the progress
  // callback, which signs the account out in the middle of the download.
  const bool cached = runUntilDone(state->_ensureMedia(a, {}, [&](std::int64_t) {
    if (!signedOut) state->me.reset();
    signedOut = true;
  }));
  EXPECT_TRUE(signedOut);
  EXPECT_FALSE(cached);
  settle();
  EXPECT_FALSE(db()->isCached("a" + std::to_string(a.id)));
  // The entry in _rawDownloads must go on this path too, or a later request could join a dead
  // download.
  EXPECT_TRUE(state->_rawDownloads.empty());
}

TEST_F(MediaCacheTest, ADownloadEveryCallerCancelledIsNeverHandedOn) {
  start();
  const api::AttachmentRef a = fromBob(patterned(4 * 1048576, 3), "d.pdf", "application/pdf");
  hold(10, {a});
  const std::string name = "a" + std::to_string(a.id);
  bool cancelled = false;
  bool started = false;
  auto first = state->_ensureMedia(a, [&] { return cancelled; }, [&](std::int64_t) { started = true; });
  first.start();
  ASSERT_TRUE(runLoopUntil([&] { return started; }));
  // The download polls this flag through its only caller's check, so it counts as cancelled at
  // once, before the loop runs again.
  cancelled = true;
  // Stopping now: whoever asks next gets a download of its own, not this one's failure.
  ASSERT_TRUE(state->_rawDownloads.at(name)->cancelled());
  EXPECT_TRUE(runUntilDone(state->_ensureMedia(a)));
  // The first task's callbacks refer to locals of this body, so it has to end before they do.
  runLoopUntil([&] { return first.done(); });
  EXPECT_TRUE(state->hasLocalCopy(a));
}

TEST_F(MediaCacheTest, PlayableVideosAreWrittenToTheirOwnFiles) {
  start();
  const files::Bytes plain = patterned(1048576 * 2 + 5, 8);
  const api::AttachmentRef a = fromBob(plain, "v.webm", "video/webm");
  hold(10, {a});
  std::vector<double> progress;
  // Opening the source also fills the local copy; the returned path is a separate plain file in
  // the temporary directory, compared byte for byte below.
  const std::string path = runUntilDone(state->openVideoSource(a, [&](double f) { progress.push_back(f); }));
  EXPECT_TRUE(state->hasLocalCopy(a));
  EXPECT_EQ(std::filesystem::path(path).extension(), ".webm");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), media.temp.path());
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), std::string(plain.begin(), plain.end()));
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(MediaCacheTest, CountedStreamsReportTheirShare) {
  std::vector<double> seen;
  // Slices of 3 and 1 bytes against a total of 4 report 3/4 = 0.75, then 4/4 = 1.0.
  files::ByteStreamPtr counted = AppState::_counted(
      files::streamOf({files::ByteSlice(files::Bytes(3)), files::ByteSlice(files::Bytes(1))}), 4,
      [&](double f) { seen.push_back(f); });
  runUntilDone(files::readAll(*counted));
  EXPECT_EQ(seen, (std::vector<double>{0.75, 1.0}));
  // Nothing to count against: the stream passes through as it is.
  files::ByteStreamPtr empty = files::streamOf({});
  // The address is taken before the move, since the pointer is empty afterwards.
  const files::ByteStream* unwrapped = empty.get();
  EXPECT_EQ(AppState::_counted(std::move(empty), 0, [](double) {}).get(), unwrapped);
}

}  // namespace
}  // namespace zunt::state::testing
