// Files dragged from the desktop onto the window: the runner's "drop" channel tells when a drag
// enters, leaves and drops; the topmost registered target that accepts files gets the hover and
// the files. `localFiles` turns dropped paths into files to send.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "state/outgoing_file.h"

namespace zunt::engine {
class Messenger;
class MethodChannel;
}  // namespace zunt::engine

namespace zunt::state {

class FileDropTarget {
 public:
  virtual ~FileDropTarget() = default;
  virtual bool acceptsFiles() const = 0;
  virtual void onFilesHover(bool hovering) = 0;
  virtual void onFilesDropped(std::vector<OutgoingFile> files, bool skippedFolders) = 0;
};

// Regular files (links followed) become local files; a folder sets `skippedFolders`; anything
// else (a pipe, a device, a missing path) is left out.
struct LocalFiles {
  std::vector<OutgoingFile> files;
  bool skippedFolders = false;
};
LocalFiles localFiles(const std::vector<std::string>& paths);

class FileDrop {
 public:
  // The one registry of the window's targets.
  static FileDrop& instance();

  void add(FileDropTarget& target);
  void remove(FileDropTarget& target);

  // A drag entered: whether a target takes files; the hover goes to that target.
  bool entered();
  void exited();
  // The drag dropped these paths: the target that accepts files gets them. False when none does.
  bool dropped(const std::vector<std::string>& paths);

  // Answers the runner's drop channel on `messenger` ("entered", "exited", "dropped").
  void listen(engine::Messenger& messenger);

 private:
  FileDropTarget* top() const;
  void hover(FileDropTarget* target);

  std::vector<FileDropTarget*> targets_;
  FileDropTarget* hovered_ = nullptr;
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace zunt::state
