/*
 * Finds North American phone numbers and street or box addresses in text and merges them across
 * items into a report with one entry per contact key. ContactScanner::scan makes the text valid
 * UTF-8 and runs the two finders; their patterns accept broadly, and checks on neighbouring
 * digits, cue words, stop words and suffixes then reject matches. What remains gets labels and a
 * footer flag from the surrounding text and is recorded under its key. Scanning comes first and
 * finish last, as finish empties the collected contacts into the sorted report. extract_contacts
 * drives this for a ready list and reports progress between items.
 */
#include "analysis/contact_recognition.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "shell/logs/logs.hpp"

namespace zarvo::analysis {

namespace {

// Joined unescaped into the address pattern, so an entry must hold no regex metacharacter. The
// order does not decide between "Pl" and "Plaza": the word boundary behind the group makes the
// shorter one fail and the search goes on to the longer.
constexpr std::string_view kStreetSuffixes[] = {
    "Street", "St",   "Road",     "Rd",    "Avenue",  "Ave",   "Av",      "Boulevard",  "Blvd",    "Drive",
    "Dr",     "Lane", "Ln",       "Court", "Ct",      "Way",   "Parkway", "Pkwy",       "Highway", "Hwy",
    "Place",  "Pl",   "Circle",   "Cir",   "Terrace", "Ter",   "Trail",   "Trl",        "Square",  "Sq",
    "Loop",   "Pike", "Crossing", "Xing",  "Alley",   "Aly",   "Path",    "Point",      "Pt",      "Ridge",
    "Rdg",    "Bend", "Cove",     "Cv",    "Commons", "Plaza", "Plz",     "Expressway", "Expy",    "Freeway",
    "Fwy",    "Run",  "Row",      "Walk",  "Heights", "Hts",   "Landing", "Lndg",       "Glen",    "Grove",
    "Grv",    "Park", "Pass",     "View",  "Vw"};

constexpr std::string_view kStateCodes[] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
    "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH",
    "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "PR"};

// Words that turn a number and a suffix into ordinary prose: "5 minutes walk" has the shape of an
// address, and "minutes" rules it out. Entries must be lower case, as they are compared with
// lowered words.
constexpr std::string_view kStopWords[] = {
    "am",   "pm",    "a.m.",   "p.m.", "at",    "the",    "and",           "or",           "for",       "to",    "of",
    "in",   "on",    "by",     "from", "with",  "your",   "our",           "you",          "we",        "my",    "is",
    "are",  "was",   "be",     "free", "off",   "get",    "save",          "bonus",        "week",      "weeks", "day",
    "days", "month", "months", "year", "years", "points", "miles",         "minutes",      "hours",     "only",  "just",
    "more", "per",   "sq",     "ft",   "sqft",  "condo",  "single-family", "multi-family", "townhouse", "bed",   "beds",
    "bath", "baths", "br",     "ba",   "acre",  "acres"};

// Suffixes that are also everyday words, so they count only when a state follows: "3 mile run" is
// dropped, "3 Mile Run, TX" is kept. Compared in lower case.
constexpr std::string_view kWeakSuffixes[] = {"pt",   "vw",   "cv",    "run",   "row",     "grv",     "hts",
                                              "view", "park", "pass",  "walk",  "glen",    "lndg",    "bend",
                                              "cove", "path", "point", "grove", "landing", "heights", "commons"};

// Spellings brought to one form for the address key, so that "Oak Street" and "Oak St" meet. The
// left side must be lower case, and a result is not looked up again, so the right side must
// already be the final form.
constexpr std::pair<std::string_view, std::string_view> kStreetAbbreviations[] = {
    {"av", "ave"},        {"avenue", "ave"}, {"street", "st"},    {"road", "rd"},     {"lane", "ln"},
    {"drive", "dr"},      {"court", "ct"},   {"place", "pl"},     {"trail", "trl"},   {"terrace", "ter"},
    {"north", "n"},       {"south", "s"},    {"east", "e"},       {"west", "w"},      {"suite", "ste"},
    {"apartment", "apt"}, {"circle", "cir"}, {"parkway", "pkwy"}, {"highway", "hwy"}, {"boulevard", "blvd"},
};

// One of these must stand shortly before a number written as bare digits, or the number is
// dropped.
constexpr std::string_view kCueWords[] = {"phone", "call",   "text",    "cell", "mobile",
                                          "tel",   "number", "contact", "reach"};

// These area codes set a flag on the occurrence; they do not reject it.
constexpr std::string_view kTollFreeAreas[] = {"800", "833", "844", "855", "866", "877", "888"};

constexpr std::string_view kFooterMarkers[] = {"unsubscribe",
                                               "all rights reserved",
                                               "\u00a9",
                                               "(c) 20",
                                               "privacy policy",
                                               "you are receiving",
                                               "you received this",
                                               "manage preferences",
                                               "email preferences",
                                               "this email was sent",
                                               "view in browser",
                                               "update your preferences",
                                               "opt out"};

// The tables are fixed; a word left out would leave an empty alternative in a pattern.
static_assert(std::size(kStreetSuffixes) == 65);
static_assert(std::size(kStateCodes) == 52);
static_assert(std::size(kStopWords) == 61);
static_assert(std::size(kWeakSuffixes) == 21);
static_assert(std::size(kCueWords) == 9);
static_assert(std::size(kTollFreeAreas) == 7);
static_assert(std::size(kFooterMarkers) == 13);
static_assert(std::size(kStreetAbbreviations) == 20);

// These three sizes are bytes, not characters; lowercase_window widens a cut to the nearest whole
// character. The first two look only at the text ahead of a match, the footer size at both sides.
constexpr std::size_t kCueBytes = 30;
constexpr std::size_t kKindBytes = 160;
constexpr std::size_t kFooterBytes = 400;

template <std::size_t N>
bool is_one_of(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Adds no escaping, so it suits only words that are plain text in a pattern.
template <std::size_t N>
std::string joined(const std::string_view (&words)[N]) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += '|';
    out += word;
  }
  return out;
}

// A run of white space, line breaks included, becomes one space, and white space at the ends
// disappears.
std::string collapsed_white_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : text::split_unicode_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// Without white space, commas and periods at either end.
std::string_view trim_display(std::string_view text) {
  // One pass is not enough, because removing a comma can bare more white space and the reverse.
  // "12 Oak St , ." loses the period first, then the space and comma, then the last space; a pass
  // that removes nothing ends the loop.
  while (true) {
    const std::string_view before = text;
    text = text::trim_unicode_whitespace(text);
    while (!text.empty() && (text.front() == ',' || text.front() == '.')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ',' || text.back() == '.')) text.remove_suffix(1);
    if (text.size() == before.size()) return text;
  }
}

