// What the new chat page shows, decided without a display: the flat list of lines with their
// fixed heights (action card, frequent contacts, the contacts by initial or in one card, the empty
// line), the initial's bucket, the offset a letter of the index jumps to, and the letter bar's
// cells with the rule that a gesture reports each cell once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/models/user_info.h"

namespace zunt::screens {

// The letters of the index: the 26 capitals, then "#" for every other initial.
inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ#";
inline constexpr int kAlphabetSize = 27;
// The index shows from this many contacts on (not while searching).
inline constexpr std::size_t kIndexFrom = 12;
inline constexpr double kEmptyLineHeight = 140;

// The heights of the lines under the text scale (font size x becomes x × scale).
struct NewChatHeights {
  double row = 62;
  double title = 51;
};
NewChatHeights newChatHeights(double textScale);

// The bucket of a display name: the first character of its folded, trimmed form in capitals when
// it is one of A to Z, else "#" (digits, symbols, other scripts, an empty name).
std::string contactBucket(std::string_view displayName);
// The query of the search field: folded, trimmed; empty when not searching.
std::string newChatQuery(std::string_view text);

// One line of the page's list.
struct NewChatLine {
  enum class Kind { action, title, contact, empty };
  double height = 0;
  Kind kind = Kind::contact;
  // The row's key in the list, unique among the lines.
  std::string key;
  // Title: its text key, or the letter itself; action: "new_group" or "new_contact"; empty:
  // "no_results" or "no_contacts".
  std::string text;
  // Set on the letter titles of the index only.
  std::optional<char> letter;
  std::int64_t userId = 0;
  // Card rows: the first and the last of their card.
  bool first = false;
  bool last = false;
};

// The contacts folded once: sorted by folded display name (code units; ties keep the given
// order), each with its folded user name and its bucket. Folds are kept by user and redone only
// for names that changed, so a refresh of a long list folds almost nothing.
class NewChatContacts {
 public:
  struct Entry {
    std::int64_t id = 0;
    std::string folded;
    std::string foldedUser;
    char bucket = '#';
  };
  // `sorted`: the state's sorted contacts.
  void update(const std::vector<api::UserInfo>& sorted);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  struct Kept {
    std::string name, username;
    Entry entry;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::int64_t, Kept> kept_;
};

// The lines in the page's order. `frequent`: the frequent contacts' ids, most frequent first
// (ignored while searching).
std::vector<NewChatLine> newChatLines(const NewChatContacts& contacts, const std::vector<std::int64_t>& frequent,
                                      const std::string& query, const NewChatHeights& heights);
// Whether the letter index shows for these lines (a letter title among them).
bool hasLetterIndex(const std::vector<NewChatLine>& lines);

// The offset of the letter's section: its title, else the next letter's with a section, else the
// last section before it; 0 when no line carries a letter. Not clamped.
double letterOffset(const std::vector<NewChatLine>& lines, char letter);

// The letter bar's cell under y in a bar of height h: floor(y / h × 27) within 0 to 26.
int letterCell(double y, double height);
// The letters' size in a bar of height h: h / 27 × 0.8, at most 11.
double letterFontSize(double height);

// A press or drag along the bar reports a cell only when it differs from the last one reported in
// the same gesture; the end of the gesture forgets it.
class LetterGesture {
 public:
  std::optional<char> at(double y, double height);
  void end() { last_.reset(); }

 private:
  std::optional<int> last_;
};

}  // namespace zunt::screens
