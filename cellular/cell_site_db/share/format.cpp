/*
 * Writes and reads the lines of a list export: a header object, one array per place and an end
 * object, each a line of JSON. The write functions append text to the caller's string themselves,
 * which fixes the key order and the form of numbers. Header and end lines are read in two steps:
 * RecordBuilder builds a value while the parser runs and refuses bad structure, then RecordFields
 * and the read functions copy it out with type and range checks. Place lines skip the built value,
 * as CellReader fills a SharedCell straight from the parser's calls.
 */
#include "cellular/cell_site_db/share/format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of room
  // and its error code is not looked at.
  std::array<char, 24> digits;
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), written.ptr);
}

void append_optional_number(std::string& out, const std::optional<double>& value) {
  if (value) {
    append_share_number(out, *value);
  } else {
    out += "null";
  }
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// `"key":` before each member but the first, which the caller opens with '{'.
void append_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  // Written without escaping, so a key must hold no quote, backslash or control character; the
  // callers pass literals.
  out += key;
  out += "\":";
}

// ---- Reading ----------------------------------------------------------------

// What a value of a record is read as: one of the records, the arrays of
// lists and files, any value (`techs`), a scalar field, or a value passed over.
enum class Shape : std::uint8_t { header, list, file, end, lists, files, any, leaf };

// The tables below serve both forms of a record: the name finds a value in an object, the place in
// the table finds it in an array. Their order is therefore part of the format and must match the
// f[n] indices in the read functions.
struct RecordKey {
  std::string_view name;
  Shape shape;
};

constexpr std::array kHeaderKeys{RecordKey{"format", Shape::leaf}, RecordKey{"version", Shape::leaf},
                                 RecordKey{"hash", Shape::leaf}, RecordKey{"exported_at", Shape::leaf},
                                 RecordKey{"lists", Shape::lists}};
constexpr std::array kListKeys{
    RecordKey{"carrier", Shape::leaf},   RecordKey{"as_of", Shape::leaf},        RecordKey{"label", Shape::leaf},
    RecordKey{"list_date", Shape::leaf}, RecordKey{"date_differs", Shape::leaf}, RecordKey{"rows", Shape::leaf},
    RecordKey{"cells", Shape::leaf},     RecordKey{"skipped", Shape::leaf},      RecordKey{"techs", Shape::any},
    RecordKey{"note", Shape::leaf},      RecordKey{"fingerprint", Shape::leaf},  RecordKey{"files", Shape::files}};
constexpr std::array kFileKeys{RecordKey{"name", Shape::leaf},   RecordKey{"member", Shape::leaf},
                               RecordKey{"sha256", Shape::leaf}, RecordKey{"size", Shape::leaf},
                               RecordKey{"rows", Shape::leaf},   RecordKey{"cells", Shape::leaf}};
constexpr std::array kEndKeys{RecordKey{"end", Shape::leaf}};

std::span<const RecordKey> keys_of(Shape shape) {
  switch (shape) {
    case Shape::header: return kHeaderKeys;
    case Shape::list: return kListKeys;
    case Shape::file: return kFileKeys;
    case Shape::end: return kEndKeys;
    // `lists`, `files`, `any` and `leaf` have no table; next_shape deals with them before it asks
    // for one.
    default: return {};
  }
}

bool is_record(Shape shape) {
  return shape == Shape::header || shape == Shape::list || shape == Shape::file || shape == Shape::end;
}

std::optional<std::size_t> key_index(Shape shape, std::string_view key) {
  const auto keys = keys_of(shape);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].name == key) return i;
  return std::nullopt;
}

// Builds one record's value while the parser reads it, refusing on the spot
// what no record may hold: a key given twice, a container where a scalar
// belongs, an array form with too many values, nesting past kShareDepth. The
// value of a key the record does not list is passed over without being built
// or counted against the depth.
class RecordBuilder final : public json::json_sax_t {
 public:
  explicit RecordBuilder(Shape root) : root_shape_(root) {}

  // Set when the outermost value ends, so it holds the record only once parse_line has answered
  // true.
  json& value() { return root_; }