// Punctuation inside the word stays, as in "o'neil". A word made only of these characters comes
// back empty, which name_words_pass rejects.
std::string_view trim_name_word(std::string_view word) {
  auto strip = [](char c) { return c == '\'' || c == '-' || c == '.'; };
  while (!word.empty() && strip(word.front())) word.remove_prefix(1);
  while (!word.empty() && strip(word.back())) word.remove_suffix(1);
  return word;
}

// Expects lower case. The ending is not checked against the number, so "2th" passes as well as
// "2nd".
bool is_ordinal(std::string_view word) {
  // With fewer than three characters there is no digit ahead of the ending, and the bare word "st"
  // would pass as an ordinal.
  if (word.size() < 3) return false;
  const std::string_view ending = word.substr(word.size() - 2);
  if (ending != "st" && ending != "nd" && ending != "rd" && ending != "th") return false;
  return std::all_of(word.begin(), word.end() - 2, is_ascii_digit);
}

// The name words of a street address pass when none is a stop word and each
// is an ordinal ("5th") or a word that begins with a letter and holds no digit.
bool name_words_pass(std::string_view name) {
  for (std::string_view piece : text::split_unicode_whitespace(name)) {
    // The trimmed view below points into this string, so it has to live through the whole turn.
    const std::string word = text::lower_each_code_point(piece);
    const std::string_view trimmed = trim_name_word(word);
    // Both forms are needed: "a.m." is listed with its last period, which trimming takes off,
    // while "the-" is found only once trimmed.
    if (is_one_of(kStopWords, word) || is_one_of(kStopWords, trimmed)) return false;
    // Comes ahead of the digit check below, which would reject "5th".
    if (is_ordinal(trimmed)) continue;
    if (trimmed.empty() || !is_ascii_letter(trimmed.front()) ||
        std::any_of(trimmed.begin(), trimmed.end(), is_ascii_digit))
      return false;
  }
  return true;
}

