/*
 * Turns what the clipboard holds into files to send, asking the runner over a method channel. A
 * read first gets a summary reply, prefers a non-empty file list to an image, and fetches the
 * image bytes with a second call only once the flags and the text allow it. Any outcome without
 * files or skipped folders ends as nullopt. The channel exists only after listen(), so a read
 * before it gives nullopt too.
 */
#include "state/clipboard_files.h"

#include <glib.h>

#include <ctime>

namespace zunt::state {

namespace {

constexpr const char* kChannel = "app.brelwood.zunt/clipboard";

// White space as regular expressions know it (\s), Unicode's included.
bool isSpace(gunichar c) { return g_unichar_isspace(c) || c == 0xFEFF; }

}  // namespace

ClipboardFiles& ClipboardFiles::instance() {
  static ClipboardFiles files;
  return files;
}

void ClipboardFiles::listen(engine::Messenger& messenger) {
  channel_ = std::make_unique<engine::MethodChannel>(messenger, kChannel);
}

bool ClipboardFiles::onlyAddress(std::string_view text) {
  // The g_utf8 steps below need valid UTF-8; on broken bytes they could run past the end.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end && isSpace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  bool scheme = false;
  for (std::string_view s : {"http:", "https:", "file:", "data:", "blob:"})
    if (rest.starts_with(s)) {
      p += s.size();
      scheme = true;
      break;
    }
  if (!scheme) return false;
  // The address runs to the first white space; only white space may follow it.
  while (p < end && !isSpace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  while (p < end && isSpace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  return p == end;
}

OutgoingFile ClipboardFiles::pastedImage(files::Bytes png, engine::WallTime now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
  // The stamp has 8 + 1 + 6 = 15 characters, as in "image-20260102T030405.png".
  return OutgoingFile::inMemory(std::string("image-") + std::string(stamp).substr(0, 15) + ".png", std::move(png));
}

engine::Task<std::optional<LocalFiles>> ClipboardFiles::read(std::function<engine::Task<std::string>()> plainText) {
  if (!channel_) co_return std::nullopt;
  const engine::MethodResponse reply = co_await channel_->invoke("read");
  if (!reply.isSuccess()) co_return std::nullopt;
  if (const engine::Value* files = reply.value.find("files")) {
    if (const auto* list = files->get<engine::ValueList>(); list && !list->empty()) {
      std::vector<std::string> paths;
      for (const engine::Value& v : *list)
        if (const auto* s = v.get<std::string>()) paths.push_back(*s);
      LocalFiles local = localFiles(paths);
      // Folders alone still give a result with no files, so the caller can learn that they were
      // skipped.
      if (local.files.empty() && !local.skippedFolders) co_return std::nullopt;
      co_return local;
    }
  }
  const engine::Value* image = reply.value.find("image");
  if (!image || !image->is<bool>() || !*image->get<bool>()) co_return std::nullopt;
  const engine::Value* text = reply.value.find("text");
  if (text && text->is<bool>() && *text->get<bool>()) {
    std::string plain;
    if (plainText) plain = co_await plainText();
    // Without a text reader `plain` stays empty, which is no address, so the text paste wins.
    if (!onlyAddress(plain)) co_return std::nullopt;
  }
  const engine::MethodResponse png = co_await channel_->invoke("image");
  if (!png.isSuccess()) co_return std::nullopt;
  const engine::Value* bytes = png.value.find("png");
  const auto* data = bytes ? bytes->get<engine::Bytes>() : nullptr;
  if (!data || data->empty()) co_return std::nullopt;
  LocalFiles out;
  out.files.push_back(pastedImage(files::Bytes(data->begin(), data->end()), engine::Clock::system().now()));
  co_return out;
}

}  // namespace zunt::state
