#include "stores/record_digest.hpp"

#include "platform/json/json.hpp"

namespace zarvo::stores {

namespace {

// Where a record was read from, not what it says.
constexpr const char* kSourceKeys[] = {"id", "source_file", "source_name", "source_row", "source_table"};

// Writing nests as deep as the record; past this depth the record is taken
// as it is instead of risking the writer's stack.
constexpr std::size_t kNormalNesting = 512;

}  // namespace

crypto::Sha256Digest record_digest(std::string_view text) {
  // The JSON reader passes over a leading byte order mark, which is no part
  // of JSON: such a record is compared as it is.
  auto record = text.starts_with("\xEF\xBB\xBF") ? std::nullopt : parse_json(text, kNormalNesting);
  if (!record || !record->is_object()) return crypto::sha256(text);
  for (const char* key : kSourceKeys) record->erase(key);
  // Object members are kept in ascending byte order of their names, nested
  // ones too, and the writer puts no white space between tokens.
  return crypto::sha256(json_text(*record));
}

}  // namespace zarvo::stores
