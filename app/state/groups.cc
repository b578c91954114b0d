// One-to-one conversations and groups: each operation makes one REST call and stores the
// conversation the server answers at once, before its event or the next sync. A reply that
// arrives after the session changed is dropped.
#include "api/models/json_read.h"
#include "state/app_state.h"
#include "state/picture_file.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

std::string conversationPath(std::int64_t id, std::string_view tail = "") {
  return "/api/conversations/" + std::to_string(id) + std::string(tail);
}

// Cuts spaces, tabs and line breaks at both ends and keeps those inside. For two spaces, "Team"
// and a line break, `first` is 2 and `last` is 5, so 4 characters remain. Text of blanks alone
// gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

json::array idArray(const std::vector<std::int64_t>& ids) {
  json::array out;
  for (const std::int64_t id : ids) out.push_back(id);
  return out;
}

}  // namespace

// Shared last step of the operations whose reply is a conversation. The id is returned even when
// the session has changed, so a caller that goes on working with it must test the session itself.
std::int64_t AppState::_storeConversationReply(const json::value& reply, SessionToken session) {
  api::Conversation conversation = api::Conversation::fromJson(reply);
  const std::int64_t id = conversation.id;
  if (!session.current()) return id;
  _upsertConversation(std::move(conversation));
  notifyListeners();
  return id;
}

// The token has to be taken before the request. Taken after the wait, it would describe the
// session then in place and the comparison would prove nothing.
engine::Task<std::int64_t> AppState::openDirect(std::int64_t userId) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.post("/api/conversations/direct", json::object{{"user_id", userId}});
  co_return _storeConversationReply(reply, session);
}

// The arguments are taken by value, because the coroutine still needs them after it has been
// suspended and a caller's temporaries could be gone by then.
engine::Task<std::int64_t> AppState::createGroup(std::string title, std::vector<std::int64_t> memberIds,
                                                 std::string description,
                                                 std::optional<std::filesystem::path> picture) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.post(
      "/api/conversations/group",
      json::object{{"title", title}, {"description", trimmed(description)}, {"member_ids", idArray(memberIds)}});
  const std::int64_t id = _storeConversationReply(reply, session);
  // The group is listed first; a picture that fails leaves it without one and reaches the caller.
  if (picture && session.current()) co_await setGroupPhoto(id, std::move(*picture));
  co_return id;
}

// Both texts are sent each time. A caller that changes just the title must pass the present
// description too, or an empty one is sent in its place.
engine::Task<void> AppState::updateGroup(std::int64_t conversationId, std::string title, std::string description) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.patch(
      conversationPath(conversationId), json::object{{"title", trimmed(title)}, {"description", trimmed(description)}});
  _storeConversationReply(reply, session);
}

// Reads and strips the picture, tests its size, uploads it, then fills the picture cache and
// stores the conversation, in that order.
engine::Task<void> AppState::setGroupPhoto(std::int64_t conversationId, std::filesystem::path picture) {
  const SessionToken session = sessionToken();
  // Taken now because `picture` is moved away on the next line, while the error for a picture that
  // is too large still needs the name.
  const std::string name = picture.filename().string();
  PictureFile file = co_await readStrippedPicture(std::move(picture));
  // The limit applies to the stripped bytes, which are what gets uploaded, not to the file on
  // disk.
  if (file.bytes.size() > kMaxGroupPictureBytes) throw api::ApiException(413, "too_large", name);
  // Reading the file was a wait as well, so the session is tested before anything is sent. After
  // the upload a changed session just ends the method quietly.
  session.check();
  const json::value reply = co_await api.putBytes(conversationPath(conversationId, "/avatar"), file.mime, file.bytes);
  if (!session.current()) co_return;
  const api::Conversation conversation = api::Conversation::fromJson(reply);
  // The new picture shows without a download.
  avatarPictures().primeGroup(conversationId, conversation.avatarVersion, std::move(file.bytes));
  _storeConversationReply(reply, session);
}

engine::Task<void> AppState::deleteGroupPhoto(std::int64_t conversationId) {
  const SessionToken session = sessionToken();
  // The server answers the deletion with the conversation, which replaces the held one.
  _storeConversationReply(co_await api.del(conversationPath(conversationId, "/avatar")), session);
}

engine::Task<void> AppState::addMembers(std::int64_t conversationId, std::vector<std::int64_t> userIds) {
  const SessionToken session = sessionToken();
  _storeConversationReply(
      co_await api.post(conversationPath(conversationId, "/members"), json::object{{"user_ids", idArray(userIds)}}),
      session);
}

// Unlike its neighbours, this ignores the reply's content and finishes when the sync does, so a
// caller that waits for it also waits for that sync.
engine::Task<void> AppState::removeMember(std::int64_t conversationId, std::int64_t userId) {
  const SessionToken session = sessionToken();
  co_await api.del(conversationPath(conversationId, "/members/" + std::to_string(userId)));
  if (!session.current()) co_return;
  // The member list changes through the sync only.
  co_await sync();
}

engine::Task<void> AppState::transferOwnership(std::int64_t conversationId, std::int64_t userId) {
  const SessionToken session = sessionToken();
  _storeConversationReply(
      co_await api.post(conversationPath(conversationId, "/owner"), json::object{{"user_id", userId}}), session);
}

engine::Task<void> AppState::setMemberRole(std::int64_t conversationId, std::int64_t userId, std::string role) {
  const SessionToken session = sessionToken();
  // The role goes out as given, with no local check of its value.
  _storeConversationReply(co_await api.patch(conversationPath(conversationId, "/members/" + std::to_string(userId)),
                                             json::object{{"role", role}}),
                          session);
}

}  // namespace zunt::state
