// Storage operations, saving attachments and the gallery, against the loopback server.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_exception.h"
#include "tests/state/attachments_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// Searches from the newest request backwards, so after several calls to one path the latest is
// returned. It compares rbegin() and rend() from two separate calls, which works only while
// requests() hands out the same container. The result refers into that container, so the callers
// read it at once.
const testserver::ReceivedRequest& lastTo(const testserver::TestServer& server, const std::string& method,
                                          const std::string& path) {
  for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
    if (it->method == method && it->path == path) return *it;
  }
  // There is nothing to refer to without a match, so the exception ends the calling test and names
  // the path.
  throw std::logic_error("no request to " + path);
}

// Read in binary, so the bytes compare exactly. A file that can't be opened gives an empty string,
// the same as an empty file.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class StorageTest : public AttachmentsTest {
 protected:
  // The plan is changed on the server's account first, and refreshMe() then brings it into the
  // state. The ASSERT returns from this helper only; a calling test would carry on after its
  // failure.
  void withPlan() {
    alice.account->plan = "famille";
    runUntilDone(state->refreshMe());
    ASSERT_TRUE(state->me->hasPlan());
  }
  // Scripts one answer to one storage read (times = 1). Call it before each myStorage() whose
  // figures matter, so that replies and reads stay paired.
  void storageReply(json::object reply) {
    testserver::ScriptedReply r;
    r.method = "GET";
    r.path = "/api/me/storage";
    r.body = json::serialize(reply);
    r.times = 1;
    server.script(r);
  }
};

// The fake clock decides when the delayed refresh is due, and settle() lets the started tasks end
// before requests are counted.
TEST_F(StorageTest, TheRefreshWaitsTwoSecondsAndNeedsAPlan) {
  start();
  state->_scheduleStorage();
  // Three seconds are longer than the two-second wait, so the zero below comes from the missing
  // plan and not from a timer still running.
  clock.advance(std::chrono::seconds(3));
  settle();
  EXPECT_EQ(requestsTo(server, "GET", "/api/me/storage"), 0);

  withPlan();
  // Each call restarts the wait. The calls fall at 0, 1 and 2 s and the clock ends at 3 s: a timer
  // kept from the first call would have fired at 2 s, but the last one is due at 4 s. The single
  // second added afterwards reaches it, and three calls make one request.
  for (int i = 0; i < 3; ++i) {
    state->_scheduleStorage();
    clock.advance(std::chrono::seconds(1));
  }
  settle();
  EXPECT_EQ(requestsTo(server, "GET", "/api/me/storage"), 0);
  clock.advance(std::chrono::seconds(1));
  settle();
  runLoopUntil([&] { return requestsTo(server, "GET", "/api/me/storage") == 1; });
}

// myStorage() compares each report with what the state holds: a changed whole percentage notifies
// the observers, and a changed quota also reads the account again.
TEST_F(StorageTest, OnlyAPercentOrAQuotaChangeNotifies) {
  start();
  alice.account->quotaBytes = 1000;
  alice.account->cacheMaxBytes = 500000000;
  runUntilDone(state->refreshMe());
  settle();
  EXPECT_EQ(state->storagePct(), 0);
  // The observer stays registered in the state, which outlives this test's local variables, so the
  // counter is shared with the lambda instead of captured by reference.
  auto notified = std::make_shared<int>(0);
  state->addObserver([notified] { ++*notified; });
  const int accountReads = requestsTo(server, "GET", "/api/me");

  // 5 of 1000 bytes is 0.5 %, which still counts as 0, so nobody is notified.
  storageReply({{"used_bytes", 5}, {"quota_bytes", 1000}, {"cache_max_bytes", 500000000}});
  runUntilDone(state->myStorage());
  settle();
  EXPECT_EQ(*notified, 0);
  // 100 of 1000 bytes moves the percentage from 0 to 10, for exactly one notification. The quota
  // is unchanged, so the account is not read again, even though this reply leaves out
  // cache_max_bytes.
  storageReply({{"used_bytes", 100}, {"quota_bytes", 1000}});
  runUntilDone(state->myStorage());
  settle();
  EXPECT_EQ(state->storagePct(), 10);
  EXPECT_EQ(*notified, 1);
  EXPECT_EQ(requestsTo(server, "GET", "/api/me"), accountReads);

  // The quota goes from 1000 to 2000 and triggers one account read. The notification count is only
  // a lower bound here, as that read may notify too.
  storageReply({{"used_bytes", 100}, {"quota_bytes", 2000}});
  const api::MyStorage report = runUntilDone(state->myStorage());
  settle();
  EXPECT_EQ(report.quotaBytes, 2000);
  EXPECT_GE(*notified, 2);
  EXPECT_EQ(requestsTo(server, "GET", "/api/me"), accountReads + 1);
}

