// Builds the emoji picker's table at build time, so that nothing is parsed or missing at run time.
//
//   emoji_table_gen <out.cc> <emoji-test.txt> <lang>=<annotations.xml>,<derived.xml> ...
//
// Groups and order come from the Unicode emoji test file (fully-qualified entries, the "Component"
// group left out); an emoji with skin-tone variants is one cell whose five single-tone variants go
// to the tone chooser. Search names per language come from the CLDR annotations (keywords and the
// spoken name); an emoji newer than the CLDR data is searched by the test file's English name in
// every language. Names are stored case-folded, as search compares them. Any unreadable input fails
// the build.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kGroups[] = {"Smileys & Emotion", "People & Body", "Animals & Nature", "Food & Drink",
                               "Travel & Places", "Activities", "Objects", "Symbols", "Flags"};

std::string utf8(unsigned cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

bool isTone(unsigned cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

// The key CLDR files use: the sequence without variation selector 16.
std::string cldrKey(const std::string& s) {
  std::string out;
  const std::string vs16 = utf8(0xFE0F);
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, vs16.size(), vs16) == 0) {
      i += vs16.size();
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string unescapeXml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// cp → "keyword | keyword | spoken name" of one language, both files.
void readAnnotations(const std::string& path, std::map<std::string, std::string>& names) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("illisible : " + path);
  std::string line;
  while (std::getline(in, line)) {
    const auto open = line.find("<annotation cp=\"");
    if (open == std::string::npos) continue;
    const auto cpStart = open + 16;
    const auto cpEnd = line.find('"', cpStart);
    const auto textStart = line.find('>', cpEnd);
    const auto textEnd = line.find("</annotation>", textStart);
    if (cpEnd == std::string::npos || textStart == std::string::npos || textEnd == std::string::npos) continue;
    const std::string key = cldrKey(unescapeXml(line.substr(cpStart, cpEnd - cpStart)));
    const std::string text = unescapeXml(line.substr(textStart + 1, textEnd - textStart - 1));
    std::string& entry = names[key];
    if (!entry.empty()) entry += " | ";
    entry += text;
  }
}

// Search compares case-folded texts: fold the names here, once, rather than at every first search.
std::string folded(const std::string& s) {
  gchar* f = g_utf8_casefold(s.c_str(), static_cast<gssize>(s.size()));
  std::string out(f ? f : "");
  g_free(f);
  return out;
}

std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

struct Entry {
  std::string emoji;
  int group = 0;
  std::string englishName;
  std::vector<std::string> tones;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 4) {
    std::cerr << "usage: emoji_table_gen <out.cc> <emoji-test.txt> <lang>=<annotations.xml>,<derived.xml>...\n";
    return 2;
  }
  std::vector<std::string> languages;
  std::vector<std::map<std::string, std::string>> names;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('='), comma = arg.find(',');
    if (eq == std::string::npos || comma == std::string::npos) throw std::runtime_error("argument : " + arg);
    languages.push_back(arg.substr(0, eq));
    names.emplace_back();
    readAnnotations(arg.substr(eq + 1, comma - eq - 1), names.back());
    readAnnotations(arg.substr(comma + 1), names.back());
  }

  std::ifstream test(argv[2]);
  if (!test) throw std::runtime_error(std::string("illisible : ") + argv[2]);
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> index;
  int group = -1;
  std::string line;
  while (std::getline(test, line)) {
    if (line.rfind("# group: ", 0) == 0) {
      const std::string name = line.substr(9);
      group = -1;
      for (int g = 0; g < 9; ++g)
        if (name == kGroups[g]) group = g;
      continue;
    }
    if (group < 0 || line.empty() || line[0] == '#') continue;
    const auto semi = line.find(';'), hash = line.find('#');
    if (semi == std::string::npos || hash == std::string::npos) continue;
    if (line.find("fully-qualified", semi) == std::string::npos || line.find("fully-qualified", semi) > hash) continue;
    std::istringstream cps(line.substr(0, semi));
    std::string emoji, base;
    int toneCount = 0;
    unsigned firstTone = 0;
    bool mixed = false;
    for (std::string hex; cps >> hex;) {
      const unsigned cp = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
      emoji += utf8(cp);
      if (isTone(cp)) {
        if (toneCount++ == 0) firstTone = cp;
        else if (cp != firstTone) mixed = true;
        continue;
      }
      base += utf8(cp);
    }
    // "# 😀 E1.0 grinning face": the name follows the version.
    std::string comment = line.substr(hash + 1);
    const auto version = comment.find(" E");
    const auto nameStart = version == std::string::npos ? std::string::npos : comment.find(' ', version + 1);
    const std::string english = nameStart == std::string::npos ? "" : comment.substr(nameStart + 1);
    if (toneCount > 0) {
      // Single-tone variants join their base's cell; mixed tones stay out of the chooser.
      const auto found = index.find(base);
      if (!mixed && found != index.end()) entries[found->second].tones.push_back(emoji);
      continue;
    }
    index[emoji] = entries.size();
    entries.push_back({emoji, group, english, {}});
  }
  if (entries.empty()) throw std::runtime_error("aucun emoji lu");

  std::ofstream out(argv[1]);
  out << "// Generated by emoji_table_gen from the Unicode emoji test file and the CLDR annotations.\n"
         "#include \"toolkit/emoji_data.h\"\n\nnamespace zunt::toolkit {\n\n";
  out << "const std::array<std::string_view, " << languages.size() << "> kEmojiLanguages = {";
  for (const auto& l : languages) out << literal(l) << ", ";
  out << "};\n\nnamespace {\nconst EmojiEntry kEntries[] = {\n";
  for (const Entry& e : entries) {
    out << "  {" << literal(e.emoji) << ", EmojiCategory(" << (e.group + 1) << "), {";
    for (const auto& t : e.tones) out << literal(t) << ", ";
    out << "}, {";
    const std::string key = cldrKey(e.emoji);
    for (std::size_t l = 0; l < languages.size(); ++l) {
      const auto found = names[l].find(key);
      out << literal(folded(found != names[l].end() ? found->second : e.englishName)) << ", ";
    }
    out << "}},\n";
  }
  out << "};\n}  // namespace\n\nstd::span<const EmojiEntry> emojiTable() { return kEntries; }\n\n"
         "}  // namespace zunt::toolkit\n";
  if (!out) throw std::runtime_error(std::string("écriture impossible : ") + argv[1]);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "emoji_table_gen : " << e.what() << "\n";
  return 1;
}
