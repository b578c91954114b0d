// Uploading files from the state: sealed sizes, categories, metadata, the containers the server
// keeps, progress, and the copy of the sent file in the local cache.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "api/api_exception.h"
#include "storage/raw_media_writer.h"
#include "tests/state/attachments_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// The attachment must exist, as the result of find() is dereferenced. If its bytes are not there
// the result is empty, so a test fails on its size or prefix check.
std::string storedBytes(testserver::AttachmentStore& store, std::int64_t id) {
  return store.bytes(*store.find(id)).value_or("");
}

// Whether some 64-byte run of `plain` appears in `container`.
bool leaksPlain(const files::Bytes& plain, const std::string& container) {
  // Compares whole blocks of 64 bytes, each looked for at any position in the container. A shorter
  // tail is not examined: of 100 bytes the first 64 are searched and the last 36 are not, and a
  // text under 64 bytes gives false.
  for (std::size_t at = 0; at + 64 <= plain.size(); at += 64) {
    const std::string run(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + 64));
    if (container.find(run) != std::string::npos) return true;
  }
  return false;
}

// Takes the length from the view and not from a terminator, so zero bytes inside the text are
// kept.
files::Bytes textBytes(std::string_view s) { return files::Bytes(s.begin(), s.end()); }

// A JPEG whose EXIF segment carries a place.
files::Bytes jpegWithPlace() {
  // Builds one segment: 0xFF, the marker, then the length, high byte first. The length includes
  // its own two bytes, so a payload of 65 is written as 67, or 0x00 0x43.
  auto seg = [](std::uint8_t marker, files::Bytes payload) {
    const auto length = payload.size() + 2;
    files::Bytes out{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  // The explicit length carries the text past its zero bytes. "Exif" and "GPS" are plain letters
  // in it, which the tests can search for once the picture is filtered.
  files::Bytes exif = textBytes(std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\0GPS 48.85N 2.35E", 30));
  files::Bytes out{0xFF, 0xD8};
  // The order matters to anything that walks the file: the metadata and the tables come before the
  // scan. The last piece is added without seg() because picture data and the end marker carry no
  // length.
  for (const files::Bytes& part : {seg(0xE1, exif), seg(0xDB, files::Bytes(65, 7)),
                                   seg(0xC0, files::Bytes{8, 0, 16, 0, 16, 1, 1, 0x11, 0}),
                                   seg(0xDA, files::Bytes{1, 1, 0, 0, 63, 0}), files::Bytes{0x12, 0x34, 0xFF, 0xD9}}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Offers two ways in: upload() runs the whole sending of bytes to the server, while prepared()
// stops at the source that would be sent, so the metadata filter and the size limit can be checked
// without any traffic.
class UploadTest : public AttachmentsTest {
 protected:
  // The type is derived from the name alone, so the extension a test picks decides the category on
  // the server. The returned map is what a message would carry: id, size, key and any extras.
  json::object upload(files::Bytes plain, std::string name, std::function<void(double)> onProgress = {}) {
    const std::string mime = AppState::mimeFor(name);
    return runUntilDone(state->_uploadSource(conversationId, name, mime,
                                             std::make_shared<files::BytesSource>(std::move(plain)), 0,
                                             std::move(onProgress)));
  }
  files::SendSourcePtr prepared(const std::string& name, files::Bytes bytes) {
    const std::string mime = AppState::mimeFor(name);
    // Both the kind and the type come from the name, as in upload(). A refusal is thrown from
    // here, before a source exists.
    return runUntilDone(state->_preparedSource(OutgoingFile::inMemory(name, std::move(bytes)),
                                               AppState::messageKindOf(mime), mime));
  }
  files::Bytes readAll(const files::SendSourcePtr& source) {
    return runUntilDone(source->read(0, source->length())).copy();
  }
  // The whole raw copy of an attachment in the cache.
  std::string cachedRaw(std::int64_t id) {
    // The size in the cache is read first and then used as the range, so the copy is complete. The
    // bytes are returned as stored, without being opened, and can be compared with the server's
    // container.
    const std::int64_t size = db()->cachedBytes("a" + std::to_string(id));
    const files::Bytes raw = runUntilDone(db()->readRawPart("a" + std::to_string(id), 0, size));
    return std::string(raw.begin(), raw.end());
  }
};

TEST_F(UploadTest, SealedSizesCategoriesAndKinds) {
  start();
  struct Case {
    std::size_t length;
    std::int64_t sealed;
  };
  // The sizes fit 13 bytes for the file plus 16 for each block of 65536, an empty file counting as
  // one block. So 0 gives 29, 65536 gives 65536 + 29 = 65565, and one byte more opens a second
  // block: 65537 + 13 + 32 = 65582.
  for (const Case c : {Case{0, 29}, Case{65536, 65565}, Case{65537, 65582}}) {
    SCOPED_TRACE(c.length);
    const json::object map = upload(patterned(c.length), "notes.txt");
    const std::int64_t id = map.at("id").as_int64();
    EXPECT_EQ(serverFiles().find(id)->storedSize, c.sealed);
    // The map gives the plain length, not the sealed one the server stores.
    EXPECT_EQ(map.at("size").as_int64(), static_cast<std::int64_t>(c.length));
    EXPECT_EQ(serverFiles().find(id)->category, "document");
    // 44 characters is the length of 32 bytes in padded Base64.
    EXPECT_EQ(map.at("key").as_string().size(), 44u);
    EXPECT_FALSE(map.contains("duration_ms"));
  }
  settle();
  // An empty file is never kept.
  const std::int64_t empty = upload({}, "empty.txt").at("id").as_int64();
  // Caching goes on after the upload has returned. Without this wait the check could pass merely
  // because the write had not happened yet.
  settle();
  EXPECT_FALSE(db()->isCached("a" + std::to_string(empty)));

  struct Kind {
    const char* name;
    const char* mime;
    const char* kind;
    const char* category;
  };
  // Kind and category are decided separately: a HEIC is sent as a file but counted as a photo, and
  // an audio file is a file in the audio category. Unknown extensions and names without one fall
  // back to a plain document.
  const Kind kinds[] = {
      {"x.HEIC", "image/heic", "file", "photo"},         {"a.JPG", "image/jpeg", "image", "photo"},
      {"clip.mov", "video/quicktime", "video", "video"}, {"song.opus", "audio/ogg", "file", "audio"},
      {"data.bin", "application/octet-stream", "file", "document"},
      {"README", "application/octet-stream", "file", "document"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(AppState::mimeFor(k.name), k.mime);
    EXPECT_EQ(AppState::messageKindOf(k.mime), k.kind);
    EXPECT_EQ(AppState::uploadCategory(k.mime, false), k.category);
  }
  // The flag for a thumbnail wins over the type, which would otherwise give "photo".
  EXPECT_EQ(AppState::uploadCategory("image/jpeg", true), "thumbnail");
}

TEST_F(UploadTest, PicturesLoseTheirMetadataAndOthersTravelAsTheyAre) {
  start();
  const files::Bytes heic = patterned(5000);
  // HEIC goes through unchanged, byte for byte. The pattern is no real picture, which shows that
  // its content is not parsed either.
  EXPECT_EQ(readAll(prepared("x.HEIC", heic)), heic);
  const files::Bytes jpeg = jpegWithPlace();
  // Checks both that the result is shorter and that the labels are gone: a filter that only
  // blanked the text would fail the first check.
  const files::Bytes stripped = readAll(prepared("a.JPG", jpeg));
  EXPECT_LT(stripped.size(), jpeg.size());
  const std::string strippedText(stripped.begin(), stripped.end());
  EXPECT_EQ(strippedText.find("GPS"), std::string::npos);
  EXPECT_EQ(strippedText.find("Exif"), std::string::npos);

  // A picture the filter cannot read is refused, never sent with what it may carry.
  try {
    // The extension promises a PNG and the bytes are a pattern. The refusal names the file, as for
    // any other file error here.
    prepared("broken.png", patterned(300));
    ADD_FAILURE() << "sent";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.error, "invalid_image");
    EXPECT_EQ(e.message, "broken.png");
  }
  // Over the name's limit.
  runUntilDone(state->prefs.setInt("max_upload_bytes", 1000));
  try {
    prepared("big.pdf", patterned(1001));
    ADD_FAILURE() << "sent";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 413);
    EXPECT_EQ(e.error, "too_large");
    EXPECT_EQ(e.message, "big.pdf");
  }
}

TEST_F(UploadTest, UploadLimitsByName) {
  start();
  // Without a stored value the limit is 100 MiB. Raising the preference to 200 MiB lifts it for
  // the PDF, while the PNG and the HEIC stay at 100 MiB.
  EXPECT_EQ(state->uploadLimit("a.pdf"), 104857600);
  runUntilDone(state->prefs.setInt("max_upload_bytes", 209715200));
  EXPECT_EQ(state->uploadLimit("a.pdf"), 209715200);
  EXPECT_EQ(state->uploadLimit("a.png"), 104857600);
  EXPECT_EQ(state->uploadLimit("a.heic"), 104857600);
}

TEST_F(UploadTest, TheServerHoldsOnlyContainers) {
  start();
  std::vector<std::pair<files::Bytes, std::int64_t>> sent;
  // One, two and seventeen blocks: 1048576 is sixteen times 65536, and the extra 5 bytes open
  // another. The length's low byte seeds the pattern, giving 100, 112 and 5, so the three files
  // differ from one another.
  for (std::size_t length : {100u, 70000u, 1048576u + 5u}) {
    files::Bytes plain = patterned(length, static_cast<std::uint8_t>(length));
    const std::int64_t id = upload(plain, "f.bin").at("id").as_int64();
    sent.emplace_back(std::move(plain), id);
  }
  for (const auto& [plain, id] : sent) {
    const std::string stored = storedBytes(serverFiles(), id);
    EXPECT_TRUE(stored.starts_with("ZUNTF1"));
    // The stored length must match the one computed from the plain length, so nothing is added to
    // the container or cut from it.
    EXPECT_EQ(static_cast<std::int64_t>(stored.size()), static_cast<std::int64_t>(files::sealedSize(plain.size())));
    EXPECT_FALSE(leaksPlain(plain, stored));
  }
}

TEST_F(UploadTest, ProgressIsPerWholePercentAndRestartsOnTheRelay) {
  start();
  std::vector<double> fractions;
  // Makes the direct transfer fail, which sends the upload through the relay. The fault stays set
  // for the rest of the test.
  serverFiles().faults.failPut = 500;
  upload(patterned(3000000), "p.bin", [&](double f) { fractions.push_back(f); });
  ASSERT_FALSE(fractions.empty());
  // The search skips the first report, which may itself be 0: only a later zero shows a restart.
  // Adding 1 to begin() is valid because the list was just asserted not to be empty.
  EXPECT_NE(std::find(fractions.begin() + 1, fractions.end(), 0.0), fractions.end());  // the relay starts over
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

  int notified = 0;
  state->addObserver([&notified] { ++notified; });
  const std::string clientId = "123-4";
  // Eight reports cross into a new whole percent four times: the first three all count as 0, then
  // 0.01 and 0.015 as 1, 0.02 as 2, and the second 0.5 repeats 50.
  for (double f : {0.0, 0.001, 0.009, 0.01, 0.015, 0.02, 0.5, 0.5}) state->_setSendProgress(clientId, f);
  EXPECT_EQ(notified, 4);  // 0, 1, 2 and 50 percent
  state->_setSendProgress(clientId, 0.5, true);
  EXPECT_EQ(notified, 5);  // another phase
  // A fraction above 1 is held at 1. This is also the sixth notification, counted in the total
  // further down.
  state->_setSendProgress(clientId, 7.0);
  EXPECT_DOUBLE_EQ(state->_sendProgress.at(clientId).fraction, 1.0);
  api::Message text = message(9, conversationId, alice.account->id);
  // Progress is looked up by the client id, so a message without one has none even while a send is
  // running.
  EXPECT_FALSE(state->sendProgress(text));
  text.clientId = clientId;
  EXPECT_TRUE(state->sendProgress(text));
  // Clearing removes the entry and notifies once; the second call finds nothing to remove and
  // stays silent. Hence 7 in total: 4, the phase, the clamped value and this one.
  state->_setSendProgress(clientId, std::nullopt);
  state->_setSendProgress(clientId, std::nullopt);
  EXPECT_EQ(notified, 7);
  state->storeLog = nullptr;
  state->addObserver([] {});
}

TEST_F(UploadTest, ALargeDocumentIsCachedAsTheServerStoresIt) {
  start();
  const std::size_t length = 20u << 20;
  std::filesystem::path path = dir.path() / "report.pdf";
  {
    // The pattern lives in this block alone, so its 20 MiB are released before the upload. The
    // stream is a temporary, closed at the end of the statement, so the file is complete when the
    // source opens it.
    const files::Bytes plain = patterned(length, 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), plain.size());
  }
  const files::SendSourcePtr source = runUntilDone(OutgoingFile::local(path.string()).source());
  const json::object map =
      runUntilDone(state->_uploadSource(conversationId, "report.pdf", "application/pdf", source));
  settle();
  const std::int64_t id = map.at("id").as_int64();
  // The cache holds the sealed container itself, not the plain file. The next check compares it
  // byte for byte with what the server stores.
  EXPECT_TRUE(db()->isRawMedia("a" + std::to_string(id)));
  EXPECT_EQ(cachedRaw(id), storedBytes(serverFiles(), id));
  // Sealed from its source, it is not held in memory.
  EXPECT_FALSE(state->_attachmentFutures.contains(id));
}

TEST_F(UploadTest, ARelayFallbackAbortsTheDirectCopyAndAFailedUploadKeepsNothing) {
  start();
  // Shared, because the same source is sent twice in this test: once through the relay and once to
  // be refused.
  auto large = std::make_shared<files::BytesSource>(patterned((16u << 20) + 10, 4));
  serverFiles().faults.failPut = 500;
  const std::int64_t relayed =
      runUntilDone(state->_uploadSource(conversationId, "big.zip", "application/zip", large)).at("id").as_int64();
  settle();
  EXPECT_FALSE(db()->isCached("a" + std::to_string(relayed)));
  // The attempt that failed also left an attachment on the server. Walking through all of them
  // shows that neither it nor the relayed one has a copy in the cache.
  for (const auto& [id, a] : serverFiles().all()) EXPECT_FALSE(db()->isCached("a" + std::to_string(id)));

  // Sealed from memory, the copy is the last pass's: it opens with the file's key.
  const files::Bytes small = patterned(300000, 5);
  const json::object map = upload(small, "small.pdf");
  settle();
  api::AttachmentRef a = api::AttachmentRef::fromJson(map);
  // Drops what is held in memory, so the bytes have to come from the cache. If the copy had been
  // kept from the failed first pass, it would not open with the key in the map.
  state->_attachmentFutures.clear();
  const auto cached = runUntilDone(state->_cachedBytes(a));
  ASSERT_TRUE(cached);
  EXPECT_EQ(**cached, small);

  // The earlier fault is removed so that the refusal is the one thing going wrong. Unlike the
  // failed transfer with status 500, a 403 is not retried through the relay and reaches the
  // caller.
  serverFiles().faults.failPut.reset();
  serverFiles().faults.refuseDirect = std::pair<unsigned, std::string>{403, "forbidden"};
  EXPECT_THROW(runUntilDone(state->_uploadSource(conversationId, "big.zip", "application/zip", large)),
               api::ApiException);
  settle();
  // The total equals the small file's copy alone, so the refused upload left no partial data
  // behind.
  EXPECT_EQ(db()->usage().documents, db()->cachedBytes("a" + std::to_string(a.id)));
}

TEST_F(UploadTest, ADisappearingConversationCachesNothing) {
  start();
  // Set before either upload, since it decides whether a copy is kept. Both sizes are tried
  // because a small file is sealed from memory and a large one from its source, each with its own
  // way into the cache.
  state->conversations.at(conversationId).ephemeralSeconds = 3600;
  const std::int64_t small = upload(patterned(1000), "a.pdf").at("id").as_int64();
  auto large = std::make_shared<files::BytesSource>(patterned((16u << 20) + 1, 6));
  const std::int64_t big =
      runUntilDone(state->_uploadSource(conversationId, "b.pdf", "application/pdf", large)).at("id").as_int64();
  settle();
  EXPECT_FALSE(db()->isCached("a" + std::to_string(small)));
  EXPECT_FALSE(db()->isCached("a" + std::to_string(big)));
}

TEST_F(UploadTest, BeyondTheQuotaTheUploadFailsWithStorageFull) {
  start();
  // Changed on the server's account: 200000 bytes are twice what it allows. The client has no part
  // in the limit here, and the server's error has to reach the caller under its own name.
  alice.account->quotaBytes = 100000;
  try {
    upload(patterned(200000), "a.pdf");
    ADD_FAILURE() << "sent";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.error, "storage_full");
  }
  settle();
  EXPECT_EQ(db()->usage().documents, 0);
}

TEST_F(UploadTest, AVideoPosterTravelsAsAThumbnail) {
  start();
  auto video = std::make_shared<files::BytesSource>(patterned(5000, 8));
  // A picture of 700 bytes, a width of 320, no height and a duration of 2500 ms. The zero height
  // stands for unknown, and the map must leave the field out instead of sending 0.
  media.poster = VideoPosterData{patterned(700, 9), 320, 0, 2500};
  const json::object extra =
      runUntilDone(state->_videoThumbnail(conversationId, video, "video/mp4", std::optional<std::string>("/v.mp4")));
  ASSERT_TRUE(extra.contains("thumbnail_id"));
  const std::int64_t thumb = extra.at("thumbnail_id").as_int64();
  EXPECT_EQ(serverFiles().find(thumb)->category, "thumbnail");
  EXPECT_EQ(extra.at("thumbnail_key").as_string().size(), 44u);
  EXPECT_EQ(extra.at("width").as_int64(), 320);
  EXPECT_FALSE(extra.contains("height"));
  EXPECT_EQ(extra.at("duration_ms").as_int64(), 2500);
  api::AttachmentRef withThumb;
  withThumb.id = 1000;
  withThumb.mime = "video/mp4";
  // No thumbnail key is set in this reference, so the poster can come back readable only from the
  // copy kept when it was uploaded.
  withThumb.thumbnailId = thumb;
  EXPECT_EQ(**runUntilDone(state->videoPoster(withThumb)), patterned(700, 9));

  // Without a poster the result is an empty map and no error: the video can still be sent, with
  // nothing added to its message.
  media.poster.reset();
  EXPECT_TRUE(runUntilDone(state->_videoThumbnail(conversationId, video, "video/mp4", std::nullopt)).empty());
  // A file the media area made nothing of is asked once, from the file, not again from its bytes.
  media.posterCalls = 0;
  EXPECT_TRUE(runUntilDone(state->_videoThumbnail(conversationId, video, "video/mp4", std::optional<std::string>("/v.mp4"))).empty());
  EXPECT_EQ(media.posterCalls, 1);
  // A media area that makes no posters is never asked.
  media.makes = false;
  // A poster is ready to be returned, so the empty result can only come from the makes flag. The
  // call count staying at 1 confirms that it was not asked.
  media.poster = VideoPosterData{patterned(700, 9), 1, 1, 1};
  EXPECT_TRUE(runUntilDone(state->_videoThumbnail(conversationId, video, "video/mp4", std::nullopt)).empty());
  EXPECT_EQ(media.posterCalls, 1);
  media.makes = true;

  media.poster = VideoPosterData{patterned(700, 9), 1, 1, 1};
  // The poster is made but its upload is refused. The error is written to the log and the map
  // comes back empty, so a lost preview does not stop the video from being sent.
  serverFiles().faults.refuseDirect = std::pair<unsigned, std::string>{403, "forbidden"};
  EXPECT_TRUE(runUntilDone(state->_videoThumbnail(conversationId, video, "video/mp4", std::nullopt)).empty());
  EXPECT_TRUE(logged("aperçu vidéo : "));
}

}  // namespace
}  // namespace zunt::state::testing
