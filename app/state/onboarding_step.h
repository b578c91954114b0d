// The steps of a new account's onboarding, and the outcome of a passkey sign-in.
#pragma once

#include <optional>
#include <string_view>

namespace zunt::state {

// In this order: the current step relies on `keys` preceding `code`, and on `passkey`, `totp` and
// `permissions` being the ones after `code`. `permissions` is never listed.
enum class OnboardingStep { terms, email, profile, keys, code, passkey, totp, permissions };

// The member name, as the preference "onboarding_done" stores it.
std::string_view onboardingStepName(OnboardingStep step);
std::optional<OnboardingStep> onboardingStepNamed(std::string_view name);

// Signed in with the keys unlocked, or signed in with the device still to be approved.
enum class PasskeySignIn { needsApproval, unlocked };

}  // namespace zunt::state
