/*
 * Turns drag messages from a method channel into calls on registered drop targets. Targets are
 * held as plain pointers in the order they were added, so a target has to be removed before it is
 * destroyed. A drag that enters gives the hover to the newest target that accepts files. A drop
 * clears the hover and then picks again, so the files go to whichever target accepts them at that
 * moment.
 */
#include "state/file_drop.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/method_channel.h"

namespace zunt::state {

LocalFiles localFiles(const std::vector<std::string>& paths) {
  LocalFiles out;
  for (const std::string& path : paths) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) continue;  // missing, or a link to nothing
    if (S_ISDIR(info.st_mode)) {
      out.skippedFolders = true;
    } else if (S_ISREG(info.st_mode)) {
      out.files.push_back(OutgoingFile::local(path));
    }
  }
  return out;
}

FileDrop& FileDrop::instance() {
  static FileDrop drop;
  return drop;
}

void FileDrop::add(FileDropTarget& target) {
  // Removing first keeps a single entry per target and moves one that is added again to the top.
  remove(target);
  targets_.push_back(&target);
}

void FileDrop::remove(FileDropTarget& target) {
  std::erase(targets_, &target);
  // The removed target gets no onFilesHover(false); forgetting it here keeps a later hover change
  // from calling through its pointer.
  if (hovered_ == &target) hovered_ = nullptr;
}

FileDropTarget* FileDrop::top() const {
  for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
    if ((*it)->acceptsFiles()) return *it;
  return nullptr;
}

void FileDrop::hover(FileDropTarget* target) {
  if (hovered_ == target) return;
  // The new target is recorded before either callback runs, so a callback that leads back here
  // sees the new state.
  FileDropTarget* previous = std::exchange(hovered_, target);
  if (previous != nullptr) previous->onFilesHover(false);
  if (target != nullptr) target->onFilesHover(true);
}

bool FileDrop::entered() {
  FileDropTarget* target = top();
  hover(target);
  return target != nullptr;
}

void FileDrop::exited() { hover(nullptr); }

bool FileDrop::dropped(const std::vector<std::string>& paths) {
  hover(nullptr);
  FileDropTarget* target = top();
  if (target == nullptr) return false;
  LocalFiles local = localFiles(paths);
  target->onFilesDropped(std::move(local.files), local.skippedFolders);
  return true;
}

void FileDrop::listen(engine::Messenger& messenger) {
  channel_ = std::make_unique<engine::MethodChannel>(messenger, "app.brelwood.zunt/drop");
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodChannel::Result> result) {
    if (call.method == "entered") {
      result->success(engine::Value(entered()));
    } else if (call.method == "exited") {
      exited();
      result->success();
    } else if (call.method == "dropped") {
      std::vector<std::string> paths;
      if (const auto* list = call.arguments.get<engine::ValueList>())
        for (const engine::Value& item : *list)
          if (const auto* path = item.get<std::string>()) paths.push_back(*path);
      result->success(engine::Value(dropped(paths)));
    } else {
      result->notImplemented();
    }
  });
}

}  // namespace zunt::state