// Builds the text under which spellings of one address merge. "12 Oak St., Apt #4" is lowered, its
// marks become spaces and the words are shortened to "12 oak st apt 4"; "12 Oak Street Apartment
// 4" ends up the same.
std::string address_key(std::string_view street) {
  std::string lowered = text::lower_each_code_point(street);
  std::replace_if(lowered.begin(), lowered.end(), [](char c) { return c == '#' || c == ',' || c == '.'; }, ' ');
  std::string key;
  for (std::string_view piece : text::split_unicode_whitespace(lowered)) {
    if (!key.empty()) key += ' ';
    key += abbreviate_street_word(piece);
  }
  return key;
}

// Group numbers in the phone pattern. A match fills area1 when the area code stands in parentheses
// and otherwise area2 with sep1, never both.
struct PhoneGroups {
  std::size_t area1, area2, sep1, exchange, sep2, line;
};

// Group numbers in the address pattern. A match fills either number, name and suffix or pobox;
// place is optional for both.
struct AddressGroups {
  std::size_t number, name, suffix, pobox, place;
};

// Hands non-overlapping matches to keep, from left to right. Searches that gave up are added to
// limit_hits, and the scan carries on behind them.
template <class Keep>
void each_match(const text::Regex& pattern, std::string_view text, std::size_t& limit_hits, Keep keep) {
  // The next start lies at least one byte further on, so even an empty match could not hold the
  // loop in place, and it is then moved to the start of a character.
  for (std::size_t from = 0; from < text.size();) {
    auto match = pattern.search_valid_past_limits(text, from, limit_hits);
    if (!match) return;
    keep(*match);
    // A rejected match is not searched again for a shorter or later one.
    from = std::max(match->end(), from + 1);
    while (from < text.size() && text::is_utf8_continuation(text[from])) ++from;
  }
}

// Writes one record for a whole scan, not one per place, and nothing when no search gave up.
void log_limit_hits(std::size_t limit_hits, std::size_t items) {
  if (limit_hits == 0) return;
  shell::append_error_record(
      "analysis", "Smart Analysis",
      fmt::format("The contact patterns gave up at {} place(s) in {} text(s) after too much backtracking; those "
                  "places were taken as holding no contact and the scan went on after them.",
                  limit_hits, items));
}

}  // namespace

const std::string& phone_pattern_text() {
  static const std::string text =
      R"re((?x)(?:\+?1[\s.\-]?)?(?:\((?P<area1>[2-9]\d{2})\)\s?|(?P<area2>[2-9]\d{2})(?P<sep1>[\s.\-]?))(?P<exchange>[2-9]\d{2})(?P<sep2>[\s.\-]?)(?P<line>\d{4}))re";
  return text;
}

const std::string& address_pattern_text() {
  static const std::string text = [] {
    // In extended mode the line breaks and indentation are ignored, which is why the number sign
    // is escaped. The name takes up to five words but as few as possible, so "12 Oak St Park Ave"
    // ends at "St".
    const std::string_view lines[] = {
        R"re((?ix))re",
        R"re(            \b(?:)re",
        R"re(              (?P<number>\d{1,6}[A-Z]?)\s+)re",
        R"re(              (?:(?:N|S|E|W|NE|NW|SE|SW|North|South|East|West)\.?\s+)?)re",
        R"re(              (?P<name>(?:[A-Za-z0-9'.-]+\s+){0,4}?[A-Za-z0-9'.-]+)\s+)re",
        R"re(              (?P<suffix>{})\b\.?)re",
        R"re(              (?:\s+(?:N|S|E|W|NE|NW|SE|SW)\b\.?)?)re",
        R"re(              (?P<unit>,?\s*(?:Apt|Apartment|Unit|Suite|Ste|\#|Bldg|Building|Fl|Floor|Rm|Room|Lot)\.?\s*[A-Za-z0-9-]{1,6})?)re",
        R"re(            |)re",
        R"re(              (?P<pobox>P\.?\s*O\.?\s*Box\s+\d{1,7}))re",
        R"re(            ))re",
        R"re(            (?P<place>,?\s*(?:[A-Za-z][A-Za-z .'-]{1,28}?,?\s+)?(?:{})\b\.?(?:\s+\d{5}(?:-\d{4})?)?)?)re",
    };
    std::string out;
    for (std::string_view line : lines) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    // The lists are put in by searching for the braces, not with fmt::format, which would read
    // quantifiers such as {1,6} as its own fields.
    const std::size_t suffixes = out.find("{}");
    out.replace(suffixes, 2, joined(kStreetSuffixes));
    const std::size_t states = out.find("{}", suffixes);
    out.replace(states, 2, joined(kStateCodes));
    return out;
  }();
  return text;
}

