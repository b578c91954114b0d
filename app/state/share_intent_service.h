// Content shared into the client from outside (a text, files or both), waiting to be sent to one
// chat. The desktop fills nothing today; a platform that shares into the client, and the tests,
// hand shares over through `receive`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/outgoing_file.h"

namespace zunt::state {

struct PendingShare {
  std::string text;
  std::vector<OutgoingFile> files;
};

class ShareIntentService {
 public:
  static ShareIntentService& shared();

  // Starts listening for shared content: nothing on the desktop.
  void start() {}
  // A share arrived: it becomes the pending one, and every listener is told.
  void receive(std::string text, std::vector<OutgoingFile> files = {});
  // Drops the pending share without telling anyone.
  void drop() { pending_.reset(); }
  // The pending share, or null. A new share is a new object: compare pointers to tell them apart.
  std::shared_ptr<const PendingShare> pending() const { return pending_; }

  // Told after each share that arrives, while `alive` lives.
  void addListener(std::function<void()> listener, std::weak_ptr<bool> alive);
  // The application frame's own listener.
  std::function<void()> onChanged;

 private:
  struct Listener {
    std::function<void()> call;
    std::weak_ptr<bool> alive;
  };
  std::shared_ptr<const PendingShare> pending_;
  std::vector<Listener> listeners_;
};

}  // namespace zunt::state
