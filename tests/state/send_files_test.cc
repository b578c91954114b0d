// Sending files and voice messages between two clients over the loopback server: pending copies,
// captions, limits, the attachment map of the sealed body, posters and failures.
#include <filesystem>
#include <fstream>

#include "api/api_exception.h"
#include "tests/state/peer_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;
using api::SendState;

// Sends files from Alice's client and follows them to her message list, the server's attachment
// records and Bob's client. A file is uploaded first, then a message is posted that names it by id
// in the clear part, while its key, name and wave travel in the sealed part. To look at the sealed
// part, a test has the post refused and reads the body kept for the retry. ForwardFilesTest adds a
// group to forward into and counts the copy requests made there. The server and the clock are
// declared before the peers because both peers are built from them.
class SendFilesTest : public ::testing::Test {
 protected:
  SendFilesTest() {
    // The two must be contacts, as a direct chat with someone who is not one cannot be written in.
    server.state().people.connect(alice.id(), bob.id());
    chat = server.state().conversations.add({alice.id(), bob.id()}, "direct").id;
  }

  OutgoingFile file(const std::string& name, const files::Bytes& bytes) {
    const std::filesystem::path path = files.path() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // whole file is on disk before its path is handed over.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return OutgoingFile::local(path.string());
  }
  // Alice's messages in the conversation, in order.
  const std::vector<api::Message>& held() const { return alice.state->messages(chat); }
  std::string messagesPath() const { return "/api/conversations/" + std::to_string(chat) + "/messages"; }
  // The server refuses the next message post.
  void refusePost() { refuseRequests(server, "POST", messagesPath(), 500, "server", 1); }
  // The body a failed post kept for the retry.
  json::object keptBody(const api::Message& message) const {
    // Throws when no body is kept under the message's client id, so a test that expected a kept
    // body fails here.
    return alice.state->_pendingBodies.at(*message.clientId);
  }

  ListeningServer server;
  engine::FakeClock clock;
  Peer alice{server, clock, "alice"};
  Peer bob{server, clock, "bob"};
  std::int64_t chat = 0;
  // Shares its name with the files namespace. Before :: the compiler looks for namespaces and
  // types, so files::Bytes still means the namespace, while files.path() means this member.
  storage::testing::TempDir files;
};

TEST_F(SendFilesTest, OneCaptionGoesWithOneFileOnly) {
  AppState& a = *alice.state;
  // With several files the caption would fit no single one of them, so it is left out of all three
  // messages.
  runUntilDone(a.sendFiles(chat, {file("a.txt", patterned(10)), file("b.txt", patterned(20)), file("c.txt", patterned(30))},
                           "légende"));
  ASSERT_EQ(held().size(), 3u);
  for (const api::Message& m : held()) {
    // A positive id is the server's own, so each message was confirmed.
    EXPECT_GT(m.id, 0);
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.kind, "file");
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_TRUE(m.attachments[0].key);
  }
  runUntilDone(a.sendFiles(chat, {file("d.txt", patterned(10))}, "légende"));
  EXPECT_EQ(held().back().text, "légende");
  // A list of captions takes the place of the common one. It has one entry for two files, so e.txt
  // gets it and f.txt stays without text, and "x" is not used.
  runUntilDone(a.sendFiles(chat, {file("e.txt", patterned(10)), file("f.txt", patterned(10))}, "x",
                           std::vector<std::string>{"pour e"}));
  EXPECT_EQ(held()[held().size() - 2].text, "pour e");
  EXPECT_EQ(held().back().text, "");
  // Every message names its file on the server.
  for (const api::Message& m : held()) EXPECT_EQ(server.state().attachments.find(m.attachments[0].id)->messageId, m.id);
}

TEST_F(SendFilesTest, AFileOverTheLimitStopsTheRestBeforeTheirPendingCopies) {
  AppState& a = *alice.state;
  runUntilDone(alice.prefs.setInt("max_upload_bytes", 1000));
  try {
    // The files go one after the other: a.txt is sent whole, b.pdf with 2000 bytes is over the
    // limit of 1000 and throws, and c.txt is not reached.
    runUntilDone(a.sendFiles(chat, {file("a.txt", patterned(10)), file("b.pdf", patterned(2000)), file("c.txt", patterned(10))}));
    ADD_FAILURE() << "sent";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 413);
    EXPECT_EQ(e.error, "too_large");
    // The exception's message holds the name of the refused file, so it can be told from the
    // others of the same send.
    EXPECT_EQ(e.message, "b.pdf");
  }
  // The refused file leaves no failed copy either, because its size is checked before the copy is
  // made.
  ASSERT_EQ(held().size(), 1u);
  EXPECT_EQ(held()[0].attachments.at(0).name, "a.txt");

  try {
    // One byte over the limit of 1000, and the same rule holds for voice messages.
    runUntilDone(a.sendVoice(chat, patterned(1001), "audio/mp4", "v.m4a", 1000, std::nullopt, {1, 2}));
    ADD_FAILURE() << "sent";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.error, "too_large");
    EXPECT_EQ(e.message, "v.m4a");
  }
  EXPECT_EQ(held().size(), 1u);
}

