// Onboarding steps and the gates that the router's redirect reads, terms and legal texts.
#include <glib.h>

#include <array>

#include "api/path_segment.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

// Indexed by the enum's value, so the entries must keep the order of OnboardingStep: "code" sits
// at index 4 because OnboardingStep::code is 4. The same spellings are saved in preferences, so
// renaming one makes a stored value unrecognisable.
constexpr std::array<std::string_view, 8> kStepNames{"terms", "email",   "profile", "keys",
                                                     "code",  "passkey", "totp",    "permissions"};

}  // namespace

std::string_view onboardingStepName(OnboardingStep step) { return kStepNames[static_cast<std::size_t>(step)]; }

// A linear search whose index becomes the enum value. The empty string matches no entry, so an
// absent preference read as "" gives no step.
std::optional<OnboardingStep> onboardingStepNamed(std::string_view name) {
  for (std::size_t i = 0; i < kStepNames.size(); ++i) {
    if (kStepNames[i] == name) return static_cast<OnboardingStep>(i);
  }
  return std::nullopt;
}

// Appends in enum order, which onboardingStep relies on when it looks for the step after the last
// one done. A preference never written counts as false, leaving its step out.
std::vector<OnboardingStep> AppState::onboardingStepsFor(bool invited) const {
  std::vector<OnboardingStep> steps;
  if (prefs.getBool("onboarding_terms").value_or(false)) steps.push_back(OnboardingStep::terms);
  if (!invited) steps.push_back(OnboardingStep::email);
  steps.insert(steps.end(), {OnboardingStep::profile, OnboardingStep::keys, OnboardingStep::code});
  if (prefs.getBool("onboarding_passkey").value_or(false)) steps.push_back(OnboardingStep::passkey);
  steps.push_back(OnboardingStep::totp);
  return steps;
}

std::vector<OnboardingStep> AppState::onboardingSteps() const {
  return onboardingStepsFor(prefs.getBool("onboarding_invited").value_or(false));
}

std::optional<OnboardingStep> AppState::onboardingStep() const {
  // None here means the state is not known yet, while none further down means that nothing is
  // left; the caller gets the same value for both.
  if (!me || !e2eeLoaded || e2ee_ == nullptr || e2ee_->status == e2ee::E2EEStatus::unknown) return std::nullopt;
  // Keys and code are judged from live state, not from saved progress, so either step comes back
  // whenever its condition holds again, even with later steps already done.
  if (needsE2EESetup()) return OnboardingStep::keys;
  if (!lockVerifier) return OnboardingStep::code;
  std::vector<OnboardingStep> optional;
  for (OnboardingStep step : onboardingSteps()) {
    if (step > OnboardingStep::code) optional.push_back(step);
  }
  // With passkey and totp listed, a saved "passkey" leads to totp and a saved "totp" to none. A
  // saved "profile", or nothing saved, matches neither and starts at passkey.
  const auto done = onboardingStepNamed(prefs.getString("onboarding_done").value_or(""));
  for (std::size_t i = 0; i < optional.size(); ++i) {
    if (done && optional[i] == *done) {
      if (i + 1 < optional.size()) return optional[i + 1];
      return std::nullopt;
    }
  }
  if (optional.empty()) return std::nullopt;
  return optional.front();
}

engine::Task<void> AppState::nextOnboardingStep(OnboardingStep step) {
  const auto steps = onboardingSteps();
  // The list ends with totp, so finishing totp closes the onboarding; any other step is only
  // recorded as done.
  if (!steps.empty() && step == steps.back()) {
    if (me) co_await prefs.setInt("assistant_tip", me->id);
    co_await _endOnboarding();
    platform_->pushRegister(api);
    background(_refreshWebPush(), "_refreshWebPush");
  } else {
    co_await prefs.setString("onboarding_done", std::string(onboardingStepName(step)));
  }
  notifyListeners();
}

