// Build-time tool: compiles the four text tables (assets/l10n/<lang>.json) into C++ source, so
// that no table can go missing at run time.
//
// Usage: l10n_tablegen OUT.cc fr=fr.json en=en.json de=de.json it=it.json
//
// Each file must be one flat JSON object from key to text. The parser is Boost.JSON's streaming
// parser with a handler of our own: a DOM parser would keep the last of two equal keys without a
// word, and a duplicated key is nearly always a text written twice with different wording.
#include <boost/json/basic_parser_impl.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool isKey(std::string_view key) {
  if (key.empty() || key.front() < 'a' || key.front() > 'z') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Accepts exactly one object of string members and collects them, refusing a key seen twice.
struct FlatTableHandler {
  static constexpr std::size_t max_object_size = 100000;
  static constexpr std::size_t max_array_size = 0;
  static constexpr std::size_t max_key_size = 200;
  static constexpr std::size_t max_string_size = 100000;

  std::map<std::string, std::string> entries;
  std::string error;
  int depth = 0;
  std::string key;
  std::string text;
  bool haveKey = false;

  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    if (depth != 0) return fail("the value of \"" + key + "\" is an object, not a text");
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    return fail(depth == 0 ? "the table is an array, not an object" : "the value of \"" + key + "\" is an array");
  }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_key_part(std::string_view part, std::size_t, boost::system::error_code&) {
    key.append(part);
    return true;
  }
  bool on_key(std::string_view part, std::size_t, boost::system::error_code&) {
    key.append(part);
    if (!isKey(key)) return fail("\"" + key + "\" is not a text key (lower-case snake case)");
    if (entries.count(key)) return fail("duplicate key \"" + key + "\"");
    haveKey = true;
    return true;
  }
  bool on_string_part(std::string_view part, std::size_t, boost::system::error_code&) {
    text.append(part);
    return true;
  }
  bool on_string(std::string_view part, std::size_t, boost::system::error_code&) {
    text.append(part);
    if (depth != 1 || !haveKey) return fail("the table is a text, not an object");
    entries.emplace(std::move(key), std::move(text));
    key.clear();
    text.clear();
    haveKey = false;
    return true;
  }
  bool notText() { return fail(depth == 0 ? "the table is not an object" : "the value of \"" + key + "\" is not a text"); }
  bool on_number_part(std::string_view, boost::system::error_code&) { return notText(); }
  bool on_int64(std::int64_t, std::string_view, boost::system::error_code&) { return notText(); }
  bool on_uint64(std::uint64_t, std::string_view, boost::system::error_code&) { return notText(); }
  bool on_double(double, std::string_view, boost::system::error_code&) { return notText(); }
  bool on_bool(bool, boost::system::error_code&) { return notText(); }
  bool on_null(boost::system::error_code&) { return notText(); }
  bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_comment(std::string_view, boost::system::error_code&) { return true; }
};

std::map<std::string, std::string> readTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TableError(path + ": cannot be read");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  boost::json::basic_parser<FlatTableHandler> parser(boost::json::parse_options{});
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, bytes.data(), bytes.size(), ec);
  if (!parser.handler().error.empty()) throw TableError(path + ": " + parser.handler().error);
  if (ec) throw TableError(path + ": not valid JSON (" + ec.message() + ")");
  if (bytes.find_first_not_of(" \t\r\n", used) != std::string::npos) {
    throw TableError(path + ": more data after the table");
  }
  return std::move(parser.handler().entries);
}

// A C++ string literal holding exactly these bytes. UTF-8 stays as it is (the parser checked it);
// control characters become octal escapes, which never run into the next character.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

constexpr const char* kLanguages[] = {"fr", "en", "de", "it"};

int run(int argc, char** argv) {
  if (argc != 6) throw TableError("usage: l10n_tablegen OUT.cc fr=FILE en=FILE de=FILE it=FILE");
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> tables;
  for (int i = 0; i < 4; ++i) {
    const std::string arg = argv[2 + i];
    const std::string prefix = std::string(kLanguages[i]) + "=";
    if (arg.rfind(prefix, 0) != 0) throw TableError("expected " + prefix + "FILE, got " + arg);
    tables.emplace_back(kLanguages[i], readTable(arg.substr(prefix.size())));
  }

  std::ostringstream out;
  out << "// Generated by l10n_tablegen from assets/l10n/*.json. Do not edit.\n"
      << "#include \"l10n/text_table.h\"\n\n"
      << "namespace zunt::l10n {\n\nnamespace {\n\n";
  for (const auto& [lang, entries] : tables) {
    // Sorted by key (std::map), which is the order the lookup's binary search expects.
    out << "constexpr TextEntry k_" << lang << "[] = {\n";
    if (entries.empty()) out << "    {\"\", \"\"},\n";
    for (const auto& [key, text] : entries) out << "    {" << literal(key) << ", " << literal(text) << "},\n";
    out << "};\n\n";
  }
  out << "constexpr LanguageTable kTables[] = {\n";
  for (const auto& [lang, entries] : tables) {
    // An empty table still needs an array of one element; its span is empty.
    out << "    {\"" << lang << "\", std::span<const TextEntry>(k_" << lang << ", " << entries.size() << ")},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const LanguageTable> builtInLanguageTables() { return kTables; }\n\n"
      << "}  // namespace zunt::l10n\n";

  const std::string path = argv[1];
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) throw TableError(path + ": cannot be written");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "l10n_tablegen: " << e.what() << "\n";
    return 1;
  }
}