TEST_F(SendFilesTest, PicturesTravelWithoutTheirPlaceAndHeicAsAFile) {
  AppState& a = *alice.state;
  const files::Bytes heic = patterned(3000, 2);
  runUntilDone(a.sendFiles(chat, {file("x.HEIC", heic)}));
  // This reference points into the held messages, and the next send can move them, so it is not
  // used after that.
  const api::Message& sent = held().back();
  EXPECT_EQ(sent.kind, "file");
  EXPECT_EQ(sent.attachments[0].mime, "image/heic");
  // The message is shown as a file, while the upload itself is still filed as a photo.
  EXPECT_EQ(server.state().attachments.find(sent.attachments[0].id)->category, "photo");
  // Bob opens it and reads the same bytes.
  const std::int64_t id = sent.attachments[0].id;
  // Bob's client learns the key when it opens the sealed message. Before that he could not decrypt
  // the file.
  runLoopUntil([&] { return bob.state->_fileKeys.contains(id); });
  EXPECT_EQ(*runUntilDone(bob.state->attachmentBytes(id)), heic);

  // Unreadable pictures of the filtered types never leave.
  EXPECT_THROW(runUntilDone(a.sendFiles(chat, {file("broken.png", patterned(50))})), api::ApiException);
  // Unlike a file over the size limit, a picture that cannot be read already has its pending copy,
  // which stays as failed.
  EXPECT_EQ(held().back().sendState, SendState::failed);
}

TEST_F(SendFilesTest, VoiceMessagesCarryTheirWaveAndDurationOnlyWhenGiven) {
  AppState& a = *alice.state;
  // The failure is wanted: a refused post leaves its body on the client in readable form, whereas
  // the server sees the sealed one.
  refusePost();
  // A duration of 0 and an empty wave mean unknown, and both fields are left out rather than sent
  // as 0 and [].
  EXPECT_THROW(runUntilDone(a.sendVoice(chat, patterned(100), "audio/mp4", "v.m4a", 0, std::nullopt, {})),
               api::ApiException);
  json::object entry = keptBody(held().back()).at("_attachments").as_array()[0].as_object();
  EXPECT_FALSE(entry.contains("wave"));
  EXPECT_FALSE(entry.contains("duration_ms"));
  EXPECT_EQ(held().back().sendState, SendState::failed);
  EXPECT_FALSE(a.sendProgress(held().back()));

  // A reply needs a message the server has confirmed, and the failed voice message above has no
  // server id.
  runUntilDone(a.sendFiles(chat, {file("seed.txt", patterned(5))}));
  const std::int64_t replyTo = held().back().id;
  refusePost();
  EXPECT_THROW(runUntilDone(a.sendVoice(chat, patterned(100), "audio/mp4", "w.m4a", 1500, replyTo, {3, 31, 0})),
               api::ApiException);
  // A copy, because the retry below replaces this entry in the list.
  const api::Message voice = held().back();
  const json::object body = keptBody(voice);
  entry = body.at("_attachments").as_array()[0].as_object();
  std::vector<std::string> keys;
  // Boost.JSON objects iterate in insertion order, so this also checks the order in which the
  // fields are written.
  for (const auto& [key, value] : entry) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "mime", "size", "duration_ms", "key", "wave"}));
  EXPECT_EQ(entry.at("wave"), (json::array{3, 31, 0}));
  EXPECT_EQ(body.at("reply_to_id").as_int64(), replyTo);
  EXPECT_EQ(body.at("kind"), "voice");
  // The resend posts the kept body.
  runUntilDone(a.retry(voice));
  // The id changes from a local negative one to the server's, so the message is found by its
  // client id, which stays the same.
  const auto resent = std::find_if(held().begin(), held().end(), [&](const api::Message& m) {
    return m.clientId == voice.clientId;
  });
  ASSERT_NE(resent, held().end());
  EXPECT_GT(resent->id, 0);
  EXPECT_EQ(resent->sendState, SendState::sent);
}

