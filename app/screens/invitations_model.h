// What the add-contact page and its list of sent requests and invitations show, decided without a
// display: the invitation card, the text after an add, how the outcome of an invitation is told,
// an invitation row, and the entries of the sent list in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/me.h"
#include "api/models/user_info.h"

namespace zunt::screens {

// The invitation card: the first case that applies.
struct QuotaCard {
  enum class Kind { closed, unlimited, weekly } kind = Kind::weekly;
  std::string icon;       // closed and unlimited: the row's icon
  std::string text;       // closed and unlimited: the row's text; weekly: the help line
  double fraction = 0;    // weekly: the bar, used / quota clamped, 1 for a quota of 0
  bool reached = false;   // weekly: the bar and the count line in the error colour
  std::string countText;  // weekly: "invite_quota" or "invite_quota_reached"
};
QuotaCard quotaCard(const api::Me& me);

// The add result's kind as the server names it, whether the mail went out, whether the answer
// carried an invitation, and the address sent.
struct AddOutcome {
  std::string result;
  bool emailSent = false;
  bool hasInvitation = false;
  std::string email;
};
// The message bar's text after an add; none when the invitation's own report tells it
// (`showInvitationResult`).
std::optional<std::string> addResultText(const AddOutcome& outcome);

// How an invitation's sending is told: a message bar with its text, or the dialog with the link.
struct InvitationReport {
  bool dialog = false;
  std::string text;  // the message bar's text when not a dialog
};
// A mail that went out: "invitation_sent" (or "invitation_resent"); not mailed but holding a link:
// the dialog; neither mailed nor holding a link: "invitation_mail_failed", never a success.
InvitationReport invitationReport(const api::Invitation& invitation, bool mailed, bool resent);

// One invitation of the sent list.
struct InvitationRow {
  std::string key;       // "inv-<id>-<archived>"
  std::string icon;      // by status
  std::string subtitle;  // the state text, " · ", when it was sent
  bool resend = false;
  bool revoke = false;
};
// `lang` and `now` for when it was sent; the expiry's date in the numeric form.
InvitationRow invitationRow(const api::Invitation& invitation, bool invitesClosed, std::string_view lang,
                            api::Time now);
// The state text alone ("status_pending", "status_expired" with the expiry's date, ...).
std::string invitationState(const api::Invitation& invitation);

// The entries of the sent list, top to bottom.
struct SentEntry {
  enum class Kind { header, request, invitation, loading, none, archive } kind;
  std::string headerKey;  // header: the text key of its title
  std::size_t index = 0;  // request, invitation: the position in the list it comes from
  bool archived = false;  // request, invitation: drawn at 80 % in the open archive
  int count = 0;          // archive: the number of archived rows
  bool operator==(const SentEntry&) const = default;
};
// `invitations` is none until the first load succeeded.
std::vector<SentEntry> sentEntries(const std::vector<api::ContactRequest>& outgoing,
                                   const std::optional<std::vector<api::Invitation>>& invitations, bool archiveOpen);

// The subtitle of a sent request: when it was last sent, else "status_pending".
std::string requestSubtitle(const api::ContactRequest& request, std::string_view lang, api::Time now);

}  // namespace zunt::screens
