#include "widgets/chat_media.h"

#include <algorithm>

#include "state/links.h"

namespace zunt::widgets {

namespace {

// Whether the text may hold an address at all: every one has "://" after its scheme or begins
// with "www." (any case). Most texts have neither, and are spared the pattern's matcher.
bool mayHoldLink(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return true;
  for (std::size_t dot = text.find('.', 3); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    const auto w = [&](std::size_t i) { return (text[i] | 0x20) == 'w'; };
    if (w(dot - 3) && w(dot - 2) && w(dot - 1)) return true;
  }
  return false;
}

}  // namespace

bool MediaItem::isImage() const { return attachment.mime.starts_with("image/"); }
bool MediaItem::isVideo() const { return attachment.mime.starts_with("video/"); }

ChatMedia::ChatMedia(const std::vector<api::Message>& messages, api::Time now) {
  for (const api::Message& message : messages) {
    if (message.id <= 0 || message.deletedAt || message.isExpired(now) || message.e2eeUnreadable()) continue;
    for (const api::AttachmentRef& attachment : message.attachments) {
      MediaItem item{attachment, message};
      if (item.isImage())
        images.push_back(std::move(item));
      else if (item.isVideo())
        videos.push_back(std::move(item));
      else
        files.push_back(std::move(item));
    }
    if (message.text.empty() || message.isSystem() || message.isAlert() || !mayHoldLink(message.text)) continue;
    for (std::size_t i = 0, n = state::findLinks(std::string_view(message.text)).size(); i < n; ++i)
      links.push_back(MediaLink{message.id, message.createdAt});
  }
}

std::vector<const MediaItem*> ChatMedia::visual() const {
  std::vector<const MediaItem*> all;
  all.reserve(images.size() + videos.size() + files.size());
  for (const auto* list : {&images, &videos, &files})
    for (const MediaItem& item : *list) all.push_back(&item);
  std::stable_sort(all.begin(), all.end(), [](const MediaItem* a, const MediaItem* b) {
    if (a->message.createdAt != b->message.createdAt) return a->message.createdAt > b->message.createdAt;
    return a->message.id > b->message.id;
  });
  return all;
}

std::uint64_t ChatMedia::markOf(const std::vector<api::Message>& messages) {
  // FNV-style mixing of what makes a message's media: its identity and version, its text's and
  // attachments' extent, whether it is deleted and whether it is open.
  std::uint64_t mark = 1469598103934665603ull ^ messages.size();
  const auto mix = [&mark](std::uint64_t value) { mark = (mark ^ value) * 1099511628211ull; };
  for (const api::Message& message : messages) {
    mix(static_cast<std::uint64_t>(message.id));
    mix(static_cast<std::uint64_t>(message.seq));
    mix(message.text.size());
    mix(message.attachments.size());
    mix(message.deletedAt ? 1 : 0);
    mix(static_cast<std::uint64_t>(message.e2eeState));
  }
  return mark;
}

}  // namespace zunt::widgets