TEST_F(SendFilesTest, VideosGetTheirPosterWhenOneCanBeMade) {
  AppState& a = *alice.state;
  alice.media.poster = VideoPosterData{patterned(600, 4), 640, 360, 0};
  runUntilDone(a.sendFiles(chat, {file("clip.mp4", patterned(20000, 5))}, "", std::nullopt, true));
  const api::AttachmentRef& video = held().back().attachments.at(0);
  EXPECT_EQ(held().back().kind, "video");
  // A thumbnail id of 0 means the video has no poster.
  ASSERT_NE(video.thumbnailId, 0);
  EXPECT_EQ(server.state().attachments.find(video.thumbnailId)->category, "thumbnail");
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 360);
  EXPECT_EQ(video.durationMs, 0);
  EXPECT_EQ(alice.media.posterCalls, 1);  // from the file's own path
  // The clear part carries ids alone. Size, duration and keys are left to the sealed part.
  EXPECT_EQ(lastRequestBody(server, "POST", messagesPath()).at("attachments"),
            (json::array{json::object{{"id", video.id}, {"thumbnail_id", video.thumbnailId}}}));

  // Without a poster the video still goes, and its entry has no thumbnail_id field rather than a
  // zero.
  alice.media.poster.reset();
  runUntilDone(a.sendFiles(chat, {file("bare.webm", patterned(2000, 6))}));
  EXPECT_EQ(held().back().attachments.at(0).thumbnailId, 0);
  EXPECT_EQ(lastRequestBody(server, "POST", messagesPath()).at("attachments"),
            (json::array{json::object{{"id", held().back().attachments.at(0).id}}}));
}

TEST_F(SendFilesTest, AFailedUploadMarksTheCopyAndItsResendUploadsAgain) {
  AppState& a = *alice.state;
  // The upload of 5000 bytes goes over this quota, so the send fails before there is any message
  // to post.
  alice.session.account->quotaBytes = 1000;
  EXPECT_THROW(runUntilDone(a.sendFiles(chat, {file("big.pdf", patterned(5000))})), api::ApiException);
  const api::Message failed = held().back();
  EXPECT_EQ(failed.sendState, SendState::failed);
  EXPECT_TRUE(a.canRetry(failed));
  EXPECT_FALSE(a.sendProgress(failed));
  alice.session.account->quotaBytes = -1;
  // No attachment exists on the server yet, so the retry has to start from the upload. The new
  // message takes the place of the failed copy, which is why one remains.
  runUntilDone(a.retry(failed));
  EXPECT_EQ(held().size(), 1u);
  EXPECT_EQ(held().back().sendState, SendState::sent);
}

