#pragma once
// The XML parts of an xlsx workbook, parsed with expat as a stream of
// element events pulled from an archive member chunk by chunk. Workbook XML
// never has a document type declaration, so one is refused: that keeps
// entity declarations, and with them entity expansion, out of reach.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/zip/reader.hpp"

namespace zarvo::spreadsheet {

// Element names are given without their namespace prefix ("x:row" is "row"),
// as workbook writers differ in the prefixes they use.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // `attributes` is expat's list: name, value, name, value, ..., null.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
};

// The value of the attribute whose name, without prefix, is `name`.
const char* xml_attribute(const char** attributes, std::string_view name);

class XmlStream {
 public:
  // `part` names the member in error texts.
  XmlStream(std::string part, zip::EntryReader reader, XmlEvents& events);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses on until a handler calls pause() or the document ends; answers
  // whether there is more to parse.
  std::expected<bool, std::string> step();
  // From inside a handler: step() returns once this event is handled.
  void pause();
  // From inside a handler: parsing stops and step() fails with `text`.
  void fail(std::string text);
  const std::string& part() const { return part_; }

 private:
  struct Parser;
  std::string part_;
  zip::EntryReader reader_;
  XmlEvents& events_;
  std::unique_ptr<Parser> parser_;
  bool suspended_ = false;
  bool finished_ = false;
  std::string failure_;
};

// Parses the whole of the archive's member `name` into `events`.
std::expected<void, std::string> parse_xml_part(const zip::Archive& archive, const std::string& name,
                                                XmlEvents& events);

}  // namespace zarvo::spreadsheet