// Queries and bodies are compared as whole strings, so the order of parameters and keys is part of
// what is checked. An empty kind drops its parameter altogether, and the offset is sent even when
// it is 0.
TEST_F(StorageTest, QueriesAndBodiesInTheirOrder) {
  start();
  runUntilDone(state->myFiles("photo", 100, "size"));
  EXPECT_EQ(lastTo(server, "GET", "/api/me/storage/files").query, "sort=size&kind=photo&offset=100&limit=100");
  runUntilDone(state->myFiles("", 0, "recent"));
  EXPECT_EQ(lastTo(server, "GET", "/api/me/storage/files").query, "sort=recent&offset=0&limit=100");

  runUntilDone(state->setAutoClean(7, std::vector<std::string>{"video"}, true));
  EXPECT_EQ(lastTo(server, "PUT", "/api/me/storage").body,
            R"({"auto_clean":true,"auto_clean_kinds":["video"],"auto_clean_days":7})");
  // An argument given as nullopt leaves its key out of the body; it is not sent as null.
  runUntilDone(state->setAutoClean(30, std::nullopt, std::nullopt));
  EXPECT_EQ(lastTo(server, "PUT", "/api/me/storage").body, R"({"auto_clean_days":30})");
}

// A deletion has to show in three places: the state's set of purged ids, the local store's set,
// where the key is "a" followed by the id, and the server's own listing.
TEST_F(StorageTest, DeletingFilesMarksThemPurged) {
  start();
  const json::object sent = runUntilDone(state->_uploadEncrypted(conversationId, "a.pdf", "application/pdf", patterned(100)));
  const std::int64_t id = sent.at("id").as_int64();
  const auto files = runUntilDone(state->myFiles("", 0, "recent"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].id, id);
  runUntilDone(state->deleteMyFiles({id}));
  EXPECT_TRUE(state->purgedFileIds.contains(id));
  EXPECT_TRUE(db()->serverPurged.contains("a" + std::to_string(id)));
  EXPECT_TRUE(runUntilDone(state->myFiles("", 0, "recent")).empty());
}

// attachmentOf() tries the messages already held, then the history if the file names its message.
// The request count taken before the first lookup shows that the first two cases stay off the
// network.
TEST_F(StorageTest, TheAttachmentOfAStoredFile) {
  start();
  const api::AttachmentRef held = fromBob(patterned(10), "h.pdf", "application/pdf");
  hold(10, {held});
  api::StoredFile file;
  file.id = held.id;
  file.conversationId = conversationId;
  const std::size_t before = server.requests().size();
  EXPECT_EQ(runUntilDone(state->attachmentOf(file))->id, held.id);
  EXPECT_EQ(server.requests().size(), before);

  file.id = 777;
  EXPECT_FALSE(runUntilDone(state->attachmentOf(file)));  // not held, no message id
  EXPECT_EQ(server.requests().size(), before);

  const std::string history = "/api/conversations/" + std::to_string(conversationId) + "/messages";
  file.messageId = 50;
  // A conversation that is closed to the user or gone gives an empty result; neither status comes
  // out as an exception.
  for (unsigned status : {403u, 404u}) {
    testserver::ScriptedReply gone;
    gone.method = "GET";
    gone.path = history;
    gone.status = status;
    gone.body = R"({"error":"not_found"})";
    gone.times = 1;
    server.script(gone);
    EXPECT_FALSE(runUntilDone(state->attachmentOf(file)));
  }
  // Asking for one message before id 51 is how message 50 itself is fetched.
  EXPECT_EQ(lastTo(server, "GET", history).query, "before=51&limit=1");

  // The message arrives sealed, with no text and no attachments in the clear, so attachmentOf()
  // can find file 777 only once the opener has answered.
  json::object sealedMessage = messageJson(50, conversationId, bob.account->id);
  sealedMessage["text"] = "";
  sealedMessage["e2ee"] = json::object{{"epoch", 1}, {"device_id", 1}, {"version", 0}, {"ciphertext", "AA=="},
                                       {"signature", "AA=="}};
  testserver::ScriptedReply page;
  page.method = "GET";
  page.path = history;
  page.body = json::serialize(json::array{sealedMessage});
  page.times = 1;
  server.script(page);
  const std::string key = crypto::base64Encode(files::Bytes(32, 9));
  // Started by hand, because the task waits for an answer that this test gives further down;
  // runUntilDone() here would wait for it in vain.
  auto found = state->attachmentOf(file);
  found.start();
  runLoopUntil([&] { return !opener.calls.empty(); });
  opener.calls.front().answer.complete(
      json::object{{"text", ""}, {"attachments", json::array{json::object{{"id", 777}, {"key", key}}}}});
  runLoopUntil([&] { return found.done(); });
  ASSERT_TRUE(found.result());
  // The base64 key from the opened payload is kept decoded under the file's id, ready for a later
  // download.
  EXPECT_EQ(state->_fileKeys.at(777), files::Bytes(32, 9));
}

