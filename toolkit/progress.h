// Material progress indicators, determinate (a fraction) or indeterminate (none): the circular one,
// a 4 px arc in the primary colour, and the linear one, a 4 px bar over its track. Drawn on the
// frame clock while shown; they stop drawing when hidden.
#pragma once

#include <gtkmm/drawingarea.h>

#include <optional>

namespace zunt::toolkit {

// What both share: the value, and the frame-clock ticks of the indeterminate motion while shown.
class ProgressIndicator : public Gtk::DrawingArea {
 public:
  // A fraction in [0, 1] (clamped), or none for the indeterminate motion.
  void setValue(std::optional<double> value);
  std::optional<double> value() const { return value_; }

 protected:
  explicit ProgressIndicator(const char* shape);
  void on_map() override;
  void on_unmap() override;
  // Seconds on the frame clock, the pace of the indeterminate motion.
  double frameSeconds();

 private:
  void updateTicking();
  std::optional<double> value_;
  guint tick_ = 0;
};

class CircularProgress : public ProgressIndicator {
 public:
  explicit CircularProgress(int diameter = 40, double stroke = 4);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double stroke_;
};

class LinearProgress : public ProgressIndicator {
 public:
  LinearProgress();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace zunt::toolkit
