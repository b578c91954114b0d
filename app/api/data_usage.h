// Network bytes sent and received, by kind of traffic, since a start date the user can reset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/preferences.h"
#include "engine/clock.h"
#include "engine/task.h"

namespace zunt::api {

enum class DataKind { messages, media, calls };

inline constexpr std::array<DataKind, 3> kDataKinds = {DataKind::messages, DataKind::media, DataKind::calls};

// The member name, which is also the key of the stored document: "messages", "media", "calls".
std::string_view dataKindName(DataKind kind);

class DataUsage {
 public:
  // The preference that holds the stored document.
  static constexpr std::string_view kPreference = "data_usage";
  // Longest time counted bytes wait before they are stored.
  static constexpr engine::Duration kWriteDelay = std::chrono::seconds(20);

  explicit DataUsage(engine::Clock& clock);
  DataUsage(const DataUsage&) = delete;
  DataUsage& operator=(const DataUsage&) = delete;

  // The counters of the process, on the system clock.
  static DataUsage& instance();

  // Binds the store and adds the stored totals to what was counted so far. A damaged document
  // adds what could be read before the damage and is otherwise ignored.
  void attach(platform::Preferences& prefs);

  // Negative or zero amounts change nothing.
  void add(DataKind kind, std::int64_t sent = 0, std::int64_t received = 0);
  // Realtime frames count as messages, by their size in UTF-8 bytes.
  void countFrameSent(std::string_view utf8Text) { add(DataKind::messages, static_cast<std::int64_t>(utf8Text.size())); }
  void countFrameReceived(std::string_view utf8Text) {
    add(DataKind::messages, 0, static_cast<std::int64_t>(utf8Text.size()));
  }

  // Writes now when a write is pending (the window was hidden).
  engine::Task<void> flush();
  // Zeroes every counter, restarts the period now and stores that at once.
  engine::Task<void> reset();

  std::int64_t sent(DataKind kind) const { return _sent[index(kind)]; }
  std::int64_t received(DataKind kind) const { return _received[index(kind)]; }
  engine::WallTime since() const { return _since; }
  bool writePending() const { return _writeTimer.active(); }

  // Called after every change; the data-usage page sets it while shown.
  std::function<void()> onChange;

  // Stores the document now. A failed write is logged and left until the next change.
  engine::Task<void> _write();

 private:
  static std::size_t index(DataKind kind) { return static_cast<std::size_t>(kind); }
  std::string document() const;

  engine::Clock& _clock;
  platform::Preferences* _prefs = nullptr;
  std::array<std::int64_t, 3> _sent{};
  std::array<std::int64_t, 3> _received{};
  engine::WallTime _since;
  engine::Timer _writeTimer;
};

}  // namespace zunt::api
