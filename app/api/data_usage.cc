/*
 * Keeps byte totals per traffic kind in memory and stores them as one JSON document. Counting
 * starts a single delayed write once a store is bound; flush and reset reach the same _write
 * sooner, and it cancels the timer. Binding the store merges its totals into the current ones by
 * addition, so attaching the same store twice would count them twice.
 */
#include "api/data_usage.h"

#include <glib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <optional>

#include "engine/task.h"

namespace zunt::api {
namespace {

namespace json = boost::json;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Returning the maximum for an overflow is right for non-negative operands; add and storedCount
  // let no negative amount through to here.
  return __builtin_add_overflow(a, b, &sum) ? kMax : sum;
}

// A stored count: absent or null adds 0; anything but a non-negative integer is damage.
std::optional<std::int64_t> storedCount(const json::value* group, DataKind kind) {
  if (!group || group->is_null()) return 0;
  if (!group->is_object()) return std::nullopt;
  const json::value* v = group->get_object().if_contains(dataKindName(kind));
  if (!v || v->is_null()) return 0;
  if (v->is_int64() && v->get_int64() >= 0) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

}  // namespace

std::string_view dataKindName(DataKind kind) {
  switch (kind) {
    case DataKind::messages:
      return "messages";
    case DataKind::media:
      return "media";
    case DataKind::calls:
      return "calls";
  }
  return "messages";
}

DataUsage::DataUsage(engine::Clock& clock) : _clock(clock), _since(clock.now()) {}

DataUsage& DataUsage::instance() {
  // Never destroyed: it outlives every client that counts into it, down to the last exit handler.
  static DataUsage* shared = new DataUsage(engine::Clock::system());
  return *shared;
}

void DataUsage::attach(platform::Preferences& prefs) {
  _prefs = &prefs;
  const std::string text = prefs.getString(kPreference).value_or("{}");
  std::error_code ec;
  const json::value doc = json::parse(text, ec);
  if (ec || !doc.is_object()) return;
  const json::object& root = doc.get_object();
  // Totals are merged kind by kind, sent before received, and what was added before damage stays.
  // With sent messages 5, sent media 6 and "x" as received, the 5 is added, then loading stops
  // before media and the date.
  for (const DataKind kind : kDataKinds) {
    const auto sent = storedCount(root.if_contains("sent"), kind);
    if (!sent) return;
    _sent[index(kind)] = saturatingAdd(_sent[index(kind)], *sent);
    const auto received = storedCount(root.if_contains("received"), kind);
    if (!received) return;
    _received[index(kind)] = saturatingAdd(_received[index(kind)], *received);
  }
  const json::value* since = root.if_contains("since");
  if (!since || !since->is_int64()) return;
  // Only moments the clock can hold: a wild value must not overflow the time arithmetic.
  using std::chrono::milliseconds;
  const std::int64_t ms = since->get_int64();
  const std::int64_t limit = std::chrono::duration_cast<milliseconds>(engine::WallTime::duration::max()).count();
  if (ms > limit || ms < -limit) return;
  _since = engine::WallTime(std::chrono::duration_cast<engine::WallTime::duration>(milliseconds(ms)));
}

void DataUsage::add(DataKind kind, std::int64_t sent, std::int64_t received) {
  if (sent <= 0 && received <= 0) return;
  if (sent > 0) _sent[index(kind)] = saturatingAdd(_sent[index(kind)], sent);
  if (received > 0) _received[index(kind)] = saturatingAdd(_received[index(kind)], received);
  // A running timer is left alone, since restarting it would let steady traffic postpone the write
  // without end. Bytes counted at 0 s and at 19 s are both stored at 20 s.
  if (_prefs && !_writeTimer.active()) {
    _writeTimer = _clock.startTimer(kWriteDelay, [this] { engine::spawn(_write(), "data_usage"); });
  }
  if (onChange) onChange();
}

std::string DataUsage::document() const {
  json::object sent;
  json::object received;
  for (const DataKind kind : kDataKinds) {
    sent[dataKindName(kind)] = _sent[index(kind)];
    received[dataKindName(kind)] = _received[index(kind)];
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(_since.time_since_epoch()).count();
  return json::serialize(json::object{{"sent", std::move(sent)}, {"received", std::move(received)}, {"since", since}});
}

engine::Task<void> DataUsage::_write() {
  // Cancelled before the await, so that bytes counted while the store is busy can start a new
  // timer; the document was already built and lacks them.
  _writeTimer.cancel();
  if (!_prefs) co_return;
  try {
    co_await _prefs->setString(std::string(kPreference), document());
  } catch (const std::exception& e) {
    g_warning("data_usage: %s", e.what());
  }
}

engine::Task<void> DataUsage::flush() {
  if (_writeTimer.active()) co_await _write();
}

engine::Task<void> DataUsage::reset() {
  _sent.fill(0);
  _received.fill(0);
  _since = _clock.now();
  co_await _write();
  // _write catches the store's exceptions, so the listener hears of the zeroed counters even when
  // storing them failed.
  if (onChange) onChange();
}

}  // namespace zunt::api
