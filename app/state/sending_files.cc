// Sending files and voice messages: a pending copy per file, the upload, then the message post of
// the sending pipeline with the attachment's map in its body.
#include <boost/json/array.hpp>

#include "api/api_exception.h"
#include "state/app_state.h"

namespace zunt::state {
namespace {

namespace json = boost::json;

}  // namespace

// Runs the files strictly in turn: size check, pending entry, retry action, then `_sendFile`. An
// exception from one file leaves the loop, so the files after it get neither a pending entry nor a
// retry action.
engine::Task<void> AppState::sendFiles(std::int64_t conversationId, std::vector<OutgoingFile> files,
                                       std::string caption, std::optional<std::vector<std::string>> captions,
                                       bool hdVideo) {
  // The files were chosen by the account signed in now: the next account sends none of them.
  const SessionToken session = sessionToken();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const OutgoingFile file = files[i];
    const std::int64_t length = co_await file.length();
    // Reading the length suspends, and the session may end meanwhile; this throws before a pending
    // entry is added to another account's chat.
    session.check();
    if (length > uploadLimit(file.name())) throw api::ApiException(413, "too_large", file.name());
    const std::string kind = messageKindOf(mimeFor(file.name()));
    api::Message pending = _addPending(conversationId, kind, "📎 " + file.name());
    // A caption at the file's own index wins; the shared one serves only a lone file. With three
    // files and two captions, the third file gets an empty text.
    std::string text = captions && captions->size() > i ? (*captions)[i] : files.size() == 1 ? caption : "";
    // Registered before the first attempt, and holding copies, because the call below moves
    // `pending` and `text` away.
    _retryActions[*pending.clientId] = [this, conversationId, pending, file, kind, text, hdVideo] {
      return _sendFile(conversationId, pending, file, kind, text, hdVideo);
    };
    co_await _sendFile(conversationId, std::move(pending), file, kind, std::move(text), hdVideo);
  }
}

// Prepares, uploads and posts one file, for the first attempt and for a retry alike. The session
// token is taken afresh here, so a retry is tied to the session in which it runs.
engine::Task<void> AppState::_sendFile(std::int64_t conversationId, api::Message pending, OutgoingFile file,
                                       std::string kind, std::string caption, bool) {
  const std::string clientId = pending.clientId.value_or("");
  const SessionToken session = sessionToken();
  _setSendProgress(clientId, 0.0);
  // Kept outside the handler so that success and failure both pass through the progress reset
  // before the exception goes on to the caller.
  std::exception_ptr failure;
  try {
    const std::string mime = mimeFor(file.name());
    const files::SendSourcePtr source = co_await _preparedSource(file, kind, mime);
    session.check();
    co_await _checkCanSend(conversationId);
    session.check();
    json::object attachment = co_await _uploadSource(conversationId, file.name(), mime, source, 0,
                                                     [this, clientId](double f) { _setSendProgress(clientId, f); });
    if (kind == "video") {
      const json::object poster = co_await _videoThumbnail(conversationId, source, mime, file.path());
      // Poster entries are merged into the attachment's own map; a key present in both takes the
      // poster's value.
      for (const auto& [key, value] : poster) attachment[key] = value;
    }
    // Covers the upload and the thumbnail, both of which suspend: nothing is posted for a session
    // that ended during either.
    session.check();
    json::object body{{"client_id", clientId},
                      {"kind", kind},
                      {"text", caption},
                      {"_attachments", json::array{std::move(attachment)}}};
    co_await _postMessage(conversationId, pending, std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _sendFailed(pending, failure);
  _setSendProgress(clientId, std::nullopt);
  if (failure) std::rethrow_exception(failure);
}

engine::Task<void> AppState::sendVoice(std::int64_t conversationId, files::Bytes bytes, std::string mime,
                                       std::string name, std::int64_t durationMs,
                                       std::optional<std::int64_t> replyToId, std::vector<int> wave) {
  // Checked before anything is registered, so an oversized recording leaves no pending message and
  // no retry action. A size equal to the limit passes.
  if (static_cast<std::int64_t>(bytes.size()) > maxUploadBytes()) throw api::ApiException(413, "too_large", name);
  api::Message pending = _addPending(conversationId, "voice", "", replyToId);
  // The recording is copied into the action, since the moves below empty the parameters.
  _retryActions[*pending.clientId] = [this, conversationId, pending, bytes, mime, name, durationMs, wave] {
    return _sendVoice(conversationId, pending, bytes, mime, name, durationMs, wave);
  };
  co_await _sendVoice(conversationId, std::move(pending), std::move(bytes), std::move(mime), std::move(name),
                      durationMs, std::move(wave));
}

engine::Task<void> AppState::_sendVoice(std::int64_t conversationId, api::Message pending, files::Bytes bytes,
                                        std::string mime, std::string name, std::int64_t durationMs,
                                        std::vector<int> wave) {
  const SessionToken session = sessionToken();
  std::exception_ptr failure;
  try {
    co_await _checkCanSend(conversationId);
    session.check();
    json::object attachment =
        co_await _uploadEncrypted(conversationId, std::move(name), std::move(mime), std::move(bytes), durationMs);
    // Without levels the key is left out altogether, rather than sent as an empty array.
    if (!wave.empty()) {
      json::array levels;
      for (int level : wave) levels.push_back(level);
      attachment["wave"] = std::move(levels);
    }
    json::object body{{"client_id", pending.clientId.value_or("")},
                      {"kind", "voice"},
                      {"text", ""},
                      {"_attachments", json::array{std::move(attachment)}}};
    // Taken from the pending copy, which the retry action holds too, so a second attempt answers
    // the same message.
    if (pending.replyToId) body["reply_to_id"] = *pending.replyToId;
    co_await _postMessage(conversationId, pending, std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _sendFailed(pending, failure);
    std::rethrow_exception(failure);
  }
}

}  // namespace zunt::state
