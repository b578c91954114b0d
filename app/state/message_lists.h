// Each conversation's held messages, keyed by conversation id, with a revision per conversation.
//
// Every non-const access marks what it could change: one conversation for a keyed access
// (`operator[]`, `find`, `erase`, `insert_or_assign`), every conversation for a walk or a
// clearing. Derived figures (the frequent contacts' counts) keep the revision they were computed
// at and are recomputed only for the conversations marked since. Marking on access rather than on
// the change itself may recompute for nothing; it never keeps a figure past a change, as long as
// no reference taken from a non-const access is written through after a later derived read
// (nothing in the state holds one across an await).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "api/models/message.h"

namespace zunt::state {

class MessageLists {
 public:
  using Map = std::map<std::int64_t, std::vector<api::Message>>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  std::vector<api::Message>& operator[](std::int64_t id) {
    mark(id);
    return lists_[id];
  }
  iterator find(std::int64_t id) {
    mark(id);
    return lists_.find(id);
  }
  const_iterator find(std::int64_t id) const { return lists_.find(id); }
  // The lists from `id` on may all be reached from what it returns.
  iterator lower_bound(std::int64_t id) {
    markAll();
    return lists_.lower_bound(id);
  }
  const_iterator lower_bound(std::int64_t id) const { return lists_.lower_bound(id); }
  template <typename List>
  void insert_or_assign(std::int64_t id, List&& list) {
    mark(id);
    lists_.insert_or_assign(id, std::forward<List>(list));
  }
  std::size_t erase(std::int64_t id) {
    mark(id);
    return lists_.erase(id);
  }
  iterator erase(iterator at) {
    mark(at->first);
    return lists_.erase(at);
  }
  void clear() {
    markAll();
    lists_.clear();
  }

  iterator begin() {
    markAll();
    return lists_.begin();
  }
  // The end reaches no list: it marks nothing, so that `find(id) == end()` marks only `id`.
  iterator end() { return lists_.end(); }
  const_iterator begin() const { return lists_.begin(); }
  const_iterator end() const { return lists_.end(); }
  std::size_t size() const { return lists_.size(); }
  bool empty() const { return lists_.empty(); }
  bool contains(std::int64_t id) const { return lists_.contains(id); }

  // Above 0, and higher after every access that may have changed conversation `id`'s list.
  std::uint64_t revision(std::int64_t id) const {
    const auto marked = marks_.find(id);
    return std::max(wholeMark_, marked == marks_.end() ? 0 : marked->second);
  }

 private:
  void mark(std::int64_t id) { marks_[id] = ++counter_; }
  void markAll() {
    wholeMark_ = ++counter_;
    marks_.clear();
  }

  Map lists_;
  std::map<std::int64_t, std::uint64_t> marks_;
  std::uint64_t counter_ = 1;
  std::uint64_t wholeMark_ = 1;
};

}  // namespace zunt::state