engine::Task<void> AppState::prepareOnboarding(bool first) {
  // The passkey answer is kept once stored, so later calls do not change the list of steps midway;
  // only a first call recomputes it.
  if (!first && prefs.contains("onboarding_passkey")) co_return;
  const bool platformPasskeys = co_await passkeys().available();
  // Awaited for its effect, as the result is dropped: passkeysOffered and signupTermsVersion are
  // read only once it has finished.
  co_await signupOpen();
  co_await prefs.setBool("onboarding_passkey", platformPasskeys && passkeysOffered);
  if (first) co_await prefs.setBool("onboarding_terms", signupTermsVersion > 0);
  notifyListeners();
}

engine::Task<void> AppState::_startOnboarding(json::value reply, std::string password, bool invited) {
  onboardingStarting = true;
  onboardingPassword = std::move(password);
  // The exception is held so that onboardingStarting is cleared on both paths before it is
  // rethrown. Listeners are notified only on success.
  std::exception_ptr failure;
  try {
    const json::object* signedIn = reply.if_object();
    const json::value* user = signedIn ? signedIn->if_contains("user") : nullptr;
    const json::value* id = user && user->is_object() ? user->get_object().if_contains("id") : nullptr;
    if (!id || !id->is_int64()) throw api::ModelFormatError("sign-in", "user.id", "entier attendu");
    // id points into reply, so it must be read before reply is moved into _afterAuth. Writing
    // these preferences first also means that progress saved by an earlier onboarding is gone by
    // the time sign-in goes on.
    co_await prefs.setInt("onboarding_user", id->get_int64());
    co_await prefs.setBool("onboarding_invited", invited);
    co_await prefs.remove("onboarding_done");
    co_await _afterAuth(std::move(reply));
    // Has to follow _afterAuth, since it records nothing while me is unset.
    co_await _requireSecretCode();
  } catch (...) {
    failure = std::current_exception();
  }
  onboardingStarting = false;
  if (failure) std::rethrow_exception(failure);
  notifyListeners();
}

engine::Task<void> AppState::_requireSecretCode() {
  // Stores the account's id rather than a flag: with 12 saved, needsSecretCode can be true for
  // account 12 but not for account 15 on the same device.
  if (me) co_await prefs.setInt("secret_code_required", me->id);
  notifyListeners();
}

bool AppState::needsE2EESetup() const {
  if (!me || !me->e2eeRequired || e2ee_ == nullptr) return false;
  switch (e2ee_->status) {
    case e2ee::E2EEStatus::notActivated:
    case e2ee::E2EEStatus::waitingApproval:
      return true;
    case e2ee::E2EEStatus::ready:
      // Working keys are not enough: setup stays open until the recovery key is confirmed.
      return recoveryKeyUnconfirmed();
    case e2ee::E2EEStatus::unknown:
      return false;
  }
  return false;
}

bool AppState::recoveryKeyUnconfirmed() const {
  return me && prefs.getInt("e2ee_recovery_unconfirmed") == me->id;
}

bool AppState::needsSecretCode() const {
  return me && prefs.getInt("secret_code_required") == me->id && !lockVerifier;
}

bool AppState::needsTerms() const {
  if (!me || startedOffline) return false;
  // Accepted version 2 with 3 required asks again; 3 with 3 does not.
  return me->termsVersion() < me->termsRequired();
}

engine::Task<void> AppState::setRecoveryKeyUnconfirmed(bool unconfirmed) {
  // Setting it without an account falls to the other branch and clears the mark, as there is no id
  // to store.
  if (unconfirmed && me) {
    co_await prefs.setInt("e2ee_recovery_unconfirmed", me->id);
  } else {
    co_await prefs.remove("e2ee_recovery_unconfirmed");
  }
  notifyListeners();
}

engine::Task<void> AppState::acceptTerms() {
  const std::int64_t version = me ? me->termsRequired() : 0;
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.post("/api/me/terms", json::object{{"version", version}});
  // A reply that arrives after the session has changed is dropped, or it would overwrite me with
  // the previous account.
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  notifyListeners();
}

engine::Task<json::value> AppState::legalText(std::string kind) {
  co_return co_await api.get("/api/legal/" + api::pathSegment(kind), api::Query{{"lang", locale}});
}

}  // namespace zunt::state