TEST_F(StorageTest, TheCacheLimitAndTheUsageByConversation) {
  start();
  runUntilDone(state->setCacheLimit(262144000));
  EXPECT_EQ(prefs.getInt("cache_limit_bytes"), 262144000);
  EXPECT_EQ(db()->limitBytes(), 262144000);
  // Choosing the default limit for the account's maximum removes the stored preference instead of
  // writing the same number.
  runUntilDone(state->setCacheLimit(storage::LocalDb::defaultFor(db()->accountMax())));
  EXPECT_FALSE(prefs.getInt("cache_limit_bytes"));

  // A conversation with neither a record nor cached files is not listed.
  const std::int64_t quiet = server.state().conversations.add({alice.account->id, bob.account->id}).id;
  state->conversations.insert_or_assign(quiet, conversation(quiet, {memberJson(alice.account->id)}));
  const api::AttachmentRef a = fromBob(patterned(200000), "d.pdf", "application/pdf");
  hold(10, {a});
  runUntilDone(state->documentBytes(a));
  const auto usage = state->storageByChat();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].convId, conversationId);
  EXPECT_EQ(usage[0].count, 1);
  EXPECT_EQ(usage[0].files, db()->cachedBytes("a" + std::to_string(a.id)));
  ASSERT_TRUE(state->localUsage());
}

class SavingTest : public AttachmentsTest {
 protected:
  // Lies in the temporary folder whose entries AFailedStreamLeavesTheOldFileAsItWas counts.
  std::filesystem::path target() { return dir.path() / "saved.bin"; }
};

// The limit is 16777216 bytes (16 × 1048576), inclusive. A whole save lands in dialog.saved, while
// a streamed one writes to dialog.path and leaves dialog.saved as it was, which is how the checks
// tell them apart.
TEST_F(SavingTest, SmallFilesAndPicturesAreSavedWholeLargeOnesStreamed) {
  start();
  const files::Bytes exact = patterned(16777216, 1);
  const api::AttachmentRef whole = fromBob(exact, "../../.exact.pdf", "application/pdf");
  hold(10, {whole});
  EXPECT_TRUE(runUntilDone(state->saveAttachment(whole)));
  ASSERT_EQ(dialog.saved.size(), 1u);
  EXPECT_EQ(dialog.saved[0], exact);
  // The directory parts and the leading dot are removed from the sender's file name before the
  // dialog sees it.
  EXPECT_EQ(dialog.names.back(), "exact.pdf");

  // One byte over the limit is enough to switch a document to streaming.
  const files::Bytes bigger = patterned(16777217, 2);
  const api::AttachmentRef streamed = fromBob(bigger, "big.pdf", "application/pdf");
  hold(11, {streamed});
  dialog.path = target().string();
  std::vector<double> progress;
  state->addObserver([&] {
    if (auto p = state->saving(streamed)) progress.push_back(*p);
  });
  EXPECT_TRUE(runUntilDone(state->saveAttachment(streamed)));
  EXPECT_EQ(dialog.saved.size(), 1u);
  EXPECT_EQ(contents(target()), std::string(bigger.begin(), bigger.end()));
  EXPECT_FALSE(progress.empty());
  // At most one value for each whole percent from 0 to 100, however many chunks arrive.
  EXPECT_LE(progress.size(), 101u);
  EXPECT_FALSE(state->saving(streamed));

  // Same size as the streamed document, but a picture is still saved whole, so dialog.saved grows
  // to two.
  const files::Bytes picture = patterned(16777217, 3);
  const api::AttachmentRef image = fromBob(picture, "big.png", "image/png");
  hold(12, {image});
  EXPECT_TRUE(runUntilDone(state->saveAttachment(image)));
  EXPECT_EQ(dialog.saved.size(), 2u);

  // A large video already in memory is saved from there.
  api::AttachmentRef video;
  // At 20000000 bytes this would be streamed. The memo holds only 100 bytes, so finding exactly
  // those in dialog.saved shows that they came from memory.
  video.id = 4242;
  video.name = "v.mp4";
  video.mime = "video/mp4";
  video.size = 20000000;
  AppState::BytesMemo memo;
  memo.result.complete(std::make_shared<const files::Bytes>(patterned(100, 4)));
  state->_attachmentFutures[video.id] = memo;
  EXPECT_TRUE(runUntilDone(state->saveAttachment(video)));
  EXPECT_EQ(dialog.saved.back(), patterned(100, 4));
}