  // A callback that answers false stops the parse, and parse_line then answers false as well.
  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    // Inside a value passed over, keys are neither kept nor checked for repeats.
    if (skipping_ > 0) return true;
    Frame& frame = frames_.back();
    // `add` stores by assignment, which would let a second value replace the first unnoticed, so a
    // repeat is caught here.
    if (frame.value.contains(key)) return false;
    if (is_record(frame.shape) && !key_index(frame.shape, key)) {
      // Unlisted keys do not enter the record's value, so repeats among them need a list of their
      // own.
      for (const auto& seen : frame.passed_over)
        if (seen == key) return false;
      frame.passed_over.push_back(key);
      // Holds for one value: the next add or open takes the mark back. A scalar is then dropped at
      // once, while a container is counted in skipping_ until it closes.
      skip_next_ = true;
      return true;
    }
    frame.key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open container. `key` keeps the latest key of an object until its value arrives, and the
  // container joins its parent only when it closes.
  struct Frame {
    Shape shape;
    json value;
    std::string key;
    std::vector<std::string> passed_over;
  };

  // The shape of the next value in the innermost container; nothing when the
  // container cannot take another value.
  std::optional<Shape> next_shape() const {
    if (frames_.empty()) return root_shape_;
    const Frame& frame = frames_.back();
    switch (frame.shape) {
      case Shape::lists: return Shape::list;
      case Shape::files: return Shape::file;
      case Shape::any: return Shape::any;
      case Shape::leaf: return std::nullopt;
      default: break;
    }
    const auto keys = keys_of(frame.shape);
    // key() has already turned away names missing from the table, so key_index finds this one and
    // needs no check.
    if (frame.value.is_object()) return keys[*key_index(frame.shape, frame.key)].shape;
    // In the array form the number of values so far is the place of the next. After four values of
    // a header the fifth is read as `lists`, and a sixth is refused.
    if (frame.value.size() >= keys.size()) return std::nullopt;
    return keys[frame.value.size()].shape;
  }

  bool add(json value) {
    if (skipping_ > 0) return true;
    if (std::exchange(skip_next_, false)) return true;
    if (frames_.empty()) {
      // A line holding a bare scalar such as 5 also ends here and parses; has_form refuses it
      // later, as it is neither an array nor an object.
      root_ = std::move(value);
      return true;
    }
    // Asks only whether there is room. A scalar where a container belongs, such as 5 for `lists`,
    // is stored here and refused by the is_array test when the record is read.
    if (!next_shape()) return false;
    Frame& frame = frames_.back();
    if (frame.value.is_object()) {
      frame.value[frame.key] = std::move(value);
    } else {
      frame.value.push_back(std::move(value));
    }
    return true;
  }

  bool open(json container) {
    // A container passed over gets no frame and is just counted. An unknown key with the value
    // [[1]] takes skipping_ to 2 and back to 0.
    if (skipping_ > 0 || std::exchange(skip_next_, false)) {
      ++skipping_;
      return true;
    }
    const auto shape = next_shape();
    // The size is the number of containers already open, so at most kShareDepth frames exist at a
    // time.
    if (!shape || *shape == Shape::leaf || frames_.size() >= kShareDepth) return false;
    frames_.push_back({*shape, std::move(container), {}, {}});
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    // The frame is popped before `add` runs, so the finished value lands in its parent, or in
    // root_ when no frame is left.
    json value = std::move(frames_.back().value);
    frames_.pop_back();
    return add(std::move(value));
  }

  Shape root_shape_;
  std::vector<Frame> frames_;
  std::size_t skipping_ = 0;  // containers open inside a value passed over
  bool skip_next_ = false;    // the next value is one passed over
  json root_;
};

bool parse_line(std::string_view line, json::json_sax_t& sax) {
  // Covers the whole line, so invalid UTF-8 is refused even inside a value that would be passed
  // over.
  if (!text::is_valid_utf8(line)) return false;
  // With strict parsing, anything but white space after the value refuses the line.
  return json::sax_parse(line.begin(), line.end(), &sax, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
}

// The record's value of its key at `index`: by name in the object form, by
// position in the array form, which must hold exactly one value per key.
class RecordFields {
 public:
  RecordFields(const json& value, Shape shape) : value_(value), keys_(keys_of(shape)) {}

  bool has_form() const {
    if (value_.is_array()) return value_.size() == keys_.size();
    if (!value_.is_object()) return false;
    // Extra keys need no test here, because RecordBuilder has left them out of the value.
    for (const auto& key : keys_)
      if (!value_.contains(key.name)) return false;
    return true;
  }
  // Needs has_form to have answered true: neither the index nor the presence of the key is checked
  // here.
  const json& operator[](std::size_t index) const {
    return value_.is_array() ? value_[index] : value_.find(keys_[index].name).value();
  }

 private:
  // A reference, so the value must outlive this object; in the line readers it belongs to a
  // builder declared earlier.
  const json& value_;
  std::span<const RecordKey> keys_;
};

bool read_text(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

// A JSON number written without fraction or exponent, within T's range.
template <class T>
bool read_integer(const json& value, T& out) {
  // The parser gives non-negative whole numbers as unsigned and negative ones as signed.
  // is_number_integer is true for both, so the unsigned test comes first. 3.0 is a float and is
  // refused at the end.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(n);
    return true;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return false;
    }
    out = static_cast<T>(n);
    return true;
  }
  return false;
}

