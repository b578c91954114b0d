// The signed-in account, as "/api/me" and the sign-in replies describe it.
#pragma once

#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zunt::api {

// A restriction of the account; exists only while its end lies ahead.
struct Restriction {
  // A reason code ("spam", "harassment", "impersonation", "illegal", "abuse") or the server's own
  // text; empty when none was given.
  std::string reason;
  Time until;

  // The restriction described by a "restriction" entry, or none when the entry is not an object,
  // has no readable "until", or has ended by `now`. A reason of the wrong type throws.
  static std::optional<Restriction> maybe(const boost::json::value& value, Time now = timeNow());
};

// The account. The typed fields are read once; the getters below read `raw` when asked, so that
// the snapshot can keep the server's object as it came and newer members are not lost. A getter
// that finds a value of the wrong type throws ModelFormatError.
class Me {
 public:
  static Me fromJson(const boost::json::object& map);
  static Me fromJson(const boost::json::value& value);

  std::optional<Restriction> restriction(Time now = timeNow()) const;
  bool hasPlan() const;
  std::string plan() const;
  std::optional<Time> planUntil() const;
  // The staff level; the role when none is given.
  std::string staff() const;
  std::string badge() const;
  bool hideBadge() const;
  bool invitesClosed() const;
  bool loginEmailCode() const;
  std::int64_t termsVersion() const;
  std::int64_t termsRequired() const;
  bool assistantAvailable() const;
  bool assistantAllowed() const;
  // Used space as a whole percentage of the quota; not clamped (over quota gives more than 100).
  // 100 for a quota of 0, none for an unlimited (negative) or unknown quota.
  std::optional<std::int64_t> storagePct() const;
  // The account's server space, which bounds the account's local cache.
  std::optional<std::int64_t> cacheMaxBytes() const;
  // A key of the account's level and space: it changes when any of them does.
  std::string entitlement() const;
  bool isAdmin() const { return role == "admin"; }

  // Merges a storage report into raw["storage"]; entries the report does not carry survive.
  void setStorage(const boost::json::object& report);
  void setAssistantAvailable(bool value);

  boost::json::object raw;
  std::int64_t id = 0;
  std::string email;
  std::string username;
  std::string displayName;
  std::string status;
  std::int64_t avatarVersion = 0;
  // "admin" marks an administrator.
  std::string role;
  std::string locale = "fr";
  bool totpEnabled = false;
  std::int64_t inviteQuota = 0;
  std::int64_t invitesUsed = 0;
  std::optional<Time> totpEnabledAt;
  std::optional<Time> totpLastUsedAt;
  bool e2eeRequired = false;
  // Handed to the other party of a call for caller identification; empty for none.
  std::string handsfreePhone;
  bool handsfreeHidden = false;

 private:
  Me() = default;
  const boost::json::object* storage() const;
};

}  // namespace zunt::api
