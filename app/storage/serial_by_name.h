// Turns per name: asynchronous steps on the same name run one after another, in the order they
// asked, while steps on other names run freely. The local store uses it so that two writes of one
// blob land on disk in the order they were made, whatever each of them waits for in between.
//
//   auto turn = co_await serial.turn(name);   // held until `turn` is destroyed
//
// Everything happens on the main loop. A task destroyed while it waits for its turn gives it up.
#pragma once

#include <glib.h>

#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zunt::storage {

class SerialByName {
  struct Waiter {
    std::coroutine_handle<> handle;
    bool alive = true;
    bool granted = false;
  };
  struct Slot {
    std::deque<std::shared_ptr<Waiter>> waiters;
  };
  struct State {
    State() : context(g_main_context_ref_thread_default()) {}
    ~State() { g_main_context_unref(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::map<std::string, Slot, std::less<>> slots;  // a name has a slot while someone holds its turn
    GMainContext* context;
    void release(const std::string& name, const std::shared_ptr<State>& self);
  };

 public:
  SerialByName() : state_(std::make_shared<State>()) {}
  SerialByName(const SerialByName&) = delete;
  SerialByName& operator=(const SerialByName&) = delete;

  class Turn {
   public:
    Turn() = default;
    Turn(std::weak_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {}
    Turn(Turn&& other) noexcept = default;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { release(); }
    void release();

   private:
    std::weak_ptr<State> state_;
    std::string name_;
  };

  class Awaiter {
   public:
    Awaiter(std::shared_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    ~Awaiter();
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h);
    Turn await_resume() { return Turn(state_, std::move(name_)); }

   private:
    std::shared_ptr<State> state_;
    std::string name_;
    std::shared_ptr<Waiter> waiter_;
  };

  Awaiter turn(std::string name) { return Awaiter(state_, std::move(name)); }
  // Names whose turn someone holds or waits for right now.
  std::vector<std::string> busyNames() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zunt::storage