TEST_F(SavingTest, OneStreamedSaveAtATimeAndACancelFetchesNothing) {
  start();
  const files::Bytes bigger = patterned(40 * 1048576, 5);
  const api::AttachmentRef streamed = fromBob(bigger, "big.zip", "application/zip");
  hold(10, {streamed});
  dialog.cancel = true;
  const std::size_t before = server.requests().size();
  EXPECT_FALSE(runUntilDone(state->saveAttachment(streamed)));
  EXPECT_EQ(server.requests().size(), before);

  dialog.cancel = false;
  dialog.path = target().string();
  // Started without waiting for its end, so that a second save can be tried while it runs. The
  // loop also stops on done(), so a save that ends too early fails the ASSERT instead of leaving
  // the loop waiting.
  auto first = state->saveAttachment(streamed);
  first.start();
  runLoopUntil([&] { return state->saving(streamed).has_value() || first.done(); });
  ASSERT_FALSE(first.done());
  // The second save is turned down with false, not queued, and the first still writes its full
  // length.
  EXPECT_FALSE(runUntilDone(state->saveAttachment(streamed)));
  runLoopUntil([&] { return first.done(); });
  EXPECT_TRUE(first.result());
  EXPECT_EQ(std::filesystem::file_size(target()), bigger.size());
}

