/*
 * Turns key strokes of the main window into events for the page. Commands change a shared state,
 * made of a shortcut list and two switches, and ask for a refresh that works out anew whether the
 * filter is on. The filter judges a stroke against that state, remembers taken presses in its held
 * list and queues the resulting event, which a separate thread passes to the sink. The list is
 * guarded by a mutex and the switches are atomics, while the held list has no lock and must stay
 * on the main loop. Until start_bookmark_shortcuts has run, refreshes and events go nowhere.
 */
#include "projects/bookmark_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "shell/dispatch/threads.hpp"

namespace zarvo::projects {

namespace {

[[noreturn]] void refuse(std::string text) { throw std::invalid_argument(std::move(text)); }

// The type is checked before the conversion, so that a wrong type ends in std::invalid_argument
// with this wording.
std::string text_value(const json& value) {
  if (!value.is_string()) refuse(fmt::format("invalid type: {}, expected a string", json_type_description(value)));
  return value.get<std::string>();
}

bool flag_value(const json& value) {
  if (!value.is_boolean()) refuse(fmt::format("invalid type: {}, expected a boolean", json_type_description(value)));
  return value.get<bool>();
}

std::uint32_t key_code_value(const json& value) {
  // The range is checked in 64 bits before narrowing: 4294967295 is taken, while 4294967296 would
  // wrap to 0 in the cast.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  // Negative and too large integers end here, so -1 is an invalid value, whereas 1.5 goes on to
  // the line below as an invalid type.
  if (value.is_number_integer()) refuse(fmt::format("invalid value: integer `{}`, expected u32", value.dump()));
  refuse(fmt::format("invalid type: {}, expected u32", json_type_description(value)));
}

// Holds the list lock; an exception that leaves while it is held marks the
// list unavailable, as nothing can then say what state the list is in.
class ListLock {
 public:
  // The count of exceptions in flight is taken at the start, so a lock made during some earlier
  // unwinding does not mistake that exception for one of its own.
  ListLock(std::mutex& mutex, bool& unavailable)
      : lock_(mutex), unavailable_(unavailable), exceptions_(std::uncaught_exceptions()) {}
  // This body runs before lock_ is destroyed, so the flag is written while the mutex is still
  // held.
  ~ListLock() {
    if (std::uncaught_exceptions() > exceptions_) unavailable_ = true;
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  bool& unavailable_;
  int exceptions_;
};

// 0x10 to 0x12 are Shift, Ctrl and Alt, 0xA0 to 0xA5 their left and right forms, and 0x5B and 0x5C
// the Windows keys.
bool is_modifier_key(std::uint32_t vk) {
  return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

// Let through at once only when the stroke is marked as injected; a typed key with this code goes
// through the ordinary rules.
constexpr std::uint32_t kFillerKey = 0xFF;

// The last return stands for KeyCaptured. A new alternative in the variant would go out under that
// name too unless it gets a test of its own here.
std::string emitted_event_name(const KeyboardHookEvent& event) {
  if (std::holds_alternative<ShortcutPressed>(event)) return "bookmark-shortcut";
  if (std::holds_alternative<ReaderKeyPressed>(event)) return "reader-key";
  return "bookmark-shortcut-captured";
}

}  // namespace

// The target is assigned only after every field has been read, so a throw leaves the caller's
// object as it was.
void from_json(const json& value, BookmarkShortcut& shortcut) {
  if (value.is_array()) {
    if (value.size() != 5)
      refuse(fmt::format("invalid length {}, expected struct BookmarkShortcut with 5 elements", value.size()));
    // Braced values are evaluated from left to right, so of several faults the one in the earliest
    // element is reported.
    shortcut = BookmarkShortcut{text_value(value[0]), key_code_value(value[1]), flag_value(value[2]),
                                flag_value(value[3]), flag_value(value[4])};
    return;
  }
  if (!value.is_object())
    refuse(fmt::format("invalid type: {}, expected struct BookmarkShortcut", json_type_description(value)));
  auto member = [&](const char* name) -> const json& {
    auto it = value.find(name);
    if (it == value.end()) refuse(fmt::format("missing field `{}`", name));
    return *it;
  };
  BookmarkShortcut out;
  out.category_id = text_value(member("categoryId"));
  out.vk = key_code_value(member("vk"));
  out.ctrl = flag_value(member("ctrl"));
  out.alt = flag_value(member("alt"));
  out.shift = flag_value(member("shift"));
  shortcut = std::move(out);
}

void KeyEventQueue::push(KeyboardHookEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  // Notifying after the lock is released keeps the woken thread from running straight into a held
  // mutex.
  ready_.notify_one();
}

std::optional<KeyboardHookEvent> KeyEventQueue::pop() {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so an event pushed earlier is
  // not missed and a spurious wake-up does no harm.
  ready_.wait(lock, [this] { return closed_ || !events_.empty(); });
  // An empty queue here means it is closed; events queued before the close are handed out first.
  if (events_.empty()) return std::nullopt;
  KeyboardHookEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void KeyEventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

void BookmarkShortcutState::replace_bookmark_shortcuts(std::vector<BookmarkShortcut> list) {
  {
    ListLock lock(list_mutex_, list_unavailable_);
    // The swap leaves the old entries in the parameter, so they are freed after the lock has been
    // released.
    if (!list_unavailable_) list_.swap(list);
  }
  // Asked for outside the lock, because a refresh reads the list through hook_needed, which takes
  // the same non-recursive mutex.
  request_keyboard_hook_refresh();
}

void BookmarkShortcutState::capture_bookmark_shortcut(bool active) {
  capture_active_.exchange(active);
  request_keyboard_hook_refresh();
}

void BookmarkShortcutState::set_reader_keys(bool active) {
  // The exchange reads the old value and stores the new one in a single step, so two threads
  // setting the same new value cause one refresh, not two.
  if (reader_keys_active_.exchange(active) != active) request_keyboard_hook_refresh();
}

void BookmarkShortcutState::request_keyboard_hook_refresh() {
  if (running_.load()) post_refresh_();
}

std::optional<std::string> BookmarkShortcutState::find_bookmark_shortcut(std::uint32_t vk, bool ctrl, bool alt,
                                                                         bool shift) const {
  // Copying the category can throw while the list is held, in which case this lock marks the list
  // unavailable even from a const method.
  ListLock lock(list_mutex_, list_unavailable_);
  if (list_unavailable_) return std::nullopt;
  for (const auto& entry : list_)
    if (entry.vk == vk && entry.ctrl == ctrl && entry.alt == alt && entry.shift == shift) return entry.category_id;
  return std::nullopt;
}

bool BookmarkShortcutState::hook_needed() const {
  if (capture_active_.load() || reader_keys_active_.load()) return true;
  std::lock_guard lock(list_mutex_);
  return !list_unavailable_ && !list_.empty();
}

bool BookmarkShortcutState::start(std::function<void()> post_refresh, std::shared_ptr<KeyEventQueue> events) {
  bool first = false;
  // running_ is set last: the other methods read post_refresh_ and events_ without a lock once
  // they see it true, so both must be in place by then.
  std::call_once(started_, [&] {
    post_refresh_ = std::move(post_refresh);
    events_ = std::move(events);
    running_.store(true);
    first = true;
  });
  return first;
}

void BookmarkShortcutState::queue_event(KeyboardHookEvent event) const {
  if (running_.load()) events_->push(std::move(event));
}

BookmarkShortcutState& bookmark_shortcut_state() {
  static BookmarkShortcutState state;
  return state;
}

std::optional<std::string> reader_key_name(const BookmarkShortcutState& state, std::uint32_t vk, bool ctrl, bool alt,
                                           bool shift) {
  // With any modifier down there is no reader key, so Shift+Left is left to the page.
  if (!state.reader_keys_active() || ctrl || alt || shift) return std::nullopt;
  switch (vk) {
    case 0x1B: return "exit";
    case 0x23: return "last";
    case 0x24: return "first";
    // Left shares its meaning with K (0x4B), and Right below with J (0x4A).
    case 0x25:
    case 0x4B: return "previous";
    case 0x27:
    case 0x4A: return "next";
    default: return std::nullopt;
  }
}

// A taken press goes into `held`, and its repeats and release are then swallowed without a further
// event. Ctrl+Shift+1 held down thus yields one ShortcutPressed, however many repeats follow.
KeyDecision keyboard_hook_proc(const desktop::KeyStroke& key, std::vector<std::uint32_t>& held,
                               const BookmarkShortcutState& state) {
  const KeyDecision pass{};
  const KeyDecision swallow{true, std::nullopt};
  const std::uint32_t vk = key.vk;
  if (vk == 0 || is_modifier_key(vk) || (vk == kFillerKey && key.injected)) return pass;

  const auto held_at = std::find(held.begin(), held.end(), vk);
  const bool was_held = held_at != held.end();
  // A release is judged by `held` alone, so it is swallowed even if Ctrl was let go first or the
  // shortcut has been replaced since. If the press went through, the release must as well, or the
  // page would see a key that never comes up.
  if (!key.press) {
    if (!was_held) return pass;
    std::erase(held, vk);
    return swallow;
  }
  if (!key.foreground) {
    std::erase(held, vk);
    return pass;
  }
  // An auto-repeat of a key whose press was taken.
  if (was_held) return swallow;
  // Tested after the repeat check, so a key already taken stays swallowed if the Windows key goes
  // down meanwhile.
  if (key.super) return pass;
  // The system's own combinations.
  if (((vk == 0x1B || vk == 0x09) && (key.ctrl || key.alt)) || (vk == 0x73 && key.alt && !key.ctrl)) return pass;

  KeyDecision taken{true, std::nullopt};
  // Capture is asked first, so an assigned combination is recorded instead of triggered, and a
  // shortcut in turn wins over a reader key.
  if (state.capture_active()) {
    taken.event = KeyCaptured{vk, key.scan, key.extended, key.ctrl, key.alt, key.shift};
  } else if (auto category = state.find_bookmark_shortcut(vk, key.ctrl, key.alt, key.shift)) {
    taken.event = ShortcutPressed{std::move(*category)};
  } else if (auto name = reader_key_name(state, vk, key.ctrl, key.alt, key.shift)) {
    taken.event = ReaderKeyPressed{std::move(*name)};
  } else {
    return pass;
  }
  held.push_back(vk);
  return taken;
}

bool KeyboardHook::on_key(const desktop::KeyStroke& key) {
  if (!installed_) return false;
  KeyDecision decision = keyboard_hook_proc(key, held_, state_);
  if (decision.event) state_.queue_event(std::move(*decision.event));
  return decision.swallow;
}

std::string key_display_name(std::uint32_t vk, std::uint32_t /*scan*/, bool extended) {
  // These codes equal the ASCII codes of the digits and capital letters, so 0x41 becomes "A".
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x60 && vk <= 0x69) return fmt::format("Num {}", vk - 0x60);
  // F1 is 0x70, so the offset is one less: 0x87 - 0x6F = 24 gives "F24".
  if (vk >= 0x70 && vk <= 0x87) return fmt::format("F{}", vk - 0x6F);
  // The navigation keys of the keypad share their codes with the block's
  // own keys, which Windows marks as extended.
  struct NavigationName {
    std::uint32_t vk;
    const char* extended_name;
    const char* plain_name;
  };
  // Enter runs the other way round from the rest: its extended form is the one on the keypad.
  static constexpr auto kNavigation = std::to_array<NavigationName>({
      {0x21, "Page Up", "Num 9"},
      {0x22, "Page Down", "Num 3"},
      {0x23, "End", "Num 1"},
      {0x24, "Home", "Num 7"},
      {0x25, "Left", "Num 4"},
      {0x26, "Up", "Num 8"},
      {0x27, "Right", "Num 6"},
      {0x28, "Down", "Num 2"},
      {0x2D, "Insert", "Num 0"},
      {0x2E, "Delete", "Num Del"},
      {0x0D, "Num Enter", "Enter"},
  });
  for (const auto& name : kNavigation)
    if (name.vk == vk) return extended ? name.extended_name : name.plain_name;
  static constexpr auto kNames = std::to_array<std::pair<std::uint32_t, const char*>>({
      {0x08, "Backspace"},
      {0x09, "Tab"},
      {0x0C, "Num 5"},
      {0x10, "Shift"},
      {0x11, "Ctrl"},
      {0x12, "Alt"},
      {0x13, "Pause"},
      {0x14, "Caps Lock"},
      {0x1B, "Esc"},
      {0x20, "Space"},
      {0x2C, "Prnt Scrn"},
      {0x5B, "Left Windows"},
      {0x5C, "Right Windows"},
      {0x5D, "Application"},
      {0x6A, "Num *"},
      {0x6B, "Num +"},
      {0x6C, "Num ,"},
      {0x6D, "Num -"},
      {0x6E, "Num Del"},
      {0x6F, "Num /"},
      {0x90, "Num Lock"},
      {0x91, "Scroll Lock"},
      {0xA0, "Shift"},
      {0xA1, "Right Shift"},
      {0xA2, "Ctrl"},
      {0xA3, "Right Ctrl"},
      {0xA4, "Alt"},
      {0xA5, "Right Alt"},
      {0xBA, ";"},
      {0xBB, "="},
      {0xBC, ","},
      {0xBD, "-"},
      {0xBE, "."},
      {0xBF, "/"},
      {0xC0, "`"},
      {0xDB, "["},
      {0xDC, "\\"},
      {0xDD, "]"},
      {0xDE, "'"},
      {0xE2, "\\"},
  });
  for (const auto& [code, name] : kNames)
    if (code == vk) return name;
  return fmt::format("Key {}", vk);
}

void run_bookmark_event_loop(KeyEventQueue& events, shell::EventSink& sink) {
  while (auto event = events.pop()) {
    const std::string name = emitted_event_name(*event);
    // Each event has a guard of its own, so a throwing emit costs that event alone and the loop
    // goes on.
    shell::run_guarded(name, [&] {
      if (const auto* shortcut = std::get_if<ShortcutPressed>(&*event)) {
        sink.emit(name, json(shortcut->category_id));
      } else if (const auto* reader = std::get_if<ReaderKeyPressed>(&*event)) {
        sink.emit(name, json(reader->name));
      } else {
        const auto& key = std::get<KeyCaptured>(*event);
        // ordered_json keeps the order of insertion, so the lines below also fix the order of the
        // fields in the text sent.
        ordered_json captured = ordered_json::object();
        captured["vk"] = key.vk;
        captured["ctrl"] = key.ctrl;
        captured["alt"] = key.alt;
        captured["shift"] = key.shift;
        captured["key"] = key_display_name(key.vk, key.scan, key.extended);
        sink.emit_written(name, shell::written_json(captured));
      }
    });
  }
}

void start_bookmark_shortcuts(BookmarkShortcutState& state, KeyboardHook& hook,
                              std::function<void(std::function<void()>)> on_main_loop,
                              std::shared_ptr<shell::EventSink> sink) {
  auto events = std::make_shared<KeyEventQueue>();
  // The hook is held by reference and must outlive every posted refresh. The detour through the
  // main loop is needed because installed_ has no lock.
  auto post_refresh = [on_main_loop, &hook] { on_main_loop([&hook] { hook.refresh(); }); };
  // A second call leaves here, before it starts a thread for a queue that nothing would fill.
  if (!state.start(post_refresh, events)) return;
  shell::spawn_named_thread("unnamed", [events, sink] { run_bookmark_event_loop(*events, *sink); });
  // Applies whatever the commands set before start-up, when their own requests posted nothing.
  post_refresh();
}

}  // namespace zarvo::projects
