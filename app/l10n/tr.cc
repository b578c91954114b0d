#include "l10n/tr.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "api/models/app_language.h"

namespace zunt::l10n {

namespace {

// y counts as a vowel, h does not: "d'Yves" but "de Hugo".
constexpr char32_t kVowels[] = {
    U'A', U'E', U'I', U'O', U'U', U'Y', U'a', U'e', U'i', U'o', U'u', U'y',
    U'À', U'Â', U'Ä', U'É', U'È', U'Ê', U'Ë', U'Î', U'Ï', U'Ô', U'Ö', U'Ù', U'Û', U'Ü',
    U'à', U'â', U'ä', U'é', U'è', U'ê', U'ë', U'î', U'ï', U'ô', U'ö', U'ù', U'û', U'ü',
};

bool startsWithVowel(std::string_view value) {
  if (value.empty()) return false;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(value.data(), i, static_cast<int32_t>(value.size()), c);
  return c >= 0 && std::find(std::begin(kVowels), std::end(kVowels), static_cast<char32_t>(c)) != std::end(kVowels);
}

const TrValue* findValue(const TrValues& values, std::string_view name) {
  for (const auto& value : values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

// de or que (De, Que) right before a placeholder, at the start of the text or after a blank, "("
// or "«". Group 2 is the word without its final e, group 3 the placeholder's name. One pattern
// serves every name, so it is compiled once for the whole run.
const icu::RegexPattern* elisionPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"((^|[ («])([Dd]|[Qq]u)e \{([A-Za-z0-9_]+)\})"),
                                   where, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
  }();
  return pattern.get();
}

// Only worth the regular expression when a value starts with a vowel and the text has the words.
bool mayElide(std::string_view text, const TrValues& values) {
  const bool vowel = std::any_of(values.begin(), values.end(), [](const TrValue& v) { return startsWithVowel(v.value); });
  if (!vowel) return false;
  for (std::string_view word : {"de {", "De {", "que {", "Que {"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// de {name} becomes d'{name} and Que {name} Qu'{name}, for every name whose value starts with a
// vowel, before any placeholder is filled.
std::string elide(std::string_view text, const TrValues& values) {
  const icu::RegexPattern* pattern = elisionPattern();
  if (!pattern) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(source, status));
  if (U_FAILURE(status)) return std::string(text);

  icu::UnicodeString out;
  int32_t copied = 0;
  std::string name;
  while (matcher->find(status) && U_SUCCESS(status)) {
    name.clear();
    matcher->group(3, status).toUTF8String(name);
    const TrValue* value = findValue(values, name);
    if (!value || !startsWithVowel(value->value)) continue;
    const int32_t wordStart = matcher->start(2, status);
    out.append(source, copied, wordStart - copied);
    out.append(matcher->group(2, status)).append(u'\'').append(u'{').append(matcher->group(3, status)).append(u'}');
    copied = matcher->end(status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.append(source, copied, source.length() - copied);
  std::string result;
  out.toUTF8String(result);
  return result;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every "{name}" with a value is replaced in one pass: a value is inserted as it stands, so a
// display name such as "{n}" never turns into another placeholder's value.
std::string substitute(std::string_view text, const TrValues& values) {
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    std::size_t close = open + 1;
    while (close < text.size() && isNameChar(text[close])) ++close;
    if (close < text.size() && text[close] == '}' && close > open + 1) {
      if (const TrValue* value = findValue(values, text.substr(open + 1, close - open - 1))) {
        out.append(text.substr(at, open - at)).append(value->value);
        at = close + 1;
        continue;
      }
    }
    out.append(text.substr(at, open + 1 - at));
    at = open + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

}  // namespace

std::string trIn(const TextTables& tables, std::string_view language, std::string_view key, TrValues values) {
  std::string_view text = key;
  bool french = true;
  const LanguageTable* table = tables.language(language);
  if (auto own = table ? table->find(key) : std::nullopt) {
    text = *own;
    french = language == "fr";
  } else if (auto fallback = tables.french().find(key)) {
    text = *fallback;
  }
  if (values.empty()) return std::string(text);
  if (french && mayElide(text, values)) return substitute(elide(text, values), values);
  return substitute(text, values);
}

std::string trLang(std::string_view language, std::string_view key, TrValues values) {
  return trIn(builtInTables(), language, key, values);
}

std::string tr(std::string_view key, TrValues values) { return trLang(api::appLanguage(), key, values); }

std::string_view colonIn(std::string_view language) { return language == "fr" ? "\u00a0: " : ": "; }

std::string_view colon() { return colonIn(api::appLanguage()); }

}  // namespace zunt::l10n