// 17 MiB is above the whole-save limit, so this takes the streamed path.
TEST_F(SavingTest, AFailedStreamLeavesTheOldFileAsItWas) {
  start();
  const api::AttachmentRef streamed = fromBob(patterned(17 * 1048576, 6), "big.zip", "application/zip");
  hold(10, {streamed});
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // save begins.
  std::ofstream(target()) << "keep me";
  dialog.path = target().string();
  serverFiles().faults.failStorageGet = 500;
  serverFiles().find(streamed.id)->purged = true;  // neither the link nor the server serves it
  EXPECT_THROW(runUntilDone(state->saveAttachment(streamed)), api::ApiException);
  EXPECT_EQ(contents(target()), "keep me");
  // The old file is the folder's only entry, so the failed save has left no partial file beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

class GalleryTest : public AttachmentsTest {
 protected:
  // Gallery switched on for everything received since 1970.
  void galleryOn() {
    state->gallerySupported = true;
    runUntilDone(state->device().setSaveToGallery(true));
    // Written after the switch, so 0 is the value that holds whatever switching on may have
    // stored.
    runUntilDone(prefs.setInt("gallery_since", 0));
  }
  // Gallery names carry local time while messages carry UTC, so the tests start from the local
  // time they expect and convert it, which makes them pass in any time zone. One hour east of UTC,
  // 2024-03-05 07:08:09 becomes "2024-03-05T06:08:09Z".
  static std::string utcOfLocal(int y, int mo, int d, int h, int mi, int s) {
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    // A negative value makes mktime() work out whether summer time applies on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
  }
  // Conversation 0 stands for the fixture's own conversation, and without a sender the message is
  // Bob's, so it counts as received.
  void holdAt(std::int64_t id, std::vector<api::AttachmentRef> attachments, std::string createdAt,
              std::int64_t conversation = 0, std::optional<std::int64_t> sender = std::nullopt) {
    json::object m = messageJson(id, conversation ? conversation : conversationId, sender.value_or(bob.account->id));
    m["created_at"] = createdAt;
    json::array list;
    for (const auto& a : attachments) list.push_back(a.toJson());
    m["attachments"] = std::move(list);
    state->_upsertMessage(api::Message::fromJson(m));
  }
};

// Both files must be in the local store first: the photo is written there directly and the video
// comes through _ensureMedia(). The extension is taken from the file name as spelled (.PNG), or
// from the type when the name has none ("clip" becomes .mp4).
TEST_F(GalleryTest, ReceivedMediaGoUnderTheirDateAndId) {
  start();
  galleryOn();
  api::AttachmentRef photo;
  photo.id = 42;
  photo.name = "IMG.PNG";
  photo.mime = "image/png";
  photo.size = 3;
  runUntilDone(db()->writeImage("a42", files::Bytes{1, 2, 3}));
  holdAt(10, {photo}, utcOfLocal(2024, 3, 5, 7, 8, 9));
  const api::AttachmentRef video = fromBob(patterned(5000, 1), "clip", "video/mp4");
  holdAt(11, {video}, utcOfLocal(2024, 3, 6, 0, 0, 0));
  ASSERT_TRUE(runUntilDone(state->_ensureMedia(video)));

  runUntilDone(state->saveToGallery());
  // A reference, so the last check sees what the second run did. That run adds nothing, as both
  // ids are in the "gallery" record.
  const auto& names = media.scriptedGallery.names;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Parlivox_2024-03-05_07-08-09_42.PNG");
  EXPECT_EQ(names[1], "Parlivox_2024-03-06_00-00-00_" + std::to_string(video.id) + ".mp4");
  EXPECT_EQ(media.scriptedGallery.contents[0], (files::Bytes{1, 2, 3}));
  EXPECT_EQ(media.scriptedGallery.contents[1], patterned(5000, 1));
  const storage::JsonRead record = runUntilDone(db()->readJson("gallery"));
  EXPECT_EQ(*record.value, (json::array{42, video.id}));
  // Copied once.
  runUntilDone(state->saveToGallery());
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(GalleryTest, WhatNeverGoesAndHowARunEnds) {
  start();
  galleryOn();
  auto cachedPhoto = [&](std::int64_t id) {
    api::AttachmentRef a;
    a.id = id;
    a.name = "p.jpg";
    a.mime = "image/jpeg";
    a.size = 1;
    runUntilDone(db()->writeImage("a" + std::to_string(id), files::Bytes{9}));
    return a;
  };
  const std::string when = "2025-06-01T10:00:00Z";
  holdAt(10, {cachedPhoto(1)}, when, 0, alice.account->id);  // mine
  // Written and then forgotten, so the message is held but its file is no longer in the store.
  api::AttachmentRef notCached = cachedPhoto(2);
  runUntilDone(db()->forget("a2"));
  holdAt(11, {notCached}, when);
  for (const char* how : {"locked", "ephemeral", "system"}) {
    const std::int64_t other = server.state().conversations.add({alice.account->id, bob.account->id}).id;
    api::Conversation c = conversation(other, {memberJson(alice.account->id), memberJson(bob.account->id)},
                                       std::string(how) == "system" ? "system" : "direct");
    if (std::string(how) == "ephemeral") c.ephemeralSeconds = 3600;
    state->conversations.insert_or_assign(other, c);
    if (std::string(how) == "locked") state->lockedIds.insert(other);
    // Message and file ids are derived from the conversation's id, so the three rounds don't
    // overwrite one another.
    holdAt(20 + other, {cachedPhoto(100 + other)}, when, other);
  }
  EXPECT_TRUE(state->galleryCandidates().empty());

  holdAt(30, {cachedPhoto(31), cachedPhoto(32), cachedPhoto(33)}, when);
  // The one scripted failure hits the first file, 31. The run logs it and goes on, so 32 and 33
  // make two names.
  media.scriptedGallery.failures = {true};
  runUntilDone(state->saveToGallery());
  EXPECT_TRUE(logged("galerie, fichier 31 : "));
  EXPECT_EQ(media.scriptedGallery.names.size(), 2u);
  media.scriptedGallery.answers = {GalleryResult::refused};
  runUntilDone(state->saveToGallery());  // 31 again, refused: the run ends
  // The refused attempt is counted among the names too, but 31 is not recorded as copied, so the
  // next run offers it again and brings the count to four.
  EXPECT_EQ(media.scriptedGallery.names.size(), 3u);
  runUntilDone(state->saveToGallery());
  EXPECT_EQ(media.scriptedGallery.names.size(), 4u);
  EXPECT_TRUE(media.scriptedGallery.names.back().ends_with("_31.jpg"));

  // The desktop's own gallery: the run ends at its first check.
  state->gallerySupported = false;
  holdAt(40, {cachedPhoto(41)}, when);
  runUntilDone(state->saveToGallery());
  EXPECT_EQ(media.scriptedGallery.names.size(), 4u);
  // The flag must be down after a run that ends early as well.
  EXPECT_FALSE(state->_gallerySaving);
}

}  // namespace
}  // namespace zunt::state::testing
