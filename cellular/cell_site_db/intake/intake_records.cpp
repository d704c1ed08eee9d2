/*
 * Reads intake records from JSON and writes them back, driven by one table of fields for each
 * record. read_record walks such a table for a JSON object or array, and write_record walks it to
 * build an object. Each entry reaches the read_value and write_value overloads for its member's
 * type, which lead back to the same two functions for nested records. The first fault ends a
 * reading and its text is passed up unchanged. The functions after the unnamed namespace only pick
 * the record type.
 */
#include "cellular/cell_site_db/intake/intake_records.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zarvo::cell_site_db {

namespace {

using Read = std::expected<void, std::string>;

std::unexpected<std::string> invalid_type(const json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", json_type_description(value), expected));
}

// Every field type's reading and writing, declared first so that the list
// template and the field tables see them all.
Read read_value(const json& value, std::string& out);
Read read_value(const json& value, std::uint64_t& out);
Read read_value(const json& value, double& out);
Read read_value(const json& value, std::optional<double>& out);
Read read_value(const json& value, bool& out);
Read read_value(const json& value, PlannedList& out);
Read read_value(const json& value, PlannedFile& out);
Read read_value(const json& value, Skipped& out);
Read read_value(const json& value, ReturnMonth& out);
Read read_value(const json& value, cellular::CellSite& out);
// Inside a template, overloads declared later are found only through the namespaces of the
// argument types. For a std::string element that would not include this one, so the declarations
// above have to stay ahead of the templates that call them.
template <class T>
Read read_value(const json& value, std::vector<T>& out);

json write_value(const std::string& value) { return value; }
json write_value(std::uint64_t value) { return value; }
json write_value(double value) { return value; }
// An empty value is written as null and not left out; read_value turns null back into an empty
// one.
json write_value(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }
// A string literal passed to write_value would land here, since a pointer converts to bool more
// readily than to std::string. Pass a std::string.
json write_value(bool value) { return value; }
json write_value(const PlannedFile& value);
json write_value(const Skipped& value);
json write_value(const cellular::CellSite& value);
template <class T>
json write_value(const std::vector<T>& values) {
  // Starting from an array makes an empty list come out as []. A json value left at its default
  // would be null.
  json out = json::array();
  for (const auto& value : values) out.push_back(write_value(value));
  return out;
}

// One field of a record: its JSON key, whether it must be given, and how
// its value is read into the record and written from it.
template <class Record>
struct Field {
  std::string_view key;
  bool required;
  // Plain function pointers, which lambdas without captures convert to; this lets the tables be
  // compile-time constants.
  Read (*read)(const json& value, Record& record);
  json (*write)(const Record& record);
};

// Takes the type of a member pointer apart to find the record it belongs to. Anything but a member
// pointer matches only this undefined form and does not compile.
template <class>
struct MemberOf;
template <class Record, class Type>
struct MemberOf<Type Record::*> {
  using record = Record;
};

constexpr bool kRequired = true;
constexpr bool kDefaulted = false;  // takes the field's default when absent

// The member is a template argument and not a parameter, so the lambdas need not capture it. Its
// type selects the read_value and write_value overloads, and a member of a type without them does
// not compile.
template <auto member>
constexpr Field<typename MemberOf<decltype(member)>::record> field(std::string_view key, bool must_be_given) {
  using Record = typename MemberOf<decltype(member)>::record;
  return {key, must_be_given, [](const json& value, Record& record) { return read_value(value, record.*member); },
          [](const Record& record) { return write_value(record.*member); }};
}

// Each record's name and fields, in declared order: the order of the array
// form and of the check for missing fields.
template <class Record>
struct Layout;

// In the array form `source` stands before the required `files`, so it can be left out only of an
// object. An array may drop `copy_originals` alone: five elements are accepted, while four are
// refused with "invalid length 4, expected struct ListSpec with 6 elements".
template <>
struct Layout<ListSpec> {
  static constexpr std::string_view name = "ListSpec";
  static constexpr std::array fields{
      field<&ListSpec::carrier>("carrier", kRequired), field<&ListSpec::as_of>("as_of", kRequired),
      field<&ListSpec::label>("label", kRequired),     field<&ListSpec::source>("source", kDefaulted),
      field<&ListSpec::files>("files", kRequired),     field<&ListSpec::copy_originals>("copy_originals", kDefaulted),
  };
};

// With every field required, the array form needs exactly nine elements.
template <>
struct Layout<PlannedList> {
  static constexpr std::string_view name = "PlannedList";
  static constexpr std::array fields{
      field<&PlannedList::carrier>("carrier", kRequired),
      field<&PlannedList::as_of>("as_of", kRequired),
      field<&PlannedList::label>("label", kRequired),
      field<&PlannedList::folder>("folder", kRequired),
      field<&PlannedList::files>("files", kRequired),
      field<&PlannedList::skipped>("skipped", kRequired),
      field<&PlannedList::bytes>("bytes", kRequired),
      field<&PlannedList::online_bytes>("online_bytes", kRequired),
      field<&PlannedList::in_database>("in_database", kRequired),
  };
};

template <>
struct Layout<PlannedFile> {
  static constexpr std::string_view name = "PlannedFile";
  static constexpr std::array fields{
      field<&PlannedFile::path>("path", kRequired),
      field<&PlannedFile::size>("size", kRequired),
      field<&PlannedFile::online_only>("online_only", kRequired),
  };
};

template <>
struct Layout<Skipped> {
  static constexpr std::string_view name = "Skipped";
  static constexpr std::array fields{
      field<&Skipped::path>("path", kRequired),
      field<&Skipped::reason>("reason", kRequired),
  };
};

// `records` may be missing from an object, but an array must give it, because the required `cells`
// comes after it.
template <>
struct Layout<ReturnMonth> {
  static constexpr std::string_view name = "ReturnMonth";
  static constexpr std::array fields{
      field<&ReturnMonth::month>("month", kRequired),
      field<&ReturnMonth::records>("records", kDefaulted),
      field<&ReturnMonth::cells>("cells", kRequired),
  };
};

// A cell as a return gives it, which the refusals call a ReturnCell: a
// return gives no site id or sector.
template <>
struct Layout<cellular::CellSite> {
  using Cell = cellular::CellSite;
  static constexpr std::string_view name = "ReturnCell";
  // The required fields come first, so an array of three such as ["2000001", 40, -75] is a
  // complete cell, and the other five fields keep their defaults. A new required field placed at
  // the end would take this short form away.
  static constexpr std::array fields{
      field<&Cell::cell>("cell", kRequired),
      field<&Cell::latitude>("latitude", kRequired),
      field<&Cell::longitude>("longitude", kRequired),
      field<&Cell::azimuth>("azimuth", kDefaulted),
      field<&Cell::beamwidth>("beamwidth", kDefaulted),
      field<&Cell::site_name>("site_name", kDefaulted),
      field<&Cell::address>("address", kDefaulted),
      field<&Cell::tech>("tech", kDefaulted),
  };
};

// An object and an array are judged differently: keys the table does not know are passed over in
// an object, while surplus elements in an array are refused. A field that is not given keeps the
// default from the record's own declaration.
template <class Record>
std::expected<Record, std::string> read_record(const json& value) {
  constexpr auto& fields = Layout<Record>::fields;
  constexpr std::size_t count = fields.size();
  Record record;
  if (value.is_object()) {
    // The parsed object keeps its keys in ascending byte order, so a record
    // with two faults always names the same one, however it was written.
    std::array<bool, count> given{};
    for (const auto& [key, item] : value.items()) {
      for (std::size_t i = 0; i < count; ++i) {
        if (fields[i].key != key) continue;
        if (auto read = fields[i].read(item, record); !read) return std::unexpected(std::move(read.error()));
        // Marks the key as present whatever its value, so a null that its reader accepts also
        // counts as given.
        given[i] = true;
        break;
      }
    }
    // Runs after all given values were read, so a value of the wrong type is reported ahead of a
    // missing field. For a Skipped, {"path": 5} is refused for the type of its path and not for
    // the absent `reason`. Among several missing fields the first in declared order is named.
    for (std::size_t i = 0; i < count; ++i)
      if (fields[i].required && !given[i]) return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
    return record;
  }
  if (value.is_array()) {
    // Only trailing fields with a default may be left off the end.
    for (std::size_t i = 0; i < count; ++i) {
      if (i < value.size()) {
        if (auto read = fields[i].read(value[i], record); !read) return std::unexpected(std::move(read.error()));
      } else if (fields[i].required) {
        // For a Skipped, an array holding only a path gives "invalid length 1, expected struct
        // Skipped with 2 elements".
        return std::unexpected(
            fmt::format("invalid length {}, expected struct {} with {} elements", i, Layout<Record>::name, count));
      }
    }
    // Checked last, so a bad value among the expected elements is reported before the excess
    // length.
    if (value.size() > count)
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return record;
  }
  return invalid_type(value, fmt::format("struct {}", Layout<Record>::name));
}

// Writes every field of the table, also those at their default, so the object form read back by
// read_record never lacks a required key.
template <class Record>
json write_record(const Record& record) {
  json out = json::object();
  for (const auto& field : Layout<Record>::fields) out[std::string(field.key)] = field.write(record);
  return out;
}

// Reads into a separate record and assigns it only on success, so a refused value leaves `out` as
// it was.
template <class Record>
Read read_into(const json& value, Record& out) {
  auto record = read_record<Record>(value);
  if (!record) return std::unexpected(std::move(record.error()));
  out = std::move(*record);
  return {};
}

Read read_value(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

Read read_value(const json& value, std::uint64_t& out) {
  // Must come before the signed test, which also accepts unsigned numbers. Read as signed,
  // 9223372036854775808 would turn negative and be refused.
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return {};
  }
  if (value.is_number_integer()) {
    // Only a value built in the program holds a non-negative signed number.
    const auto number = value.get<std::int64_t>();
    // A negative number is of a usable type but out of range, so it gets "invalid value". A
    // fraction such as 1.5 passes neither integer test and gets "invalid type" below.
    if (number < 0)
      return std::unexpected(fmt::format("invalid value: {}, expected u64", json_type_description(value)));
    out = static_cast<std::uint64_t>(number);
    return {};
  }
  return invalid_type(value, "u64");
}

Read read_value(const json& value, double& out) {
  // Whole numbers pass too: 40 is read as 40.0.
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return {};
}

Read read_value(const json& value, std::optional<double>& out) {
  // Null stands for no value and is kept apart from 0, which is a number like any other.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  double number = 0;
  if (auto read = read_value(value, number); !read) return read;
  out = number;
  return {};
}

Read read_value(const json& value, bool& out) {
  // Neither 0 and 1 nor the text "true" passes for a boolean.
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

// These overloads let a record be the element of a list or a field of another record, by leading
// back into read_record for its type.
Read read_value(const json& value, PlannedList& out) { return read_into(value, out); }
Read read_value(const json& value, PlannedFile& out) { return read_into(value, out); }
Read read_value(const json& value, Skipped& out) { return read_into(value, out); }
Read read_value(const json& value, ReturnMonth& out) { return read_into(value, out); }
Read read_value(const json& value, cellular::CellSite& out) { return read_into(value, out); }

// Replaces whatever `out` held, and the first bad element ends the reading. Elements read before
// it remain in `out`, so a caller must drop the list on failure, as read_record and read_records
// do.
template <class T>
Read read_value(const json& value, std::vector<T>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const auto& element : value) {
    // A fresh item for each element, so that no field left out of one record takes its value from
    // the record before.
    T item{};
    if (auto read = read_value(element, item); !read) return read;
    out.push_back(std::move(item));
  }
  return {};
}

// Needed only for records that sit inside other records. ListSpec, PlannedList and ReturnMonth are
// written whole through to_json and go without an overload.
json write_value(const PlannedFile& value) { return write_record(value); }
json write_value(const Skipped& value) { return write_record(value); }
json write_value(const cellular::CellSite& value) { return write_record(value); }

// Gives the whole list or an error: one bad record refuses all of them.
template <class Record>
std::expected<std::vector<Record>, std::string> read_records(const json& value) {
  std::vector<Record> records;
  if (auto read = read_value(value, records); !read) return std::unexpected(std::move(read.error()));
  return records;
}

}  // namespace