// The chain stops at the first bad field, so after a false answer `file` may be filled in part and
// should not be used.
bool read_file(const json& value, SharedFile& file) {
  const RecordFields f(value, Shape::file);
  return f.has_form() && read_text(f[0], file.name) && read_text(f[1], file.member) && read_text(f[2], file.sha256) &&
         read_integer(f[3], file.size) && read_integer(f[4], file.rows) && read_integer(f[5], file.cells);
}

bool read_list(const json& value, SharedList& list) {
  const RecordFields f(value, Shape::list);
  if (!f.has_form() || !read_text(f[0], list.carrier) || !read_text(f[1], list.as_of) || !read_text(f[2], list.label) ||
      !read_text(f[3], list.list_date) || !f[4].is_boolean() || !read_integer(f[5], list.rows) ||
      !read_integer(f[6], list.cells) || !read_integer(f[7], list.skipped) || !read_text(f[9], list.note) ||
      !read_text(f[10], list.fingerprint) || !f[11].is_array())
    return false;
  list.date_differs = f[4].get<bool>();
  // f[8] has no type test above: `techs` may be any value, and its nesting was already limited
  // while parsing.
  list.techs = f[8];
  list.files.resize(f[11].size());
  for (std::size_t i = 0; i < list.files.size(); ++i)
    if (!read_file(f[11][i], list.files[i])) return false;
  return true;
}

// Reads a place line's 13 values straight into the record, without building
// a value: a place line is the one line a file holds millions of.
class CellReader final : public json::json_sax_t {
 public:
  // Only the list positions are emptied, because they are appended to; a complete line overwrites
  // the other fields.
  explicit CellReader(SharedCell& cell) : cell_(cell) { cell_.lists.clear(); }

  bool complete() const { return done_; }

  bool null() override {
    // Null means no azimuth (5) or no beamwidth (6). Elsewhere it refuses the line, among the list
    // positions too.
    if (depth_ != 1 || (index_ != 5 && index_ != 6)) return false;
    (index_ == 5 ? cell_.site.azimuth : cell_.site.beamwidth) = std::nullopt;
    ++index_;
    return true;
  }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t value) override {
    if (depth_ == 2) return value >= 0 && position(static_cast<std::uint64_t>(value));
    // Outside the list positions h is the one field that must be a whole number. At another index
    // a whole number has to be a coordinate, such as a latitude of 45 written without a fraction.
    if (depth_ == 1 && index_ == 11) {
      cell_.h = value;
      ++index_;
      return true;
    }
    return coordinate(static_cast<double>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 2) return position(value);
    if (depth_ == 1 && index_ == 11) {
      // Without this bound, a value above 9223372036854775807 would turn negative in the cast.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      cell_.h = static_cast<std::int64_t>(value);
      ++index_;
      return true;
    }
    return coordinate(static_cast<double>(value));
  }
  // Numbers with a fraction or an exponent fit indices 3 to 6 only: 5.0 for h or 1.0 for a list
  // position is refused in coordinate().
  bool number_float(number_float_t value, const string_t&) override { return coordinate(value); }
  bool string(string_t& value) override {
    if (depth_ != 1) return false;
    std::string* field = nullptr;
    switch (index_) {
      case 0: field = &cell_.carrier; break;
      case 1: field = &cell_.site.cell; break;
      case 2: field = &cell_.site.tech; break;
      case 7: field = &cell_.site.site_id; break;
      case 8: field = &cell_.site.site_name; break;
      case 9: field = &cell_.site.address; break;
      case 10: field = &cell_.site.sector; break;
      default: return false;
    }
    // Swapping takes the parsed text over without copying it and leaves the field's former text
    // with the parser.
    field->swap(value);
    ++index_;
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    if (depth_ == 0 && !done_) {
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && index_ == 12) {
      depth_ = 2;
      return true;
    }
    return false;
  }
  bool end_array() override {
    if (depth_ == 2) {
      depth_ = 1;
      ++index_;
      return true;
    }
    // Each of the 13 values has stepped index_ by one, so a shorter line is refused here. A longer
    // one fails earlier, as no callback accepts a value at index 13.
    if (index_ != 13) return false;
    depth_ = 0;
    done_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool coordinate(double value) {
    if (depth_ != 1) return false;
    switch (index_) {
      case 3: cell_.site.latitude = value; break;
      case 4: cell_.site.longitude = value; break;
      case 5: cell_.site.azimuth = value; break;
      case 6: cell_.site.beamwidth = value; break;
      default: return false;
    }
    ++index_;
    return true;
  }
  bool position(std::uint64_t value) {
    // Tests the range of the type alone; whether the header has a list at that position is not
    // known here.
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    cell_.lists.push_back(static_cast<std::uint32_t>(value));
    return true;
  }

  SharedCell& cell_;
  // 0 outside the place's array, 1 inside it and 2 inside the list positions.
  int depth_ = 0;
  // Values of the place's array read so far, and so the index of the next one.
  std::size_t index_ = 0;
  bool done_ = false;
};

}  // namespace

