// The user's application-wide choices: language, theme, accent, seasons, swipes, notifications,
// wallpaper, footer, upload maximum and automatic downloads.
#include <glib.h>

#include <boost/json.hpp>

#include <limits>

#include "crypto/base64.h"
#include "l10n/languages.h"
#include "state/app_state.h"
#include "state/season.h"
#include "storage/local_db.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

// There is no default label, so a compiler can warn when a new mode lacks its case.
std::string_view themeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::system:
      break;
  }
  return "system";
}

// Blank-only text gives an empty string, which setFooter treats as nothing to store.
std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(blanks);
  // Both positions are inclusive, hence the + 1: " ab " gives start 1, end 2 and length 2.
  return std::string(text.substr(start, end - start + 1));
}

// A reply's number as a whole number, truncating a fraction; none for anything else.
std::optional<std::int64_t> wholeNumber(const json::value* value) {
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64()) return std::nullopt;  // beyond any sensible size
  if (value->is_double()) {
    const double d = value->get_double();
    // Casting a double outside the int64 range is undefined, so the bounds stay just inside it;
    // NaN fails both comparisons. 25.9 becomes 25 and -1.5 becomes -1.
    if (d > -9.2e18 && d < 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// ---- language ----

std::optional<std::string> AppState::systemLanguage() const {
  if (!services_.systemLocales) return std::nullopt;
  const std::vector<std::string> locales = services_.systemLocales();
  return l10n::spokenLang(locales);
}

// Compares the system language with the one noted earlier, so that only a change since then can
// overrule a stored choice. With "fr" noted, "fr" stored as the choice and "de" reported now,
// setLocale("de") runs; with nothing noted yet, "de" is noted and the choice stays.
void AppState::followSystemLanguage() {
  const std::optional<std::string> system = systemLanguage();
  if (!system) return;
  const std::optional<std::string> seen = prefs.getString("system_lang");
  if (seen == system) return;
  // The earlier value is already held in seen, so this write does not disturb the first-run test
  // at the end.
  background(prefs.setString("system_lang", *system), "system_lang");
  if (*system == locale) return;
  if (!prefs.contains("locale")) {
    // The user never chose: follow the system without storing a choice.
    setLocaleField(*system);
    notifyListeners();
    return;
  }
  // A stored choice gives way to a change of the system language, never on the first run.
  if (seen) background(setLocale(*system), "setLocale");
}

// Applies and stores the language before telling the server, so the choice holds without a
// connection. Signed out, it stops there; signed in, the push refresh follows even when the
// request failed.
engine::Task<void> AppState::setLocale(std::string language) {
  setLocaleField(language);
  co_await prefs.setString("locale", language);
  notifyListeners();
  if (!me || signingOut) co_return;
  try {
    co_await api.patch("/api/me", json::object{{"locale", language}});
  } catch (...) {
    // The server learns the language at the next change or sign-in.
  }
  co_await _refreshWebPush();
}

// ---- theme, accent and seasons ----

engine::Task<void> AppState::setThemeMode(ThemeMode mode) {
  themeMode = mode;
  co_await prefs.setString("theme", std::string(themeName(mode)));
  notifyListeners();
}

engine::Task<void> AppState::setAccent(AccentColor color) {
  accent = color;
  co_await prefs.setString("accent", std::string(accentName(color)));
  notifyListeners();
}

std::optional<AccentColor> AppState::_storedAccent() const {
  const std::optional<std::string> name = prefs.getString("accent");
  if (!name) return std::nullopt;
  return accentFromName(*name);
}

AccentColor AppState::_defaultAccent() const { return christmas() ? AccentColor::pine : AccentColor::blue; }

bool AppState::seasonalDecor() const { return prefs.getBool("seasonal_decor").value_or(true); }

bool AppState::christmas() const { return seasonalDecor() && isChristmasSeason(clock_.now()); }

engine::Task<void> AppState::setSeasonalDecor(bool on) {
  co_await prefs.setBool("seasonal_decor", on);
  // Worked out after the write because christmas() reads the switch just stored. In season and
  // without a stored accent, switching the decor off turns pine into blue; a stored accent wins
  // either way.
  accent = _storedAccent().value_or(_defaultAccent());
  notifyListeners();
}

// ---- swipes ----

SwipeAction AppState::swipeLeft() const {
  const std::optional<std::string> name = prefs.getString("swipe_left");
  // An unset preference and a name that fromName does not know both end at the default action.
  return (name ? SwipeAction::fromName(*name) : std::nullopt).value_or(SwipeAction::forward);
}

SwipeAction AppState::swipeRight() const {
  const std::optional<std::string> name = prefs.getString("swipe_right");
  return (name ? SwipeAction::fromName(*name) : std::nullopt).value_or(SwipeAction::reply);
}

engine::Task<void> AppState::setSwipeAction(SwipeAction action, bool right) {
  co_await prefs.setString(right ? "swipe_right" : "swipe_left", std::string(action.name()));
  notifyListeners();
}

// ---- notifications ----

bool AppState::notifOff() const { return prefs.getBool("notif_off").value_or(false); }

bool AppState::notifPrivate() const { return prefs.getBool("notif_private").value_or(false); }

engine::Task<void> AppState::setNotifOff(bool on) {
  co_await prefs.setBool("notif_off", on);
  notifyListeners();
  if (me && !signingOut) co_await _refreshApplePush();
}

engine::Task<void> AppState::setNotifPrivate(bool on) {
  co_await prefs.setBool("notif_private", on);
  notifyListeners();
  if (me && !signingOut) co_await _refreshWebPush();
}

engine::Task<void> AppState::_refreshWebPush() {
  platform_->webPushRefresh();
  co_await _refreshApplePush();
  co_await tellNotify();
}

// Only mobile systems register for pushes; there is nothing to refresh on the desktop.
engine::Task<void> AppState::_refreshApplePush() { co_return; }

void AppState::notifyChanged() {
  _notifyTimer = clock_.startTimer(kNotifyDebounce, [this] { background(tellNotify(), "tellNotify"); });
}

// Sends the notification settings only when they differ from the last ones the server accepted.
// The session is looked at again after each wait, because the account may have changed meanwhile.
engine::Task<void> AppState::tellNotify() {
  if (!me) co_return;
  const SessionToken session = sessionToken();
  try {
    const std::int64_t user = me->id;
    const std::optional<std::string> zone = co_await platform_->timeZoneName();
    DeviceSettings& settings = device();
    json::object body;
    body["direct"] = settings.notifyDirect();
    body["groups"] = settings.notifyGroups();
    body["reactions"] = settings.notifyReactions();
    // Quiet hours go out only when they are switched on, the zone is known and the two ends
    // differ; otherwise both fields are absent from the body.
    if (settings.quietHours() && zone && settings.quietFrom() != settings.quietTo()) {
      body["quiet_from"] = settings.quietFrom();
      body["quiet_to"] = settings.quietTo();
    }
    body["tz"] = zone.value_or("UTC");
    const std::string sound = settings.notifySound();
    body["sound"] = sound;
    // The user's number is part of the key, so equal settings under another account are still
    // sent.
    const std::string key = std::to_string(user) + json::serialize(body);
    if (key == _notifySent) co_return;
    if (!session.current() || !me || me->id != user) co_return;
    co_await platform_->appleInstallSound(sound);
    session.check();
    co_await api.put("/api/me/notify", std::move(body));
    // Noted only after the request succeeded and for the same session; noting it earlier would
    // suppress the retry after a failure.
    if (session.current()) _notifySent = key;
  } catch (...) {
    // `_notifySent` stays as it was: the next change or resume sends again.
  }
}

// ---- wallpaper ----

std::string AppState::shownWallpaper() {
  std::string setting = device().wallpaper();
  // The setting can name the photo while none is in memory, for instance before _loadWallpaper has
  // finished or after it failed.
  if (setting == "photo" && !wallpaperPhoto) return {};
  return setting;
}

// Writes the record first, then sets the memory copy, then the setting. A failed write therefore
// leaves the earlier wallpaper in place, and the setting does not name a photo that was not
// stored.
engine::Task<void> AppState::setWallpaperPhoto(std::vector<std::uint8_t> bytes) {
  // This shared pointer keeps the database object alive across the wait, even if localDb_ is reset
  // meanwhile.
  std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) throw storage::StateError("fond : pas de base locale ouverte");
  const SessionToken session = sessionToken();
  if (!session.current()) co_return;
  co_await db->writeJson("wallpaper", json::string(crypto::base64Encode(bytes)));
  // Chosen by an account that left: the wipe took the record, and the photo is nobody's.
  if (!session.current()) co_return;
  wallpaperPhoto = std::move(bytes);
  co_await device().setWallpaper("photo");
}

// Stores the new setting before dropping the photo from memory and then from the database, so a
// failure to store the setting leaves the photo untouched. Without a photo in memory, nothing is
// removed.
engine::Task<void> AppState::setWallpaper(std::string value) {
  co_await device().setWallpaper(std::move(value));
  if (!wallpaperPhoto) co_return;
  wallpaperPhoto.reset();
  if (std::shared_ptr<storage::LocalDb> db = localDb_) co_await db->remove("wallpaper");
  notifyListeners();
}

// Does nothing without a database or when the setting is not "photo". A missing record, or one
// that is not text, leaves the photo unset without a log line.
engine::Task<void> AppState::_loadWallpaper() {
  std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db || device().wallpaper() != "photo") co_return;
  const SessionToken session = sessionToken();
  try {
    const storage::JsonRead read = co_await db->readJson("wallpaper");
    // Read for a session that ended meanwhile: its wipe has dropped the photo already.
    if (!session.current()) co_return;
    const std::optional<json::value> value = read.valueOrThrow();
    if (!value || !value->is_string()) co_return;
    std::optional<std::vector<std::uint8_t>> bytes = crypto::base64Decode(value->get_string());
    // Thrown only to reach the handler below, so that damaged text is logged like any other failed
    // read.
    if (!bytes) throw std::invalid_argument("base64 invalide");
    wallpaperPhoto = std::move(*bytes);
  } catch (const std::exception& e) {
    g_warning("fond illisible : %s", e.what());
  }
}

