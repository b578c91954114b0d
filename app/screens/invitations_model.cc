/*
 * Turns account, invitation and request data into the values the widgets draw, with texts already
 * translated. The functions keep no state and take the current time as an argument, so they can be
 * called in any order. A row's subtitle builds on invitationState, while sentEntries copies no
 * request or invitation: it gives positions in the caller's lists, which must be rebuilt whenever
 * those lists change.
 */
#include "screens/invitations_model.h"

#include <algorithm>

#include "l10n/tr.h"
#include "widgets/formatters.h"

namespace zunt::screens {

using l10n::tr;

QuotaCard quotaCard(const api::Me& me) {
  QuotaCard card;
  // Tested before the quota, so an account with a quota of -1 still sees the closed text when
  // invitations are closed.
  if (me.invitesClosed()) {
    card.kind = QuotaCard::Kind::closed;
    card.icon = "lock";
    card.text = tr("invites_closed_help");
    return card;
  }
  if (me.inviteQuota < 0) {
    card.kind = QuotaCard::Kind::unlimited;
    card.icon = "all_inclusive";
    card.text = tr("invite_unlimited");
    return card;
  }
  const std::int64_t quota = me.inviteQuota;
  // The negative quota has returned above, so the upper bound is at least 0, as std::clamp
  // requires. With a quota of 5, 7 used counts as 5 and -3 as 0.
  const std::int64_t used = std::clamp<std::int64_t>(me.invitesUsed, 0, quota);
  card.text = tr("invite_weekly_help", {{"quota", std::to_string(quota)}});
  // A quota of 0 would divide 0 by 0; the bar is drawn full instead, which agrees with `reached`,
  // as 0 >= 0.
  card.fraction = quota == 0 ? 1.0 : static_cast<double>(used) / static_cast<double>(quota);
  card.reached = used >= quota;
  card.countText = card.reached
                       ? tr("invite_quota_reached")
                       : tr("invite_quota", {{"used", std::to_string(used)}, {"quota", std::to_string(quota)}});
  return card;
}

std::optional<std::string> addResultText(const AddOutcome& outcome) {
  if (outcome.result == "invitation" && outcome.hasInvitation) return std::nullopt;
  if (outcome.result == "request") return tr("request_sent");
  if (outcome.result == "accepted") return tr("now_contacts");
  // Also reached by "invitation" without an invitation and by kinds not named above; for these the
  // mail alone decides.
  if (outcome.emailSent) return tr("invitation_sent", {{"email", outcome.email}});
  return tr("invitation_created_no_mail");
}

InvitationReport invitationReport(const api::Invitation& invitation, bool mailed, bool resent) {
  // An empty link counts as none, so the dialog does not open with nothing to show.
  const bool link = invitation.link && !invitation.link->empty();
  if (!mailed && link) return {true, {}};
  if (!mailed) return {false, tr("invitation_mail_failed", {{"email", invitation.email}})};
  return {false, tr(resent ? "invitation_resent" : "invitation_sent", {{"email", invitation.email}})};
}

std::string invitationState(const api::Invitation& invitation) {
  if (invitation.status == "expired") return tr("status_expired", {{"date", widgets::numericDate(invitation.expiresAt)}});
  // The status becomes part of the text key, so a new status needs a text of its own.
  return tr("status_" + invitation.status);
}

InvitationRow invitationRow(const api::Invitation& invitation, bool invitesClosed, std::string_view lang,
                            api::Time now) {
  InvitationRow row;
  // Archiving changes the key, from "inv-7-false" to "inv-7-true", so the two count as different
  // rows.
  row.key = "inv-" + std::to_string(invitation.id) + "-" + (invitation.archived ? "true" : "false");
  const std::string& status = invitation.status;
  row.icon = status == "pending" ? "schedule" : status == "used" ? "check_circle" : "block";
  row.subtitle = invitationState(invitation) + " · " + widgets::sentWhen(lang, invitation.createdAt, now);
  const bool mayResend = invitation.resendsLeft > 0 && !invitesClosed;
  // An expired invitation can be sent again but, unlike a pending one, has nothing left to revoke.
  row.resend = mayResend && (status == "pending" || status == "expired");
  row.revoke = status == "pending";
  return row;
}

std::vector<SentEntry> sentEntries(const std::vector<api::ContactRequest>& outgoing,
                                   const std::optional<std::vector<api::Invitation>>& invitations, bool archiveOpen) {
  std::vector<SentEntry> out;
  const auto entry = [](SentEntry::Kind kind, std::size_t index = 0, bool archived = false) {
    return SentEntry{kind, {}, index, archived, 0};
  };
  const bool anyOpenRequest =
      std::any_of(outgoing.begin(), outgoing.end(), [](const api::ContactRequest& r) { return !r.archived; });
  if (anyOpenRequest) {
    out.push_back({SentEntry::Kind::header, "outgoing_requests", 0, false, 0});
    for (std::size_t i = 0; i < outgoing.size(); ++i)
      if (!outgoing[i].archived) out.push_back(entry(SentEntry::Kind::request, i));
  }
  out.push_back({SentEntry::Kind::header, "invitations", 0, false, 0});
  // Starts with the requests; the loop below adds the archived invitations once they are loaded.
  int archived = static_cast<int>(
      std::count_if(outgoing.begin(), outgoing.end(), [](const api::ContactRequest& r) { return r.archived; }));
  if (!invitations) {
    out.push_back(entry(SentEntry::Kind::loading));
  } else {
    bool any = false;
    for (std::size_t i = 0; i < invitations->size(); ++i) {
      if ((*invitations)[i].archived) {
        ++archived;
        continue;
      }
      any = true;
      out.push_back(entry(SentEntry::Kind::invitation, i));
    }
    // Also added when invitations exist but every one is archived.
    if (!any) out.push_back(entry(SentEntry::Kind::none));
  }
  if (archived == 0) return out;
  out.push_back({SentEntry::Kind::archive, {}, 0, false, archived});
  if (!archiveOpen) return out;
  // Indexes still refer to the full lists, not to a position within the archive.
  for (std::size_t i = 0; i < outgoing.size(); ++i)
    if (outgoing[i].archived) out.push_back(entry(SentEntry::Kind::request, i, true));
  if (invitations) {
    for (std::size_t i = 0; i < invitations->size(); ++i)
      if ((*invitations)[i].archived) out.push_back(entry(SentEntry::Kind::invitation, i, true));
  }
  return out;
}

std::string requestSubtitle(const api::ContactRequest& request, std::string_view lang, api::Time now) {
  if (!request.lastSentAt) return tr("status_pending");
  return widgets::sentWhen(lang, *request.lastSentAt, now);
}

}  // namespace zunt::screens
