#include "storage/serial_by_name.h"

#include <utility>

#include "engine/worker.h"

namespace zunt::storage {

void SerialByName::State::release(const std::string& name, const std::shared_ptr<State>& self) {
  auto it = slots.find(name);
  if (it == slots.end()) return;
  auto& waiters = it->second.waiters;
  while (!waiters.empty()) {
    std::shared_ptr<Waiter> next = std::move(waiters.front());
    waiters.pop_front();
    if (!next->alive) continue;
    // The slot stays taken for `next`. It resumes from the loop rather than inside the releasing
    // step, which may be unwinding or about to touch what the next step changes.
    next->granted = true;
    std::weak_ptr<State> weak = self;
    engine::detail::postToContext(context, [weak, next, name] {
      if (next->alive) {
        next->handle.resume();
        return;
      }
      // Its task went away between the grant and now: hand the turn on.
      if (auto state = weak.lock()) state->release(name, state);
    });
    return;
  }
  slots.erase(it);
}

SerialByName::Turn& SerialByName::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    name_ = std::move(other.name_);
  }
  return *this;
}

void SerialByName::Turn::release() {
  if (auto state = std::exchange(state_, {}).lock()) state->release(name_, state);
}

SerialByName::Awaiter::~Awaiter() {
  // Destroyed before its turn came (its task was destroyed): the queue skips it. Once granted,
  // the turn belongs to the Turn handed out, or is passed on by the posted resumption.
  if (waiter_) waiter_->alive = false;
}

bool SerialByName::Awaiter::await_ready() {
  auto it = state_->slots.find(name_);
  if (it == state_->slots.end()) {
    state_->slots.emplace(name_, Slot{});
    return true;
  }
  return false;
}

void SerialByName::Awaiter::await_suspend(std::coroutine_handle<> h) {
  waiter_ = std::make_shared<Waiter>();
  waiter_->handle = h;
  state_->slots.find(name_)->second.waiters.push_back(waiter_);
}

std::vector<std::string> SerialByName::busyNames() const {
  std::vector<std::string> names;
  for (const auto& [name, slot] : state_->slots) names.push_back(name);
  return names;
}

}  // namespace zunt::storage
