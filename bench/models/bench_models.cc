// Parse + build of Message models from a ~20 MB sync-like reply, beside the bare Boost.JSON parse
// of the same bytes. Run with --benchmark_repetitions to get medians.
#include "api/models/message.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using zunt::api::Message;

// Generates a JSON reply from seeded random values and times three things on the same string:
// parsing it, parsing it and turning each entry of "messages" into a Message, and that conversion
// alone. The benchmarks take the string from syncDocument before their timed loops, so building it
// is not measured. All three report throughput against the string's size, which makes their rates
// directly comparable.
std::string base64Of(std::mt19937& random, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return zunt::api::base64Encode(bytes);
}

// A sync reply as the server sends it: sealed messages with payloads, some replies, reactions,
// voice notes with waveforms and pictures with thumbnails.
std::string makeSyncDocument(std::size_t targetBytes) {
  // The fixed seed keeps the document the same from run to run of a build. Adding or removing a
  // draw shifts every later value, so figures from before and after such a change measure
  // different input.
  std::mt19937 random(42);
  json::array messages;
  std::size_t approx = 0;
  std::int64_t id = 1'000'000;
  while (approx < targetBytes) {
    json::object m;
    const std::int64_t conversation = 100 + static_cast<std::int64_t>(random() % 40);
    m["id"] = ++id;
    m["conversation_id"] = conversation;
    m["sender_id"] = 1 + static_cast<std::int64_t>(random() % 200);
    m["client_id"] = "c-" + std::to_string(random()) + "-" + std::to_string(random());
    const bool voice = random() % 10 == 0;
    m["kind"] = voice ? "voice" : "text";
    m["text"] = "";
    json::array attachments;
    // A voice note has an attachment each time; of the others, about one in eight does. The short
    // circuit means a voice note uses no second draw here.
    if (voice || random() % 8 == 0) {
      json::object a;
      // Consecutive messages leave a gap of three, so attachment and thumbnail ids never collide:
      // message 1,000,001 gets 3,000,003 and 3,000,004, the next one starts at 3,000,006.
      a["id"] = id * 3;
      a["name"] = voice ? "voice.ogg" : "IMG_2026.jpg";
      a["mime"] = voice ? "audio/ogg" : "image/jpeg";
      a["size"] = 10'000 + static_cast<std::int64_t>(random() % 3'000'000);
      a["width"] = voice ? 0 : 1920;
      a["height"] = voice ? 0 : 1080;
      a["duration_ms"] = voice ? static_cast<std::int64_t>(random() % 60'000) : 0;
      a["thumbnail_id"] = voice ? 0 : id * 3 + 1;
      if (voice) {
        json::array wave;
        for (int i = 0; i < 48; ++i) wave.emplace_back(static_cast<std::int64_t>(random() % 32));
        a["wave"] = std::move(wave);
      }
      a["key"] = base64Of(random, 32);
      if (!voice) a["thumbnail_key"] = base64Of(random, 32);
      attachments.emplace_back(std::move(a));
    }
    m["attachments"] = std::move(attachments);
    // Both branches are wrapped in json::value because an integer and nullptr have no common type
    // for the conditional.
    m["reply_to_id"] = random() % 5 == 0 ? json::value(id - 3) : json::value(nullptr);
    m["forwarded"] = random() % 20 == 0;
    json::array reactions;
    const unsigned reactionCount = random() % 10 < 3 ? 1 + random() % 3 : 0;
    for (unsigned r = 0; r < reactionCount; ++r) {
      json::array users;
      // The bound is drawn again at each check. Zero passes whatever is drawn and 4 never does, so
      // a reaction has one to four users, with short lists the likelier.
      for (unsigned u = 0; u <= random() % 4; ++u) users.emplace_back(1 + static_cast<std::int64_t>(random() % 200));
      reactions.emplace_back(json::object{{"emoji", r == 0 ? "\u2764\ufe0f" : "\U0001F602"}, {"user_ids", std::move(users)}});
    }
    m["reactions"] = std::move(reactions);
    // A second of the day, split below into hours, minutes and seconds: 45,296 gives 12:34:56.
    const std::int64_t second = static_cast<std::int64_t>(random() % 86'400);
    char created[40];
    std::snprintf(created, sizeof created, "2026-12-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(1 + random() % 28), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                  static_cast<long long>(random() % 1000));
    m["created_at"] = created;
    m["edited_at"] = random() % 15 == 0 ? json::value(created) : json::value(nullptr);
    m["deleted_at"] = nullptr;
    m["expires_at"] = nullptr;
    m["seq"] = id - 999'000;
    json::object payload;
    payload["epoch"] = 1 + static_cast<std::int64_t>(random() % 5);
    payload["device_id"] = 1 + static_cast<std::int64_t>(random() % 900);
    payload["version"] = 0;
    payload["ciphertext"] = base64Of(random, 60 + random() % 700);
    payload["signature"] = base64Of(random, 64);
    m["e2ee"] = std::move(payload);
    m["e2ee_state"] = "pending";
    // Must run before the move below, which empties m. The extra byte stands for the separating
    // comma; the wrapper object is not counted, so the size is approximate.
    approx += json::serialize(m).size() + 1;
    messages.emplace_back(std::move(m));
  }
  json::object reply;
  reply["messages"] = std::move(messages);
  reply["cursor"] = id;
  reply["has_more"] = false;
  return json::serialize(reply);
}

const std::string& syncDocument() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string document = makeSyncDocument(20u << 20);
  return document;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& doc = syncDocument();
  for (auto _ : state) {
    json::value v = json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ParseAndBuildMessages(benchmark::State& state) {
  const std::string& doc = syncDocument();
  std::size_t count = 0;
  for (auto _ : state) {
    const json::value v = json::parse(doc);
    std::vector<Message> messages;
    // Refers into v, which therefore has to outlive the loop over it. Both v and the messages are
    // destroyed within the iteration, so their release is timed too.
    const json::array& items = v.at("messages").as_array();
    messages.reserve(items.size());
    for (const json::value& item : items) messages.push_back(Message::fromJson(item));
    // Overwritten on each pass, so the counter shows the messages in one document, not a total.
    count = messages.size();
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["messages"] = static_cast<double>(count);
}

// The model building alone, on an already parsed reply.
void BM_BuildMessagesOnly(benchmark::State& state) {
  const std::string& doc = syncDocument();
  // Parsed once outside the loop; fromJson reads the same const tree on each pass.
  const json::value v = json::parse(doc);
  const json::array& items = v.at("messages").as_array();
  for (auto _ : state) {
    std::vector<Message> messages;
    messages.reserve(items.size());
    for (const json::value& item : items) messages.push_back(Message::fromJson(item));
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndBuildMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMessagesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the anonymous namespace.
BENCHMARK_MAIN();