// ---- footer, upload maximum, automatic downloads ----

engine::Task<void> AppState::_loadFooter() {
  try {
    const json::value reply = co_await api.get("/api/about");
    const json::object* about = reply.if_object();
    if (!about) co_return;
    const json::value* copyright = about->if_contains("copyright");
    co_await setFooter(copyright && copyright->is_string() ? std::optional<std::string>(copyright->get_string())
                                                           : std::nullopt);
    // Both setters ignore a missing value, so a reply that carries only one of the two fields
    // leaves the other setting as it was.
    co_await setMaxUpload(wholeNumber(about->if_contains("max_upload_mb")));
  } catch (...) {
    // The stored or built-in values stay.
  }
}

// Empty or blank text does not erase the stored footer. Text equal to the footer shown, the
// built-in one included, returns early and spares a write and a notification.
engine::Task<void> AppState::setFooter(std::optional<std::string> text) {
  const std::string value = trimmed(text.value_or(""));
  if (value.empty() || value == footerText()) co_return;
  co_await prefs.setString("footer_text", value);
  notifyListeners();
}

std::string AppState::footerText() const { return prefs.getString("footer_text").value_or(kDefaultFooter); }

engine::Task<void> AppState::setMaxUpload(std::optional<std::int64_t> mebibytes) {
  constexpr std::int64_t kMebibyte = 1048576;
  // The division by kMebibyte rules out an overflow in the product below: the largest value let
  // through is 8796093022207. An ordinary 25 becomes 26214400 bytes.
  if (!mebibytes || *mebibytes <= 0 || *mebibytes > std::numeric_limits<std::int64_t>::max() / kMebibyte) co_return;
  const std::int64_t bytes = *mebibytes * kMebibyte;
  if (bytes == maxUploadBytes()) co_return;
  co_await prefs.setInt("max_upload_bytes", bytes);
  notifyListeners();
}

std::int64_t AppState::maxUploadBytes() const { return prefs.getInt("max_upload_bytes").value_or(kDefaultMaxUpload); }

engine::Task<void> AppState::setAutoDownload(std::string kind, AutoDownload choice) {
  // Each kind has a key of its own, the prefix followed by the kind unchanged.
  co_await prefs.setString("auto_dl_" + kind, std::string(autoDownloadName(choice)));
  notifyListeners();
  // Comes after the write, so that the fill can already read the new choice; the hook may be
  // unset.
  if (store.scheduleAutoFill) store.scheduleAutoFill();
}

}  // namespace zunt::state