std::expected<ListSpec, std::string> read_list_spec(const json& value) { return read_record<ListSpec>(value); }
std::expected<PlannedList, std::string> read_planned_list(const json& value) { return read_record<PlannedList>(value); }
std::expected<PlannedFile, std::string> read_planned_file(const json& value) { return read_record<PlannedFile>(value); }
std::expected<Skipped, std::string> read_skipped(const json& value) { return read_record<Skipped>(value); }
std::expected<ReturnMonth, std::string> read_return_month(const json& value) { return read_record<ReturnMonth>(value); }
// Refusals from here speak of a ReturnCell, the name its layout gives, and not of the C++ type.
std::expected<cellular::CellSite, std::string> read_return_cell(const json& value) {
  return read_record<cellular::CellSite>(value);
}
// The value must be a JSON array of records. An empty array gives an empty list, while a single
// record outside an array is refused as not being a sequence.
std::expected<std::vector<PlannedList>, std::string> read_planned_lists(const json& value) {
  return read_records<PlannedList>(value);
}
std::expected<std::vector<ReturnMonth>, std::string> read_return_months(const json& value) {
  return read_records<ReturnMonth>(value);
}

// What these write has the object form, which the matching reader above accepts.
json to_json(const PlannedList& list) { return write_record(list); }
json to_json(const PlannedFile& file) { return write_record(file); }
json to_json(const Skipped& skipped) { return write_record(skipped); }
json to_json(const ListSpec& spec) { return write_record(spec); }
json to_json(const ReturnMonth& month) { return write_record(month); }
json to_json(const cellular::CellSite& cell) { return write_record(cell); }

}  // namespace zarvo::cell_site_db
