// Maps and sets that keep insertion order: iteration, and so the persisted "e2ee" document, follow
// the order in which keys were first added. Setting a key that is already present keeps its place;
// erasing it and adding it again moves it to the end.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zunt::e2ee {

template <typename K, typename V>
class InsertionMap {
 public:
  using Item = std::pair<K, V>;

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  bool contains(const K& key) const { return index_.contains(key); }

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }

  // Replaces the value in place, or appends the key.
  V& set(const K& key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(key, std::move(value));
    return items_.back().second;
  }

  // The value, appended default-built when absent.
  V& at(const K& key) {
    if (V* existing = find(key)) return *existing;
    return set(key, V{});
  }

  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(it);
    for (std::size_t i = at; i < items_.size(); ++i) index_[items_[i].first] = i;
    return true;
  }

  void clear() {
    items_.clear();
    index_.clear();
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  std::vector<Item> items_;
  std::unordered_map<K, std::size_t> index_;
};

template <typename K>
class InsertionSet {
 public:
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  bool contains(const K& key) const { return index_.contains(key); }

  // True when the key was not there yet.
  bool insert(const K& key) {
    if (contains(key)) return false;
    index_.emplace(key, items_.size());
    items_.push_back(key);
    return true;
  }

  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(it);
    for (std::size_t i = at; i < items_.size(); ++i) index_[items_[i]] = i;
    return true;
  }

  void clear() {
    items_.clear();
    index_.clear();
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<K>& items() const { return items_; }

 private:
  std::vector<K> items_;
  std::unordered_map<K, std::size_t> index_;
};

}  // namespace zunt::e2ee
