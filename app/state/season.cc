#include "state/season.h"

#include <glib.h>

namespace zunt::state {

bool isChristmasSeason(engine::WallTime time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  GDateTime* local = g_date_time_new_from_unix_local(seconds);
  if (!local) return false;
  const int month = g_date_time_get_month(local);
  const int day = g_date_time_get_day_of_month(local);
  g_date_time_unref(local);
  return month == 12 || (month == 1 && day <= 6);
}

}  // namespace zunt::state
