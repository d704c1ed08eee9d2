/*
 * Exercises the key filter, the shared state, the JSON reader, the key names and the event loop
 * without a window or a second thread. Strokes are fed one by one to the filter, and each decision
 * is turned into a short text to compare with the expected one. Where the switching on and off of
 * the filter matters, the tests call refresh by hand, since no main loop is there to do it. Each
 * test makes its own state and leaves the process-wide one alone.
 */
#include "projects/bookmark_shortcuts.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zarvo::projects {
namespace {

using desktop::KeyStroke;

// The captured texts below show these codes in decimal: 0x31 is 49, 0x1B is 27 and 0x73 is 115.
constexpr std::uint32_t kEsc = 0x1B, kTab = 0x09, kLeft = 0x25, kRight = 0x27, kF4 = 0x73, kOne = 0x31;

// Each letter in `modifiers` sets one flag: c for Ctrl, a for Alt, s for Shift and w for the
// Windows key, in any order. The other fields keep their defaults, and the tests rely on those
// describing a press in the foreground window.
KeyStroke press(std::uint32_t vk, const char* modifiers = "") {
  KeyStroke key;
  key.vk = vk;
  const std::string held = modifiers;
  key.ctrl = held.find('c') != std::string::npos;
  key.alt = held.find('a') != std::string::npos;
  key.shift = held.find('s') != std::string::npos;
  key.super = held.find('w') != std::string::npos;
  return key;
}

KeyStroke release(std::uint32_t vk, const char* modifiers = "") {
  KeyStroke key = press(vk, modifiers);
  key.press = false;
  return key;
}

// "pass", "swallow", or "swallow <event>" as the decision reads.
std::string decided(const KeyDecision& decision) {
  // No step expects "pass with an event", so a decision that lets a key through and still carries
  // an event fails its comparison.
  if (!decision.swallow) return decision.event ? "pass with an event" : "pass";
  if (!decision.event) return "swallow";
  if (const auto* shortcut = std::get_if<ShortcutPressed>(&*decision.event)) return "shortcut " + shortcut->category_id;
  if (const auto* reader = std::get_if<ReaderKeyPressed>(&*decision.event)) return "reader " + reader->name;
  const auto& key = std::get<KeyCaptured>(*decision.event);
  // The letters come in the fixed order c, a, s, whatever order the step used, so 49 with Ctrl and
  // Shift reads "captured 49cs". The scan code and the extended mark are left out.
  return "captured " + std::to_string(key.vk) + (key.ctrl ? "c" : "") + (key.alt ? "a" : "") + (key.shift ? "s" : "");
}

BookmarkShortcut entry(std::string category, std::uint32_t vk, bool ctrl, bool alt, bool shift) {
  return BookmarkShortcut{std::move(category), vk, ctrl, alt, shift};
}

struct Step {
  KeyStroke key;
  const char* expected;
};

// The steps of a scenario share one held list, so their order matters: a release reads "swallow"
// only if an earlier step took its press.
struct Scenario {
  const char* name;
  std::vector<BookmarkShortcut> shortcuts;
  bool capture;
  bool reader_keys;
  std::vector<Step> steps;
};

// In the first scenario the second release passes because the first has already taken the key off
// the held list, and the last two presses pass because modifiers must match exactly. The system's
// combinations are tried with capture on, where any other press would read "captured", as
// Ctrl+Alt+F4 does. Among the reader keys, Left is released before Shift+Left is tried, since a
// held Left would be swallowed as a repeat whatever its modifiers.
TEST(KeyboardHookProc, DecidesEachKeyInOrder) {
  const std::vector<Scenario> scenarios = {
      {"a shortcut takes its press, repeats and release",
       {entry("A", kOne, true, false, true)},
       false,
       false,
       {{press(kOne, "cs"), "shortcut A"},
        {press(kOne, "cs"), "swallow"},
        {press(kOne, "cs"), "swallow"},
        {release(kOne, "cs"), "swallow"},
        {release(kOne, "cs"), "pass"},
        {press(kOne, "c"), "pass"},
        {press(kOne, "cas"), "pass"}}},
      {"the first of two equal entries wins",
       {entry("first", 0x42, true, false, false), entry("second", 0x42, true, false, false)},
       false,
       false,
       {{press(0x42, "c"), "shortcut first"}}},
      {"a shortcut beats the reader key of its key",
       {entry("L", kLeft, false, false, false), entry("E", kEsc, false, false, false)},
       false,
       true,
       {{press(kLeft), "shortcut L"}, {press(kEsc), "shortcut E"}, {press(kRight), "reader next"}}},
      {"capture beats a shortcut and takes Esc alone",
       {entry("A", kOne, true, false, true)},
       true,
       true,
       {{press(kOne, "cs"), "captured 49cs"}, {press(kEsc), "captured 27"}}},
      {"the system's combinations pass in every mode",
       {entry("T", kTab, false, true, false), entry("F", kF4, false, true, false)},
       true,
       true,
       {{press(kF4, "a"), "pass"},
        {press(kTab, "a"), "pass"},
        {press(kEsc, "c"), "pass"},
        {press(kEsc, "a"), "pass"},
        {press(kTab, "c"), "pass"},
        {press(0x44, "w"), "pass"},
        {press(kOne, "cw"), "pass"},
        {press(kF4, "ca"), "captured 115ca"}}},
      {"modifiers alone report nothing",
       {},
       true,
       true,
       {{press(0x10), "pass"},
        {press(0x11, "c"), "pass"},
        {press(0x12, "a"), "pass"},
        {press(0xA0, "s"), "pass"},
        {press(0xA3, "c"), "pass"},
        {press(0xA5, "a"), "pass"},
        {press(0x5B), "pass"},
        {press(0x5C), "pass"}}},
      {"reader keys only without modifiers",
       {},
       false,
       true,
       {{press(kLeft), "reader previous"},
        {release(kLeft), "swallow"},
        {press(kLeft, "s"), "pass"},
        {press(0x4B), "reader previous"},
        {press(0x4A), "reader next"},
        {release(0x4A), "swallow"},
        {press(0x4A, "c"), "pass"},
        {press(0x24), "reader first"},
        {press(0x23), "reader last"},
        {press(kEsc), "reader exit"},
        {press(0x41), "pass"}}},
      {"nothing to do lets every key pass",
       {},
       false,
       false,
       {{press(kLeft), "pass"}, {press(0x4A), "pass"}, {press(kEsc), "pass"}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // State and held list are new for each scenario, so no key taken in one can affect the next.
    // No start-up is needed, as keyboard_hook_proc reads the state directly.
    BookmarkShortcutState state;
    state.replace_bookmark_shortcuts(scenario.shortcuts);
    state.capture_bookmark_shortcut(scenario.capture);
    state.set_reader_keys(scenario.reader_keys);
    std::vector<std::uint32_t> held;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(decided(keyboard_hook_proc(scenario.steps[i].key, held, state)), scenario.steps[i].expected);
    }
  }
}

// Covers the two ways a key leaves the held list without its release being seen: a press that
// arrives while another window is in front, and the loss of focus.
TEST(KeyboardHookProc, HeldKeysFollowTheForegroundAndFocus) {
  BookmarkShortcutState state;
  state.replace_bookmark_shortcuts({entry("A", kOne, true, false, true)});
  std::vector<std::uint32_t> held;
  EXPECT_EQ(decided(keyboard_hook_proc(press(kOne, "cs"), held, state)), "shortcut A");
  EXPECT_EQ(held, std::vector<std::uint32_t>{kOne});
  // The next press arrives while another window is in front: it passes and
  // the key is no longer held, so its release passes too.
  KeyStroke elsewhere = press(kOne, "cs");
  elsewhere.foreground = false;
  EXPECT_EQ(decided(keyboard_hook_proc(elsewhere, held, state)), "pass");
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(decided(keyboard_hook_proc(release(kOne, "cs"), held, state)), "pass");
  // The program's own filler key passes; a typed key of that code does not
  // make a shortcut either.
  KeyStroke filler = press(0xFF);
  filler.injected = true;
  EXPECT_EQ(decided(keyboard_hook_proc(filler, held, state)), "pass");

  // The window's filter: the held list is emptied when the window loses focus.
  KeyboardHook hook(state);
  // on_key lets everything through until a refresh has found work to do; here the one shortcut in
  // the list is enough.
  hook.refresh();
  ASSERT_TRUE(hook.installed());
  EXPECT_TRUE(hook.on_key(press(kOne, "cs")));
  // This press is a repeat, swallowed because the hook keeps its own held list between calls. The
  // event of the first press was dropped, as the state has not been started.
  EXPECT_TRUE(hook.on_key(press(kOne, "cs")));
  hook.on_focus_lost();
  // With the held list emptied, the release passes although its press was taken.
  EXPECT_FALSE(hook.on_key(release(kOne, "cs")));
}

// Takes each of the three reasons for the filter to be on by itself. The state alone changes
// nothing in the hook, so every check needs a refresh before it.
TEST(KeyboardHook, InstalledExactlyWhileNeeded) {
  BookmarkShortcutState state;
  KeyboardHook hook(state);
  hook.refresh();
  EXPECT_FALSE(hook.installed());
  EXPECT_FALSE(hook.on_key(press(kOne, "cs")));
  state.set_reader_keys(true);
  hook.refresh();
  EXPECT_TRUE(hook.installed());
  state.set_reader_keys(false);
  hook.refresh();
  EXPECT_FALSE(hook.installed());
  state.replace_bookmark_shortcuts({entry("A", kOne, true, false, true)});
  hook.refresh();
  EXPECT_TRUE(hook.installed());
  // The list is emptied before capture goes on, so capture alone has to keep the filter installed.
  state.replace_bookmark_shortcuts({});
  state.capture_bookmark_shortcut(true);
  hook.refresh();
  EXPECT_TRUE(hook.installed());
  state.capture_bookmark_shortcut(false);
  hook.refresh();
  EXPECT_FALSE(hook.installed());
}

// A counter takes the place of the main loop, which shows exactly which calls ask for a refresh.
TEST(BookmarkShortcutState, RefreshesAskedForByTheSwitches) {
  BookmarkShortcutState state;
  int refreshes = 0;
  // Before start-up nothing is posted; the state still changes.
  state.capture_bookmark_shortcut(true);
  state.set_reader_keys(true);
  state.replace_bookmark_shortcuts({entry("A", kOne, false, false, false)});
  EXPECT_TRUE(state.capture_active());
  EXPECT_EQ(state.find_bookmark_shortcut(kOne, false, false, false), "A");
  auto events = std::make_shared<KeyEventQueue>();
  ASSERT_TRUE(state.start([&] { ++refreshes; }, events));
  // The rejected function would fail the test if it were ever called, so the refreshes further
  // down also prove that the first one stayed in place.
  EXPECT_FALSE(state.start([] { FAIL() << "a second start-up took effect"; }, events));
  // Neither the changes made before start-up nor the start itself posts anything; catching up is
  // left to start_bookmark_shortcuts.
  EXPECT_EQ(refreshes, 0);

  state.capture_bookmark_shortcut(false);
  state.capture_bookmark_shortcut(false);
  // Both calls count, even though the second one changes nothing.
  EXPECT_EQ(refreshes, 2);
  state.set_reader_keys(true);  // unchanged
  EXPECT_EQ(refreshes, 2);
  state.set_reader_keys(false);
  state.set_reader_keys(false);
  // Only the first of the two calls changed the switch, so the count goes from 2 to 3.
  EXPECT_EQ(refreshes, 3);
  state.replace_bookmark_shortcuts({});
  EXPECT_EQ(refreshes, 4);
  EXPECT_EQ(state.find_bookmark_shortcut(kOne, false, false, false), std::nullopt);
}

TEST(BookmarkShortcut, ReadsObjectsAndArraysAndNamesTheFault) {
  const BookmarkShortcut b{"B", 66, true, false, false};
  EXPECT_EQ(json::parse(R"(["B",66,true,false,false])").get<BookmarkShortcut>(), b);
  // The fields are looked up by name, so neither their order nor the extra one matters.
  EXPECT_EQ(json::parse(R"({"shift":false,"alt":false,"ctrl":true,"vk":66,"categoryId":"B","extra":1})")
                .get<BookmarkShortcut>(),
            b);
  // The largest value that fits in 32 bits; the next one up is among the faults below.
  EXPECT_EQ(json::parse(R"(["x",4294967295,false,false,false])").get<BookmarkShortcut>().vk, 4294967295u);
  // Fields are read in a fixed order and the first fault ends the reading, so {"vk":49}, which
  // lacks four fields, is reported for `categoryId` alone.
  const std::vector<std::pair<const char*, const char*>> faults = {
      {R"({"categoryId":"A","vk":49,"ctrl":true,"alt":false})", "missing field `shift`"},
      {R"({"vk":49})", "missing field `categoryId`"},
      {R"({"categoryId":"A","ctrl":true})", "missing field `vk`"},
      {R"({"categoryId":"A","vk":-1,"ctrl":true,"alt":false,"shift":true})",
       "invalid value: integer `-1`, expected u32"},
      {R"(["A",4294967296,true,false,true])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["A",1.5,true,false,true])", "invalid type: floating point `1.5`, expected u32"},
      {R"([7,49,true,false,true])", "invalid type: integer `7`, expected a string"},
      {R"(["A",49,"yes",false,true])", "invalid type: string \"yes\", expected a boolean"},
      {R"(["A",49,true,false])", "invalid length 4, expected struct BookmarkShortcut with 5 elements"},
      {R"(["A",49,true,false,true,1])", "invalid length 6, expected struct BookmarkShortcut with 5 elements"},
      {R"("A")", "invalid type: string \"A\", expected struct BookmarkShortcut"},
  };
  for (const auto& [text, message] : faults) {
    SCOPED_TRACE(text);
    // Caught by hand because the wording is checked as well as the type; an exception of another
    // type leaves the test and fails it.
    try {
      (void)json::parse(text).get<BookmarkShortcut>();
      ADD_FAILURE() << "read without a fault";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// The codes 0x21 and 0x0D appear both with and without the extended mark, which picks between
// their two names. Num 1 is reached by two codes, 0x61 and the plain 0x23.
TEST(KeyDisplayName, WindowsStyleNames) {
  const std::vector<std::tuple<std::uint32_t, bool, const char*>> cases = {
      {0x1B, false, "Esc"},   {0x21, true, "Page Up"}, {0x21, false, "Num 9"},     {0x23, false, "Num 1"},
      {0x61, false, "Num 1"}, {0x0D, false, "Enter"},  {0x0D, true, "Num Enter"},  {0x25, true, "Left"},
      {0x41, false, "A"},     {0x31, false, "1"},      {0x70, false, "F1"},        {0x87, false, "F24"},
      {0x20, false, "Space"}, {0xBA, false, ";"},      {0xA3, true, "Right Ctrl"}, {0xE9, false, "Key 233"},
  };
  for (const auto& [vk, extended, name] : cases) EXPECT_EQ(key_display_name(vk, 0, extended), name) << vk;
}

class RecordingSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    // The line is stored before the throw below, so a failed emit still shows up in the record.
    lines.push_back(std::string(event) + " " + json_text(payload));
    // Stands for a page that can't be reached, so that the loop has a failure to survive in the
    // middle of the queue.
    if (event == "reader-key") throw std::runtime_error("the page is gone");
  }
  void emit_written(std::string_view event, const shell::WrittenJson& payload) override {
    lines.push_back(std::string(event) + " " + payload.text);
  }
  std::vector<std::string> lines;
};

// The queue is filled and closed before the loop starts, so the loop drains it on this thread and
// returns; without the close, pop would wait forever after the fourth event.
TEST(BookmarkEventLoop, EmitsInQueueOrderAndGoesOnAfterAFailedEmit) {
  KeyEventQueue events;
  events.push(ShortcutPressed{"A"});
  events.push(ReaderKeyPressed{"next"});
  events.push(KeyCaptured{27, 1, false, false, false, false});
  // 0x21 is 33 in the expected text, and the extended mark makes its name "Page Up" instead of
  // "Num 9".
  events.push(KeyCaptured{0x21, 0x68, true, true, false, true});
  events.close();
  // Pushed to a closed queue and therefore dropped, so it must not appear among the lines.
  events.push(ShortcutPressed{"after close"});
  RecordingSink sink;
  run_bookmark_event_loop(events, sink);
  // Two lines after "reader-key" show that the loop outlived the throw. The captured events are
  // compared as text, which also pins the order of their fields.
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{
                R"(bookmark-shortcut "A")",
                R"(reader-key "next")",
                R"(bookmark-shortcut-captured {"vk":27,"ctrl":false,"alt":false,"shift":false,"key":"Esc"})",
                R"(bookmark-shortcut-captured {"vk":33,"ctrl":true,"alt":false,"shift":true,"key":"Page Up"})",
            }));
}

}  // namespace
}  // namespace zarvo::projects