// Compiled once, at the first call, and shared from then on; the group numbers cached in
// find_phone_occurrences rely on getting this same object.
const text::Regex& phone_pattern() {
  static const text::Regex pattern(phone_pattern_text());
  return pattern;
}

const text::Regex& address_pattern() {
  static const text::Regex pattern(address_pattern_text());
  return pattern;
}

// Gives the lowered text on both sides of a match without the match itself. Start and end must lie
// on character boundaries with start <= end <= text.size(). Lowering can change the length of a
// character, so positions in the result do not map back to the text.
LowercaseWindow lowercase_window(std::string_view text, std::size_t start, std::size_t end, std::size_t before,
                                 std::size_t after) {
  // The comparison keeps the unsigned subtraction from wrapping: with before = 160 a start of 200
  // gives 40, and a start of 100 gives 0.
  std::size_t b = start > before ? start - before : 0;
  while (b > 0 && text::is_utf8_continuation(text[b])) --b;
  std::size_t e = std::min(text.size(), end + after);
  while (e < text.size() && text::is_utf8_continuation(text[e])) ++e;
  return LowercaseWindow{text::lower_each_code_point(text.substr(b, start - b)),
                         text::lower_each_code_point(text.substr(end, e - end))};
}

// A word counts when no ASCII letter or digit touches it: "text" is not found in "context", but it
// is in "context, text". The search goes on after a failed hit for that reason. Bytes of other
// characters count as boundaries.
bool has_whole_word(std::string_view window, std::string_view word) {
  // An empty word would be found at any position.
  if (word.empty()) return false;
  auto is_word_byte = [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); };
  for (std::size_t at = window.find(word); at != std::string_view::npos;) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !is_word_byte(window[at - 1])) && (after == window.size() || !is_word_byte(window[after])))
      return true;
    // On one whole character.
    std::size_t next = at + 1;
    while (next < window.size() && text::is_utf8_continuation(window[next])) ++next;
    at = window.find(word, next);
  }
  return false;
}

// The words are matched whole, so "deliver" does not cover "delivered" and the forms are listed
// one by one. The order of the entries is the order of the labels on an occurrence.
const std::vector<ContactKind>& address_kinds() {
  static const std::vector<ContactKind> kinds = {
      {"Delivery", {"deliver", "delivered", "delivering", "delivery", "dropped off at", "left at", "dasher"}},
      {"Shipping", {"ship to", "shipping", "shipped to", "ships to", "shipping address"}},
      {"Pickup", {"pick up", "pickup", "picked up"}},
      {"Drop-off", {"drop-off", "drop off", "dropoff", "destination"}},
      {"Billing", {"billing", "bill to", "billed to", "billing address"}},
      {"Residence", {"service address", "home address", "residence", "move-in", "lease", "tenant", "rent"}},
      {"Lodging", {"reservation", "check-in", "check in", "hotel", "stay at", "booking"}},
  };
  return kinds;
}

const std::vector<ContactKind>& phone_kinds() {
  static const std::vector<ContactKind> kinds = {
      {"Mobile", {"cell", "mobile", "my number", "my phone"}},        {"Text", {"text", "sms"}},
      {"Call", {"call", "phone", "tel", "reach me", "contact"}},      {"Fax", {"fax"}},
      {"Driver/Courier", {"driver", "dasher", "courier", "shopper"}},
  };
  return kinds;
}

// Only text ahead of the contact decides, and several labels may apply, in table order: "Call or
// text 212-555-1234" gives "Text" and then "Call". The list is empty when nothing matches.
std::vector<std::string> contact_kinds(std::string_view text, std::size_t start,
                                       const std::vector<ContactKind>& kinds) {
  const std::string window = lowercase_window(text, start, start, kKindBytes, 0).before;
  std::vector<std::string> labels;
  for (const auto& kind : kinds) {
    if (std::any_of(kind.words.begin(), kind.words.end(),
                    [&](std::string_view word) { return has_whole_word(window, word); }))
      labels.emplace_back(kind.label);
  }
  return labels;
}

// The two sides are searched apart, so a marker must lie completely on one of them. The answer
// becomes a flag on the occurrence, which is kept either way.
bool is_footer_context(std::string_view text, std::size_t start, std::size_t end) {
  const LowercaseWindow window = lowercase_window(text, start, end, kFooterBytes, kFooterBytes);
  return std::any_of(std::begin(kFooterMarkers), std::end(kFooterMarkers), [&](std::string_view marker) {
    return window.before.find(marker) != std::string::npos || window.after.find(marker) != std::string::npos;
  });
}

