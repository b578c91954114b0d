// Tasks that an owner starts and nobody awaits, ended together with the owner.
//
// spawn() runs a task as engine::spawn does (at once, until it really suspends; what escapes it is
// logged, and it counts in spawnedTaskCount()), but the scope keeps hold of it until it ends.
// cancel(), and the scope's destruction, destroy every task still suspended together with whatever
// it awaits: the awaiters give up their timers, GIO calls, worker results and completions, so
// nothing resumes it later. An owner whose background tasks touch `this` after an await keeps a
// scope and cancels it first thing in its destructor: a reply, a timer or a posted continuation
// that comes after the owner is gone then finds no task to resume.
//
// cancel() must not run from inside one of the scope's own tasks (a coroutine cannot destroy
// itself while it runs).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "engine/task.h"

namespace zunt::engine {

class TaskScope {
 public:
  TaskScope() = default;
  ~TaskScope() { cancel(); }
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  void spawn(Task<void> task, std::string name = "task");
  // Destroys every task of the scope that has not ended; the scope takes new tasks afterwards.
  void cancel();
  // Tasks started here that have neither ended nor been cancelled.
  std::size_t running() const { return running_.size(); }

 private:
  struct Run;
  static Run run(Task<void> task, std::string name, TaskScope* scope);

  // The frames of the running tasks' wrappers (coroutine addresses).
  std::unordered_set<void*> running_;
};

namespace detail {
// The count behind spawnedTaskCount(), shared by spawn and every scope.
int& spawnedTasks();
// Logs the exception being handled as what escaped the detached task `name`.
void logEscaped(const std::string& name);
}  // namespace detail

}  // namespace zunt::engine
