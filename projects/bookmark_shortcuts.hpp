#pragma once
// Bookmark shortcut keys, the readers' single keys and the capture of a new
// combination: the shared state the commands set, the key filter of the main
// window that decides which keys become events, and the thread that sends
// those events to the front end.
//
// The filter sees only keys sent to our own top-level window (also those meant
// for a frame inside the page, which the page itself never sees), never the
// rest of the desktop. It runs on the GTK main loop; the events go out from a
// thread of their own so that a key press never waits on the page.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/key_stroke.hpp"
#include "platform/json/json.hpp"
#include "shell/dispatch/event_sink.hpp"

namespace zarvo::projects {

struct BookmarkShortcut {
  std::string category_id;
  std::uint32_t vk = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool operator==(const BookmarkShortcut&) const = default;
};

// An object with the five keys (others ignored) or an array of the five
// values in the order categoryId, vk, ctrl, alt, shift; a fault throws
// std::invalid_argument with the reader's description, which the argument
// reader turns into the command's argument error.
void from_json(const json& value, BookmarkShortcut& shortcut);

struct ShortcutPressed {
  std::string category_id;
};
struct ReaderKeyPressed {
  std::string name;  // "previous", "next", "first", "last" or "exit"
};
struct KeyCaptured {
  std::uint32_t vk = 0;
  std::uint32_t scan = 0;
  bool extended = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};
using KeyboardHookEvent = std::variant<ShortcutPressed, ReaderKeyPressed, KeyCaptured>;

// The queue from the key filter to the event thread: unbounded, in order.
class KeyEventQueue {
 public:
  void push(KeyboardHookEvent event);
  // Waits for the next event; none once the queue is closed and drained.
  std::optional<KeyboardHookEvent> pop();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<KeyboardHookEvent> events_;
  bool closed_ = false;
};

// The state the commands change and the filter reads. One lives for the
// whole process (bookmark_shortcut_state); tests make their own.
class BookmarkShortcutState {
 public:
  // Puts `list` in place of the current one whole, then asks for a refresh.
  // When the list is unavailable the new one is dropped; the refresh is
  // asked for all the same.
  void replace_bookmark_shortcuts(std::vector<BookmarkShortcut> list);
  // Stores the capture switch and asks for a refresh on every call.
  void capture_bookmark_shortcut(bool active);
  // Stores the reader-keys switch and asks for a refresh only when it changed.
  void set_reader_keys(bool active);
  // Asks the filter to apply the current state; nothing before start-up (the
  // filter applies the state by itself when it starts).
  void request_keyboard_hook_refresh();

  bool capture_active() const { return capture_active_.load(); }
  bool reader_keys_active() const { return reader_keys_active_.load(); }
  // The category of the first entry with these keys; none for no entry or
  // an unavailable list.
  std::optional<std::string> find_bookmark_shortcut(std::uint32_t vk, bool ctrl, bool alt, bool shift) const;
  // Whether the filter has anything to do: capture, reader keys, or an
  // available list that is not empty.
  bool hook_needed() const;

  // Start-up: how a refresh reaches the filter, and where its events go.
  // Only the first call takes effect; it answers whether it was the first.
  bool start(std::function<void()> post_refresh, std::shared_ptr<KeyEventQueue> events);
  // Hands an event to the event thread; dropped before start-up.
  void queue_event(KeyboardHookEvent event) const;

 private:
  mutable std::mutex list_mutex_;
  std::vector<BookmarkShortcut> list_;
  // Set when an operation ends abnormally while holding the list lock.
  mutable bool list_unavailable_ = false;
  std::atomic<bool> capture_active_{false};
  std::atomic<bool> reader_keys_active_{false};
  std::once_flag started_;
  std::atomic<bool> running_{false};
  std::function<void()> post_refresh_;
  std::shared_ptr<KeyEventQueue> events_;
};

BookmarkShortcutState& bookmark_shortcut_state();

struct KeyDecision {
  bool swallow = false;
  std::optional<KeyboardHookEvent> event;
};

// What the filter does with one key: pass or swallow, and the event it
// queues. `held` is the list of keys whose press was swallowed and whose
// release has not been seen; the decision keeps it.
KeyDecision keyboard_hook_proc(const desktop::KeyStroke& key, std::vector<std::uint32_t>& held,
                               const BookmarkShortcutState& state);

// The reader key of a press with these modifiers, when reader keys are on.
std::optional<std::string> reader_key_name(const BookmarkShortcutState& state, std::uint32_t vk, bool ctrl, bool alt,
                                           bool shift);

// The key's name as the shortcut settings show it ("Esc", "Page Up", "Num 1",
// "A"), "Key {vk}" for a key without one.
std::string key_display_name(std::uint32_t vk, std::uint32_t scan, bool extended);

// The main window's key filter. All of it runs on the GTK main loop.
class KeyboardHook {
 public:
  explicit KeyboardHook(BookmarkShortcutState& state) : state_(state) {}
  // Switches the filter on exactly when the state needs it.
  void refresh() { installed_ = state_.hook_needed(); }
  bool installed() const { return installed_; }
  // True swallows the key; an event it decides on goes to the event thread.
  bool on_key(const desktop::KeyStroke& key);
  // Releases in other windows never reach us: forget the held keys.
  void on_focus_lost() { held_.clear(); }

 private:
  BookmarkShortcutState& state_;
  bool installed_ = false;
  std::vector<std::uint32_t> held_;
};

// Sends each queued event to the front end until the queue closes; a failed
// emit is ignored.
void run_bookmark_event_loop(KeyEventQueue& events, shell::EventSink& sink);

// The start-up the setup step runs once the window is there: the queue, the
// event thread and the filter, whose refreshes go through `on_main_loop`.
void start_bookmark_shortcuts(BookmarkShortcutState& state, KeyboardHook& hook,
                              std::function<void(std::function<void()>)> on_main_loop,
                              std::shared_ptr<shell::EventSink> sink);

}  // namespace zarvo::projects