void append_share_number(std::string& out, double value) {
  // CellReader takes this null for an azimuth or a beamwidth but refuses it for a latitude or
  // longitude.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest digits that read back as the value, in the form
  // "-d.ddde±x", then placed by our own rule.
  std::array<char, 32> buffer;
  // The longest results, such as -2.2250738585072014e-308, have 24 characters, so the buffer is
  // large enough.
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view text(buffer.data(), written.ptr);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  // Digits and exponent are taken apart: 123.45 arrives as 1.2345e+02 and becomes the digits 12345
  // and the exponent 2.
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars accepts a minus sign but no plus; with the plus left in, the exponent would stay 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  // From 0.00001 up to but not including 1e16, plain decimals are written. Zero belongs here as
  // well: it comes out as 0.0, or as -0.0 when negative.
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // 0.00123 has the digits 123 and the exponent -3, so two zeros go between the point and the
    // digits.
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return;
    }
    // The number of digits before the point. 123.45 is split after three digits; 1500 has the
    // digits 15 and needs four, so two zeros and ".0" are added.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
    return;
  }
  // The exponent loses its padding and a single digit gets no point: 1e-07 is written as 1e-7.
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  append_integer(out, exponent < 0 ? -exponent : exponent);
}

// Escapes just what JSON requires. Other bytes go out as they are, so the text must be valid
// UTF-8, or parse_line refuses the line on reading.
void append_share_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character in the test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Calls itself for nested values, so the depth of the recursion is the depth of the value.
void append_share_value(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: append_bool(out, value.get<bool>()); return;
    case json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case json::value_t::number_float: append_share_number(out, value.get<double>()); return;
    case json::value_t::string: append_share_text(out, value.get_ref<const std::string&>()); return;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        // The exchange answers true once, for the first element, which therefore gets no comma.
        if (!std::exchange(first, false)) out += ',';
        append_share_value(out, element);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      // json keeps its members in ascending byte order of their keys.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!std::exchange(first, false)) out += ',';
        append_share_text(out, key);
        out += ':';
        append_share_value(out, member);
      }
      out += '}';
      return;
    }
    // Covers null itself and the kinds that have no JSON text, such as binary.
    default: out += "null"; return;
  }
}