// A word without an entry comes back as the same view, so the result must not outlive the
// argument; address_key appends it at once.
std::string_view abbreviate_street_word(std::string_view word) {
  for (const auto& [from, to] : kStreetAbbreviations)
    if (word == from) return to;
  return word;
}

std::vector<ContactOccurrence> find_phone_occurrences(std::string_view text, std::size_t& limit_hits) {
  const text::Regex& pattern = phone_pattern();
  static const PhoneGroups g{pattern.group_number("area1"), pattern.group_number("area2"),
                             pattern.group_number("sep1"),  pattern.group_number("exchange"),
                             pattern.group_number("sep2"),  pattern.group_number("line")};
  std::vector<ContactOccurrence> found;
  each_match(pattern, text, limit_hits, [&](const text::Regex::Match& m) {
    const std::size_t start = m.start(), end = m.end();
    // A digit right next to the match means that it was cut out of a longer number: in
    // "5212-555-1234" the pattern matches from the second digit on, and the 5 before it rejects
    // the match.
    if ((start > 0 && is_ascii_digit(text[start - 1])) || (end < text.size() && is_ascii_digit(text[end]))) return;
    const bool parenthesised = m.groups[g.area1].has_value();
    const std::string_view area = parenthesised ? m.group(text, g.area1) : m.group(text, g.area2);
    const std::string_view exchange = m.group(text, g.exchange), line = m.group(text, g.line);
    // Parentheses or a separator between the groups count as formatting; a leading +1 does not, so
    // "+12125551234" still needs a cue word.
    const bool formatted = parenthesised || !m.group(text, g.sep1).empty() || !m.group(text, g.sep2).empty();
    if (!formatted) {
      const std::string cue = lowercase_window(text, start, end, kCueBytes, 0).before;
      // "call 2125551234" passes, while "order 2125551234" is taken as some other ten-digit
      // number.
      if (std::none_of(std::begin(kCueWords), std::end(kCueWords),
                       [&](std::string_view w) { return has_whole_word(cue, w); }))
        return;
    }
    // Codes ending in 11, such as 411 and 911, are service codes and not area codes or exchanges.
    if (area.ends_with("11") || exchange.ends_with("11")) return;
    // The key is rebuilt from the digit groups, so "1-212-555-0147" and "(212) 555 0147" both
    // become +12125550147 and are shown as (212) 555-0147.
    found.push_back(ContactOccurrence{fmt::format("+1{}{}{}", area, exchange, line),
                                      fmt::format("({}) {}-{}", area, exchange, line), start, end,
                                      contact_kinds(text, start, phone_kinds()), is_footer_context(text, start, end),
                                      is_one_of(kTollFreeAreas, area)});
  });
  return found;
}

std::vector<ContactOccurrence> find_address_occurrences(std::string_view text, std::size_t& limit_hits) {
  const text::Regex& pattern = address_pattern();
  static const AddressGroups g{pattern.group_number("number"), pattern.group_number("name"),
                               pattern.group_number("suffix"), pattern.group_number("pobox"),
                               pattern.group_number("place")};
  std::vector<ContactOccurrence> found;
  each_match(pattern, text, limit_hits, [&](const text::Regex::Match& m) {
    const std::size_t start = m.start(), end = m.end();
    const auto& place = m.groups[g.place];
    // A box address has no number, name or suffix group, so the street checks do not apply to it.
    if (!m.groups[g.pobox]) {
      if (m.group(text, g.number).starts_with('0')) return;
      if (!name_words_pass(m.group(text, g.name))) return;
      std::string suffix = text::lower_each_code_point(m.group(text, g.suffix));
      while (!suffix.empty() && suffix.back() == '.') suffix.pop_back();
      // The place group cannot match without a state code, so a weak suffix passes only when a
      // state follows the street.
      if (is_one_of(kWeakSuffixes, suffix)) {
        const std::string_view place_text = m.group(text, g.place);
        if (!place || std::none_of(place_text.begin(), place_text.end(), is_ascii_letter)) return;
      }
    }
    // The key ends where the place begins, so "12 Oak St" and "12 Oak St, Austin, TX 78701" share
    // "12 oak st". A unit comes before the place and stays part of the key.
    const std::size_t street_end = place ? place->first : end;
    // The display text keeps the place. trim_display returns a view into the temporary collapsed
    // string, so it is copied within the same expression. The last field is the toll-free flag,
    // which an address never sets.
    found.push_back(ContactOccurrence{address_key(text.substr(start, street_end - start)),
                                      std::string(trim_display(collapsed_white_space(text.substr(start, end - start)))),
                                      start, end, contact_kinds(text, start, address_kinds()),
                                      is_footer_context(text, start, end), false});
  });
  return found;
}

