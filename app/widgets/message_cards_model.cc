/*
 * Picks the icon and accent of an alert from its state first and its kind second, so a recovered
 * "report" shows the green check and not the flag. An empty state counts as "info".
 */
#include "widgets/message_cards_model.h"

namespace zunt::widgets {

AlertLook alertLook(const api::AdminAlert& alert, bool dark) {
  constexpr std::uint32_t kAlertOrange = 0xFFD9822B;
  const std::uint32_t blue = dark ? 0xFF6AA8E8 : 0xFF1B6FB5;
  const std::string_view state = alert.state.empty() ? "info" : std::string_view(alert.state);
  if (state == "alert") return {alert.kind == "failover" ? "swap_horiz" : "warning_amber", kAlertOrange};
  // The success green of encryption, as e2eeGreen gives it.
  if (state == "recovered") return {"check_circle_outline", dark ? 0xFF3DDC84u : 0xFF1B873Fu};
  if (alert.kind == "report") return {"flag_outlined", blue};
  if (alert.kind == "welcome") return {"dns", blue};
  // Unknown states and kinds end here, so each alert gets a look.
  return {"info_outline", blue};
}

}  // namespace zunt::widgets
