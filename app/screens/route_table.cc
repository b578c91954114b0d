/*
 * Decides where a navigation may land, where back leads, and which builder serves each pattern.
 * gatesOf and backStateOf reduce AppState to small structs, and appRedirect and backParent work on
 * those alone. Ids in paths are parsed by conversationIdOf, so the table and the back action agree
 * on what counts as a conversation.
 */
#include "screens/route_table.h"

#include <charconv>
#include <regex>

#include "state/app_state.h"

namespace zunt::screens {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The slash in "/invite/" keeps "/invitations" behind the sign-in.
bool isPublic(const std::string& path) {
  return path == "/login" || path == "/signup" || path == "/forgot" || startsWith(path, "/reset-password") ||
         startsWith(path, "/invite/");
}

// "/c/<digits>" and what follows it, matched against the whole location.
struct ChatLocation {
  std::int64_t id;
  // True for "/c/5/info", false for "/c/5".
  bool further;
};
std::optional<ChatLocation> chatLocationOf(const std::string& location) {
  // Static, so the pattern is compiled once and not on every navigation.
  static const std::regex kChat(R"(^/c/(\d+)(/.*)?$)");
  std::smatch m;
  if (!std::regex_match(location, m, kChat)) return std::nullopt;
  auto id = conversationIdOf(m[1].str());
  if (!id) return std::nullopt;
  return ChatLocation{*id, m[2].matched};
}

}  // namespace

std::optional<std::int64_t> conversationIdOf(const std::string& text) {
  // The digit check comes first because from_chars would accept "-5".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Catches overflow: twenty nines are all digits yet exceed 64 bits. Leading zeros are fine, so
  // "007" gives 7.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

bool drawnOverPage(const std::string& path) { return path == "/new-chat"; }
std::optional<std::int64_t> conversationInPath(const std::string& location) {
  const auto chat = chatLocationOf(location);
  return chat ? std::optional(chat->id) : std::nullopt;
}

// The order of the gates is the rule: start-up, sign-in, set-up, terms, and last the pages a
// session no longer needs. One call gives one step: with terms due, "/setup-encryption" gives "/",
// and a second call on "/" gives "/terms".
std::optional<std::string> appRedirect(const std::string& path, const RouteGates& gates) {
  if (!gates.ready) return std::nullopt;
  if (!gates.signedIn && !isPublic(path)) return "/login";
  const bool setup = gates.signedIn && (gates.needsE2EESetup || gates.needsSecretCode || gates.needsOnboarding);
  if (setup && path != "/setup-encryption") return "/setup-encryption";
  if (!setup && path == "/setup-encryption") return "/";
  // Terms wait until set-up is done; otherwise the two gates would send the session back and
  // forth.
  const bool terms = gates.signedIn && !setup && gates.needsTerms;
  if (terms && path != "/terms") return "/terms";
  if (!terms && path == "/terms") return "/";
  if (gates.signedIn && (path == "/login" || path == "/signup" || startsWith(path, "/invite/"))) return "/";
  return std::nullopt;
}

std::optional<std::string> backParent(const std::string& location, const BackState& state) {
  if (location == "/" || location == "/share") return std::nullopt;
  if (auto chat = chatLocationOf(location)) {
    if (chat->further) return "/c/" + std::to_string(chat->id);
    // Locked is tested before archived, so a chat that is both goes back to "/locked". An unset
    // function counts as no.
    if (state.isLocked && state.isLocked(chat->id)) return "/locked";
    if (state.isArchived && state.isArchived(chat->id)) return "/archived";
    return "/";
  }
  if (location == "/contacts/add") return "/contacts";
  if (location == "/forgot") return "/login";
  if (state.signedIn && location != "/login" && location != "/signup" && location != "/setup-encryption" &&
      location != "/terms" && !startsWith(location, "/invite/") && !startsWith(location, "/reset-password/"))
    return "/";
  return std::nullopt;
}

RouteGates gatesOf(const state::AppState& state) {
  RouteGates gates;
  gates.ready = state.ready;
  gates.signedIn = state.me.has_value() && !state.signingOut;
  gates.needsE2EESetup = state.needsE2EESetup();
  gates.needsSecretCode = state.needsSecretCode();
  gates.needsOnboarding = state.needsOnboarding();
  gates.needsTerms = state.needsTerms();
  return gates;
}

// The sign-in flag is fixed at this call, but the two lambdas ask the state each time, so the
// result must not outlive it.
BackState backStateOf(const state::AppState& state) {
  BackState back;
  back.signedIn = state.me.has_value() && !state.signingOut;
  back.isLocked = [&state](std::int64_t id) { return state.isLocked(id); };
  back.isArchived = [&state](std::int64_t id) { return state.isArchived(id); };
  return back;
}

std::vector<toolkit::Route> routeTable(RoutePages pages) {
  auto home = pages.home;
  // Holds its own copy of the builders, since the routes outlive the parameter.
  auto page = [pages](const toolkit::RouteMatch& m) { return pages.page(m); };
  // Keeps only the pointer, so `to` must be a string literal or live as long as the table.
  auto only = [](const char* to) {
    return [to](const std::string&) { return std::optional<std::string>(to); };
  };
  return {
      {"/", [home](const toolkit::RouteMatch&) { return home(std::nullopt, false); }},
      {"/c/:id", [home](const toolkit::RouteMatch& m) { return home(conversationIdOf(m.params.at("id")), false); }},
      {"/c/:id/info", page},
      {"/locked", page},
      {"/archived", page},
      {"/new-group", page},
      {"/new-chat", page},
      {"/contacts", page},
      {"/calls", page},
      {"/contacts/add", page},
      {"/add/:token", page},
      {"/invitations", nullptr, only("/contacts/add")},
      {"/settings", page},
      {"/assistant", [home](const toolkit::RouteMatch&) { return home(std::nullopt, true); }},
      {"/terms", page},
      {"/share", page},
      {"/login", page},
      {"/signup", page},
      {"/setup-encryption", page},
      {"/forgot", page},
      {"/reset-password/:token", page},
      {"/invite/:code", page},
  };
}

}  // namespace zunt::screens
