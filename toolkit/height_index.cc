#include "toolkit/height_index.h"

namespace zunt::toolkit {

HeightIndex::HeightIndex(std::vector<double> heights) : heights_(std::move(heights)) {
  const std::size_t n = heights_.size();
  tree_.assign(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += heights_[i - 1];
    total_ += heights_[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
  topBit_ = 1;
  while (topBit_ * 2 <= n) topBit_ *= 2;
}

void HeightIndex::set(std::size_t row, double height) {
  const double delta = height - heights_[row];
  if (delta == 0) return;
  heights_[row] = height;
  total_ += delta;
  for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

double HeightIndex::offsetOf(std::size_t row) const {
  double sum = 0;
  for (std::size_t i = row; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

std::size_t HeightIndex::rowAt(double offset) const {
  const std::size_t n = heights_.size();
  if (offset < 0) return 0;
  // Descends the tree to the longest prefix whose sum stays at or below `offset`: the row after it
  // is the one covering the offset.
  std::size_t pos = 0;
  double rest = offset;
  for (std::size_t step = topBit_; step > 0; step /= 2) {
    const std::size_t next = pos + step;
    if (next <= n && tree_[next] <= rest) {
      pos = next;
      rest -= tree_[next];
    }
  }
  return pos < n ? pos : n - 1;
}

}  // namespace zunt::toolkit
