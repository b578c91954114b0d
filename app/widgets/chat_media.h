// A chat's media as the profile and the group page summarise it: the images, videos, other files
// and links found in the held messages. Built in plain code from a list of messages; the media
// area's gallery grows it into its screens.
#pragma once

#include <cstdint>
#include <vector>

#include "api/models/message.h"

namespace zunt::widgets {

// One attachment with the message that carries it (the viewers show its sender and date).
struct MediaItem {
  api::AttachmentRef attachment;
  api::Message message;
  bool isImage() const;
  bool isVideo() const;
};

// One address found in a message's text.
struct MediaLink {
  std::int64_t messageId = 0;
  api::Time createdAt;
};

class ChatMedia {
 public:
  // Messages in store order; pending, deleted, expired and unopened ones carry no media.
  ChatMedia(const std::vector<api::Message>& messages, api::Time now);

  std::vector<MediaItem> images, videos, files;
  std::vector<MediaLink> links;
  // Images, videos and other files in one list, newest first.
  std::vector<const MediaItem*> visual() const;
  std::size_t count() const { return images.size() + videos.size() + files.size() + links.size(); }
  bool isEmpty() const { return count() == 0; }

  // A mark of what the held messages are: it changes whenever a message arrives, goes, is edited,
  // deleted, opened or gets its attachments, so a summary is made again only then.
  static std::uint64_t markOf(const std::vector<api::Message>& messages);
};

}  // namespace zunt::widgets