TEST_F(SendFilesTest, ProgressRisesByWholePercentsAndEnds) {
  AppState& a = *alice.state;
  std::vector<double> seen;
  a.addObserver([&] {
    for (const api::Message& m : a.messages(chat)) {
      // A sample is taken at each notification while the upload runs, so the number of samples
      // also shows how often observers are called.
      if (auto p = a.sendProgress(m)) seen.push_back(p->fraction);
    }
  });
  runUntilDone(a.sendFiles(chat, {file("big.bin", patterned(3 * 1048576, 7))}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0.0);
  // Whole percents from 0 to 100 give 101 steps, and the rest leaves room for notifications with
  // another cause. One call per chunk of the 3 MiB could go far beyond this.
  EXPECT_LE(seen.size(), 140u);
  // The entry must go with the end of the upload, or the message would keep showing progress.
  EXPECT_TRUE(a._sendProgress.empty());
}

class ForwardFilesTest : public SendFilesTest {
 protected:
  ForwardFilesTest() { group = server.state().conversations.add({alice.id(), bob.id()}, "group").id; }

  // The path names the conversation that receives the copy, together with the id of the original
  // attachment.
  std::string copyPath(std::int64_t attachment) const {
    return "/api/conversations/" + std::to_string(group) + "/attachments/" + std::to_string(attachment) + "/forward";
  }
  // The copy requests made so far, in order, as the ids they copied.
  std::vector<std::int64_t> copies() const {
    std::vector<std::int64_t> ids;
    const std::string prefix = "/api/conversations/" + std::to_string(group) + "/attachments/";
    for (const auto& r : server.requests()) {
      if (r.method == "POST" && r.path.starts_with(prefix) && r.path.ends_with("/forward")) {
        // stoll stops at the first character that is not a digit, so "57/forward" gives 57.
        ids.push_back(std::stoll(r.path.substr(prefix.size())));
      }
    }
    return ids;
  }
  const api::Message& forwarded() const { return alice.last(group); }

  std::int64_t group = 0;
};

TEST_F(ForwardFilesTest, AVideoIsCopiedFileFirstAndTheReceiverOpensTheCopiesWithTheSameKeys) {
  AppState& a = *alice.state;
  // The clip and the poster have different bytes, so mixing up the two copies would show when Bob
  // reads them.
  const files::Bytes clip = patterned(20000, 5);
  const files::Bytes poster = patterned(600, 4);
  alice.media.poster = VideoPosterData{poster, 640, 360, 0};
  runUntilDone(a.sendFiles(chat, {file("clip.mp4", clip)}, "", std::nullopt, true));
  const api::AttachmentRef original = held().back().attachments.at(0);
  ASSERT_NE(original.thumbnailId, 0);

  runUntilDone(a.forward(held().back(), group));
  EXPECT_EQ(copies(), (std::vector<std::int64_t>{original.id, original.thumbnailId}));
  ASSERT_EQ(forwarded().attachments.size(), 1u);
  const api::AttachmentRef copy = forwarded().attachments[0];
  EXPECT_EQ(forwarded().sendState, SendState::sent);
  EXPECT_NE(copy.id, original.id);
  EXPECT_NE(copy.thumbnailId, 0);
  EXPECT_NE(copy.thumbnailId, original.thumbnailId);
  // The copy is made on the server from the encrypted file, so the old key must travel with the
  // new id or Bob could not open it.
  EXPECT_EQ(copy.key, original.key);
  EXPECT_EQ(copy.thumbnailKey, original.thumbnailKey);
  EXPECT_EQ(lastRequestBody(server, "POST", "/api/conversations/" + std::to_string(group) + "/messages")
                .at("attachments"),
            (json::array{json::object{{"id", copy.id}, {"thumbnail_id", copy.thumbnailId}}}));

  ASSERT_TRUE(runLoopUntil([&] {
    return bob.state->_fileKeys.contains(copy.id) && bob.state->_fileKeys.contains(copy.thumbnailId);
  }));
  EXPECT_EQ(*runUntilDone(bob.state->attachmentBytes(copy.id)), clip);
  EXPECT_EQ(*runUntilDone(bob.state->attachmentBytes(copy.thumbnailId)), poster);
}

TEST_F(ForwardFilesTest, AVoiceMessageKeepsItsWaveAndARefusedPosterCopyLeavesNoPoster) {
  AppState& a = *alice.state;
  runUntilDone(a.sendVoice(chat, patterned(100), "audio/mp4", "v.m4a", 1500, std::nullopt, {3, 31, 0}));
  runUntilDone(a.forward(held().back(), group));
  const api::AttachmentRef voice = forwarded().attachments.at(0);
  EXPECT_EQ(forwarded().kind, "voice");
  EXPECT_EQ(voice.wave, (std::vector<int>{3, 31, 0}));
  EXPECT_EQ(voice.durationMs, 1500);
  // The wave and the duration are part of the sealed body, so they are there once Bob's client has
  // opened it.
  ASSERT_TRUE(runLoopUntil([&] {
    const api::Message* received = bob.find(group, forwarded().id);
    return received && received->e2eeState == api::E2EEState::open;
  }));
  EXPECT_EQ(bob.find(group, forwarded().id)->attachments[0].wave, (std::vector<int>{3, 31, 0}));
  EXPECT_EQ(bob.find(group, forwarded().id)->attachments[0].durationMs, 1500);

  alice.media.poster = VideoPosterData{patterned(600, 4), 640, 360, 0};
  runUntilDone(a.sendFiles(chat, {file("clip.mp4", patterned(20000, 5))}, "", std::nullopt, true));
  const api::AttachmentRef video = held().back().attachments.at(0);
  // The refused path holds the poster's id, so the copy of the video itself still succeeds.
  refuseRequests(server, "POST", copyPath(video.thumbnailId), 500, "server", 1);
  runUntilDone(a.forward(held().back(), group));
  EXPECT_TRUE(alice.logged("transfert de l'aperçu : "));
  EXPECT_EQ(forwarded().sendState, SendState::sent);
  EXPECT_EQ(forwarded().attachments.at(0).thumbnailId, 0);
  // The poster's key goes along with its id. The message is still sent, as the poster is optional.
  EXPECT_FALSE(forwarded().attachments.at(0).thumbnailKey);
  EXPECT_EQ(forwarded().attachments.at(0).key, video.key);
}

TEST_F(ForwardFilesTest, AFailedForwardIsPostedAgainWithoutCopyingAgain) {
  AppState& a = *alice.state;
  runUntilDone(a.sendFiles(chat, {file("a.txt", patterned(10))}));
  // The refusal hits the message post, which comes after the copy was made.
  refuseRequests(server, "POST", "/api/conversations/" + std::to_string(group) + "/messages", 500, "server", 1);
  EXPECT_THROW(runUntilDone(a.forward(held().back(), group)), api::ApiException);
  EXPECT_EQ(copies().size(), 1u);
  const api::Message failed = forwarded();
  EXPECT_EQ(failed.sendState, SendState::failed);
  runUntilDone(a.retry(failed));
  // The kept body already names the copied attachment, so the retry posts it as it is. Copying
  // again would leave an extra file on the server.
  EXPECT_EQ(copies().size(), 1u);
  EXPECT_EQ(forwarded().sendState, SendState::sent);
  EXPECT_EQ(*runUntilDone(a.attachmentBytes(forwarded().attachments.at(0).id)), patterned(10));
}

}  // namespace
}  // namespace zunt::state::testing
