// Row heights held as numbers with their running sums: the offset of a row and the row at an offset
// in O(log n), a height changed in O(log n). Long lists lay out from this alone; no widget is as
// tall as the content.
#pragma once

#include <cstddef>
#include <vector>

namespace zunt::toolkit {

class HeightIndex {
 public:
  HeightIndex() = default;
  // Builds the sums of `heights` in O(n).
  explicit HeightIndex(std::vector<double> heights);

  std::size_t size() const { return heights_.size(); }
  bool empty() const { return heights_.empty(); }
  double height(std::size_t row) const { return heights_[row]; }
  void set(std::size_t row, double height);

  // Sum of the heights of the rows before `row` (row == size() gives the total).
  double offsetOf(std::size_t row) const;
  double total() const { return total_; }
  // The row covering `offset` (rows span [offsetOf(row), offsetOf(row) + height)); offsets below 0
  // give row 0, at or beyond the total the last row. Zero-height rows are never answered unless
  // every row after them is empty too. Undefined on an empty index.
  std::size_t rowAt(double offset) const;

 private:
  std::vector<double> heights_;
  std::vector<double> tree_;  // Fenwick tree, 1-based
  double total_ = 0;
  std::size_t topBit_ = 0;
};

}  // namespace zunt::toolkit
