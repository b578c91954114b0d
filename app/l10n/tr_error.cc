/*
 * Turns an exception into text for the user, or into no text when a failed message should show no
 * line of its own. The exception_ptr forms rethrow to reach a reference and hand it to the
 * reference forms, which add the built-in tables and the application's language. From there
 * dynamic_cast picks the kind of error, and the kind picks the key to look up.
 */
#include "l10n/tr_error.h"

#include "api/api_exception.h"
#include "api/models/app_language.h"
#include "e2ee/e2ee_records.h"
#include "l10n/tr.h"
#include "platform/passkey_exception.h"

namespace zunt::l10n {

namespace {

// Non-standard exceptions have no text of their own; our code never throws them.
constexpr std::string_view kUnknownError = "erreur inconnue";

// Rethrowing is how the object behind an exception_ptr is reached. fn runs inside the handler,
// while e is alive. A null pointer returns early because rethrowing one is undefined.
template <typename Result, typename Fn>
Result withException(const std::exception_ptr& error, Fn fn, Result unknown) {
  if (!error) return unknown;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fn(e);
  } catch (...) {
    return unknown;
  }
}

// Looks the key up itself because trIn would answer a missing text with the key,
// "err_key_rotation_needed", where the server's message is wanted.
std::string serverErrorText(const TextTables& tables, std::string_view language, const api::ApiException& e) {
  const std::string key = "err_" + e.error;
  const LanguageTable* table = tables.language(language);
  if (auto text = table ? table->find(key) : std::nullopt) return std::string(*text);
  if (auto text = tables.french().find(key)) return std::string(*text);
  return e.message;
}

}  // namespace

std::string trErrorIn(const TextTables& tables, std::string_view language, const std::exception& error) {
  if (const auto* passkey = dynamic_cast<const platform::PasskeyException*>(&error)) {
    return trIn(tables, language, "err_passkey_" + passkey->code);
  }
  if (dynamic_cast<const e2ee::UnprovenKeysException*>(&error)) return trIn(tables, language, "e2ee_unproven");
  if (const auto* server = dynamic_cast<const api::ApiException*>(&error)) {
    return serverErrorText(tables, language, *server);
  }
  return error.what();
}

std::string trError(const std::exception& error) { return trErrorIn(builtInTables(), api::appLanguage(), error); }

std::string trError(const std::exception_ptr& error) {
  return withException(error, [](const std::exception& e) { return trError(e); }, std::string(kUnknownError));
}

std::optional<std::string> sendErrorTextIn(const TextTables& tables, std::string_view language,
                                           const std::exception& error) {
  if (dynamic_cast<const e2ee::UnprovenKeysException*>(&error)) return trErrorIn(tables, language, error);
  if (const auto* server = dynamic_cast<const api::ApiException*>(&error)) {
    // French decides for every language, being the last table serverErrorText tries: a text found
    // only there still gives an English user a line.
    if (tables.french().find("err_" + server->error)) return trErrorIn(tables, language, error);
  }
  return std::nullopt;
}

std::optional<std::string> sendErrorText(const std::exception& error) {
  return sendErrorTextIn(builtInTables(), api::appLanguage(), error);
}

std::optional<std::string> sendErrorText(const std::exception_ptr& error) {
  return withException(error, [](const std::exception& e) { return sendErrorText(e); },
                       std::optional<std::string>());
}

}  // namespace zunt::l10n
