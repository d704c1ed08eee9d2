/*
 * Turns an archive member into element and text events by driving expat in a pull loop. step()
 * feeds expat chunks from the reader, and the callbacks, given the stream as user data, pass names
 * and text on to the XmlEvents object. A handler steers the loop through pause(), which suspends
 * expat, or fail(), which records a text and aborts it. step() then tells the outcomes apart by
 * failure_, expat's status and the two flags.
 */
#include "platform/spreadsheet/xml.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <cstring>

namespace zarvo::spreadsheet {
namespace {

// What one read from the member hands expat: large enough that the parser's
// per-call cost vanishes, small enough that nothing of a sheet piles up.
constexpr int kXmlChunk = 64 * 1024;

std::string_view local_name(const char* name) {
  const std::string_view full(name);
  const auto colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

}  // namespace

// The first match in the list wins, so with both "id" and "r:id" present, asking for "id" gives
// whichever comes first.
const char* xml_attribute(const char** attributes, std::string_view name) {
  for (; attributes[0] != nullptr; attributes += 2)
    if (local_name(attributes[0]) == name) return attributes[1];
  return nullptr;
}

struct XmlStream::Parser {
  // This call turns expat's own namespace handling off, so names arrive with their prefix as
  // written and local_name() has to cut it.
  XML_Parser handle = XML_ParserCreate(nullptr);
  ~Parser() {
    if (handle != nullptr) XML_ParserFree(handle);
  }
};

XmlStream::XmlStream(std::string part, zip::EntryReader reader, XmlEvents& events)
    : part_(std::move(part)), reader_(std::move(reader)), events_(events), parser_(std::make_unique<Parser>()) {
  XML_Parser p = parser_->handle;
  // A constructor has no error to return, so the null handle stays and step() reports it.
  if (p == nullptr) return;
  // The callbacks get this raw pointer back, so the stream must stay at one address while it
  // parses.
  XML_SetUserData(p, this);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(
      p,
      [](void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<XmlStream*>(self)->events_.start(local_name(name), attributes);
      },
      [](void* self, const XML_Char* name) { static_cast<XmlStream*>(self)->events_.end(local_name(name)); });
  XML_SetCharacterDataHandler(p, [](void* self, const XML_Char* text, int length) {
    static_cast<XmlStream*>(self)->events_.text({text, static_cast<std::size_t>(length)});
  });
  XML_SetStartDoctypeDeclHandler(p, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& stream = *static_cast<XmlStream*>(self);
    stream.fail(
        fmt::format("{} holds a document type declaration (DOCTYPE), which no workbook part has", stream.part_));
  });
}

XmlStream::~XmlStream() = default;

void XmlStream::pause() {
  // After fail() the parser is already stopped for good, so there is nothing left to suspend.
  if (failure_.empty()) XML_StopParser(parser_->handle, XML_TRUE);
}

void XmlStream::fail(std::string text) {
  // Expat may still deliver an event or two after a stop; the first failure is the one kept.
  if (!failure_.empty()) return;
  failure_ = std::move(text);
  XML_StopParser(parser_->handle, XML_FALSE);
}

std::expected<bool, std::string> XmlStream::step() {
  XML_Parser p = parser_->handle;
  if (p == nullptr) return std::unexpected(fmt::format("{} could not be parsed: out of memory", part_));
  if (!failure_.empty()) return std::unexpected(failure_);
  // The last chunk can be suspended too: finished_ is then already true, yet the events left in it
  // still have to come out.
  while (suspended_ || !finished_) {
    XML_Status status;
    if (suspended_) {
      // Expat still holds the rest of the suspended chunk, so that is worked off before more is
      // read.
      status = XML_ResumeParser(p);
    } else {
      void* buffer = XML_GetBuffer(p, kXmlChunk);
      if (buffer == nullptr) return std::unexpected(fmt::format("{} could not be parsed: out of memory", part_));
      const auto got = reader_.read({static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(kXmlChunk)});
      if (!got) return std::unexpected(fmt::format("{} could not be read: {}", part_, got.error()));
      // An empty read marks the end, and the final, empty parse call lets expat report elements
      // left open.
      finished_ = *got == 0;
      status = XML_ParseBuffer(p, static_cast<int>(*got), finished_ ? XML_TRUE : XML_FALSE);
    }
    // Checked ahead of the status, because fail() also makes expat return an error, whose generic
    // text would hide the recorded one.
    if (!failure_.empty()) return std::unexpected(failure_);
    if (status == XML_STATUS_ERROR)
      return std::unexpected(fmt::format("{} is not well-formed XML: {} at line {}", part_,
                                         XML_ErrorString(XML_GetErrorCode(p)), XML_GetCurrentLineNumber(p)));
    suspended_ = status == XML_STATUS_SUSPENDED;
    if (suspended_) return true;
  }
  return false;
}

std::expected<void, std::string> parse_xml_part(const zip::Archive& archive, const std::string& name,
                                                XmlEvents& events) {
  auto reader = archive.open_by_name(name);
  if (!reader) return std::unexpected(fmt::format("{} could not be opened: {}", name, reader.error()));
  XmlStream stream(name, std::move(*reader), events);
  for (;;) {
    // A handler that pauses only causes another turn here, as true means there is more to parse.
    const auto more = stream.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

}  // namespace zarvo::spreadsheet
