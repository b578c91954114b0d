// The user text of an error, in the application's language.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/text_table.h"

namespace zunt::l10n {

// A passkey failure: the text "err_passkey_<code>". Keys whose origin is not proven:
// "e2ee_unproven". A server error: the text "err_<code>" in the language, else in French, else the
// server's own message (codes such as "key_rotation_needed" have no text). Anything else: its text.
std::string trError(const std::exception& error);
std::string trError(const std::exception_ptr& error);
std::string trErrorIn(const TextTables& tables, std::string_view language, const std::exception& error);

// The line under a message that failed to send: only for unproven keys and for server errors
// that have a text; none for every other failure.
std::optional<std::string> sendErrorText(const std::exception& error);
std::optional<std::string> sendErrorText(const std::exception_ptr& error);
std::optional<std::string> sendErrorTextIn(const TextTables& tables, std::string_view language,
                                           const std::exception& error);

}  // namespace zunt::l10n