// Key names must match kHeaderKeys, kListKeys and kFileKeys: has_form looks for each name in the
// table and refuses a record that lacks one.
void write_share_header(std::string& out, const ShareHeader& header) {
  out += '{';
  append_key(out, "format", true);
  append_share_text(out, header.format);
  append_key(out, "version");
  append_integer(out, header.version);
  append_key(out, "hash");
  append_share_text(out, header.hash);
  append_key(out, "exported_at");
  append_share_text(out, header.exported_at);
  append_key(out, "lists");
  out += '[';
  for (std::size_t i = 0; i < header.lists.size(); ++i) {
    const SharedList& list = header.lists[i];
    if (i > 0) out += ',';
    out += '{';
    append_key(out, "carrier", true);
    append_share_text(out, list.carrier);
    append_key(out, "as_of");
    append_share_text(out, list.as_of);
    append_key(out, "label");
    append_share_text(out, list.label);
    append_key(out, "list_date");
    append_share_text(out, list.list_date);
    append_key(out, "date_differs");
    append_bool(out, list.date_differs);
    append_key(out, "rows");
    append_integer(out, list.rows);
    append_key(out, "cells");
    append_integer(out, list.cells);
    append_key(out, "skipped");
    append_integer(out, list.skipped);
    append_key(out, "techs");
    append_share_value(out, list.techs);
    append_key(out, "note");
    append_share_text(out, list.note);
    append_key(out, "fingerprint");
    append_share_text(out, list.fingerprint);
    append_key(out, "files");
    out += '[';
    for (std::size_t j = 0; j < list.files.size(); ++j) {
      const SharedFile& file = list.files[j];
      if (j > 0) out += ',';
      out += '{';
      append_key(out, "name", true);
      append_share_text(out, file.name);
      append_key(out, "member");
      append_share_text(out, file.member);
      append_key(out, "sha256");
      append_share_text(out, file.sha256);
      append_key(out, "size");
      append_integer(out, file.size);
      append_key(out, "rows");
      append_integer(out, file.rows);
      append_key(out, "cells");
      append_integer(out, file.cells);
      out += '}';
    }
    out += "]}";
  }
  // append_share_text escapes line breaks inside texts, so this one is the record's only one and a
  // record stays on one line.
  out += "]}\n";
}

// The order is the one CellReader counts with index_: 0 to 2 texts, 3 to 6 numbers, 7 to 10 the
// site's texts, 11 h and 12 the list positions. A change has to be made in both.
void write_shared_cell(std::string& out, const SharedCell& cell) {
  out += '[';
  append_share_text(out, cell.carrier);
  out += ',';
  const cellular::CellSite& site = cell.site;
  append_share_text(out, site.cell);
  out += ',';
  append_share_text(out, site.tech);
  out += ',';
  append_share_number(out, site.latitude);
  out += ',';
  append_share_number(out, site.longitude);
  out += ',';
  append_optional_number(out, site.azimuth);
  out += ',';
  append_optional_number(out, site.beamwidth);
  for (const std::string* text : {&site.site_id, &site.site_name, &site.address, &site.sector}) {
    out += ',';
    append_share_text(out, *text);
  }
  out += ',';
  append_integer(out, cell.h);
  out += ",[";
  for (std::size_t i = 0; i < cell.lists.size(); ++i) {
    if (i > 0) out += ',';
    append_integer(out, cell.lists[i]);
  }
  out += "]]\n";
}

void write_share_end(std::string& out, const ShareEnd& end) {
  out += '{';
  append_key(out, "end", true);
  append_integer(out, end.end);
  out += "}\n";
}

// Checks form and types only; the format name, the version and the hash rule are handed to the
// caller as read.
bool read_share_header_line(std::string_view line, ShareHeader& header) {
  RecordBuilder builder(Shape::header);
  if (!parse_line(line, builder)) return false;
  const RecordFields f(builder.value(), Shape::header);
  if (!f.has_form() || !read_text(f[0], header.format) || !read_integer(f[1], header.version) ||
      !read_text(f[2], header.hash) || !read_text(f[3], header.exported_at) || !f[4].is_array())
    return false;
  header.lists.resize(f[4].size());
  for (std::size_t i = 0; i < header.lists.size(); ++i)
    if (!read_list(f[4][i], header.lists[i])) return false;
  return true;
}

// One SharedCell can be passed for line after line. After a false answer it may mix values of this
// line with those of an earlier one.
bool read_shared_cell_line(std::string_view line, SharedCell& cell) {
  CellReader reader(cell);
  return parse_line(line, reader) && reader.complete();
}

bool read_share_end_line(std::string_view line, ShareEnd& end) {
  RecordBuilder builder(Shape::end);
  if (!parse_line(line, builder)) return false;
  const RecordFields f(builder.value(), Shape::end);
  return f.has_form() && read_integer(f[0], end.end);
}

// Reading accepts empty texts, so a list that was read still needs this test. A carrier of nothing
// but white space counts as empty.
bool is_valid_shared_list(const SharedList& list) {
  return is_valid_as_of(list.as_of) && !text::trim_unicode_whitespace(list.carrier).empty() &&
         !list.fingerprint.empty();
}

}  // namespace zarvo::cell_site_db