// Takes the report by value because writing uses it up; a caller that still needs its own passes a
// copy.
std::string contact_report_text(ContactReport report) {
  std::string out = fmt::format(R"({{"analyzed":{},"addresses":[)", report.analyzed);
  // Each contact goes once written, so the text grows as the report shrinks.
  auto list = [&](std::vector<ContactFind>& contacts) {
    for (std::size_t i = 0; i < contacts.size(); ++i) {
      if (i > 0) out += ',';
      out += json_text(contact_find_json(contacts[i]));
      contacts[i] = ContactFind{};
    }
    // Swapping with an empty vector gives the memory back, which clear() would not do, before the
    // next list is written.
    std::vector<ContactFind>().swap(contacts);
  };
  list(report.addresses);
  out += R"(],"phones":[)";
  list(report.phones);
  out += "]}";
  return out;
}

void ContactScanner::scan(const TextItem& item) {
  // Counted ahead of the empty check, so the report's analyzed figure includes items without text.
  ++items_;
  if (item.text.empty()) return;
  // The patterns read UTF-8; other bytes read as U+FFFD, as everywhere else.
  std::string storage;
  // The view may point into storage, so storage is declared outside and must outlive the use of
  // text.
  const std::string_view text = text::utf8_lossy_view(item.text, storage);
  // The offsets of an occurrence refer to the converted text, not to item.text, so the converted
  // text is what goes along with them. A key seen for the first time gets its entry here.
  auto record = [&](Contacts& contacts, std::vector<ContactOccurrence> found) {
    for (const auto& occurrence : found) record_contact_occurrence(contacts[occurrence.key], occurrence, item, text);
  };
  record(addresses_, find_address_occurrences(text, limit_hits_));
  record(phones_, find_phone_occurrences(text, limit_hits_));
}

void ContactScanner::log_give_ups() const { log_limit_hits(limit_hits_, items_); }

// Moves the contacts out, so it is meant to run once, after the last scan; a second call would
// find both collections empty.
ContactReport ContactScanner::finish() {
  log_give_ups();
  auto finished = [](Contacts& contacts) {
    std::vector<ContactFind> list;
    list.reserve(contacts.size());
    while (!contacts.empty()) {
      // Extracting the node lets the key be moved instead of copied and shrinks the collection
      // while the list grows.
      auto node = contacts.extract(contacts.begin());
      list.push_back(finish_contact(std::move(node.key()), std::move(node.mapped())));
    }
    // Stable, so contacts that contact_order ranks as equal keep the order in which they left the
    // collection.
    std::stable_sort(list.begin(), list.end(),
                     [](const ContactFind& a, const ContactFind& b) { return contact_order(a, b) < 0; });
    return list;
  };
  ContactReport out;
  out.analyzed = items_;
  out.addresses = finished(addresses_);
  out.phones = finished(phones_);
  return out;
}

std::expected<ContactReport, std::string> extract_contacts(const std::vector<TextItem>& items, ContactJob& job) {
  ContactScanner scanner;
  const std::uint64_t total = items.size();
  // finish is not reached when a report fails, so the give-ups counted so far are logged here; on
  // the normal path finish logs them.
  auto report = [&](std::uint64_t done) {
    auto reported = report_contact_progress(job, kScanningPhase, done, total);
    if (!reported) scanner.log_give_ups();
    return reported;
  };
  // Sent before the loop so that an empty list reports too. The loop then starts with 0 again,
  // which makes n + 2 reports for n items.
  if (auto reported = report(0); !reported) return std::unexpected(std::move(reported.error()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Reported ahead of the item, so a job that is cancelled stops between two items and scans no
    // further.
    if (auto reported = report(i); !reported) return std::unexpected(std::move(reported.error()));
    scanner.scan(items[i]);
  }
  // This last report can fail as well, and the contacts found are then given up for the error.
  if (auto reported = report(total); !reported) return std::unexpected(std::move(reported.error()));
  return scanner.finish();
}

}  // namespace zarvo::analysis
