// Place and street-intersection searches: the shared query pieces, the
// readers of the map-data service's answers, and both searches against the
// stand-in service of tests/fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "geo/place_search.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::geo {
namespace {

using testing::FakeService;
using testing::header_of;
using namespace std::chrono_literals;

constexpr ViewBounds kZurich{.south = 47.5, .west = 8.25, .north = 47.75, .east = 8.5};
constexpr const char* kZurichBox = "(47.500000,8.250000,47.750000,8.500000)";
constexpr const char* kInterpreter = "/api/interpreter";

json json_reply(json body) { return {{"status", 200}, {"json", std::move(body)}}; }
json text_reply(int status, std::string body) { return {{"status", status}, {"body", std::move(body)}}; }
json osm_node(std::int64_t id, double lat, double lon, json tags = json::object()) {
  return {{"type", "node"}, {"id", id}, {"lat", lat}, {"lon", lon}, {"tags", std::move(tags)}};
}
json osm_nodes(int count) {
  json elements = json::array();
  for (int i = 0; i < count; ++i) elements.push_back(osm_node(i, 47.6, 8.3));
  return {{"elements", elements}};
}

// The query of the one recorded request, as the service decodes the form.
std::string posted_query(const FakeService& service) {
  auto requests = service.requests();
  if (requests.size() != 1) return "requests: " + std::to_string(requests.size());
  return requests[0]["form"]["data"][0];
}

TEST(MapView, ChecksAndBoxText) {
  const struct {
    ViewBounds view;
    ViewCheck check;
  } cases[] = {
      {kZurich, ViewCheck::usable},
      {{.south = 10, .west = 20, .north = 11.5, .east = 21.5}, ViewCheck::usable},
      {{.south = 10, .west = 20, .north = 11.6, .east = 21}, ViewCheck::too_large},
      {{.south = 10, .west = 20, .north = 11, .east = 21.6}, ViewCheck::too_large},
      {{.south = 10, .west = 20, .north = 10, .east = 21}, ViewCheck::unreadable},
      {{.south = 10, .west = 21, .north = 11, .east = 20}, ViewCheck::unreadable},
      // An unreadable view is never called too large.
      {{.south = 10, .west = 20, .north = 9, .east = 40}, ViewCheck::unreadable},
      {{.south = NAN, .west = 20, .north = 11, .east = 21}, ViewCheck::unreadable},
      {{.south = 10, .west = 20, .north = 11, .east = INFINITY}, ViewCheck::too_large},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_view(c.view), c.check)
        << c.view.south << " " << c.view.west << " " << c.view.north << " " << c.view.east;
  EXPECT_EQ(view_box_text(kZurich), kZurichBox);
  EXPECT_EQ(view_box_text({.south = -33.9, .west = -0.0000004, .north = 1e-7, .east = 151.2093336}),
            "(-33.900000,-0.000000,0.000000,151.209334)");
}

TEST(OverpassRegexEscape, EscapesForARegexInsideAQuotedString) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"joe", "joe"},
      {"a.b (c)", R"(a\\.b \\(c\\))"},
      {R"(\^$.|?*+()[]{})", R"(\\\\\^\\$\\.\\|\\?\\*\\+\\(\\)\\[\\]\\{\\})"},
      {"say \"hi\"", R"(say \"hi\")"},
      {" \t\xE3\x80\x80"
       "caf\xC3\xA9 & co\n",
       "caf\xC3\xA9 & co"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(overpass_regex_escape(c.text), c.escaped) << c.text;
}

TEST(PlaceQuery, PartsForWordsKindsAndBoth) {
  const std::string box = kZurichBox;
  EXPECT_EQ(build_place_query("joe", "", kZurich), R"([out:json][timeout:50];(nwr["name"~"joe",i])" + box +
                                                       R"(;nwr["brand"~"joe",i])" + box +
                                                       R"(;nwr["operator"~"joe",i])" + box + ";);out center tags 501;");
  EXPECT_EQ(build_place_query("", "pawn", kZurich), R"([out:json][timeout:50];(nwr["shop"="pawnbroker"])" + box +
                                                        R"(;nwr["shop"="money_lender"])" + box +
                                                        ";);out center tags 501;");
  const std::string transit = build_place_query("a.b", "transit", kZurich);
  std::size_t parts = 0;
  for (std::size_t at = transit.find(box); at != std::string::npos; at = transit.find(box, at + 1)) ++parts;
  EXPECT_EQ(parts, 9u);
  EXPECT_NE(transit.find(R"((nwr["railway"~"^(station|halt)$"]["name"~"a\\.b",i])" + box + R"(;nwr["railway")"),
            std::string::npos)
      << transit;
  EXPECT_NE(transit.find(R"(nwr["station"="subway"]["operator"~"a\\.b",i])" + box + ";);out center tags 501;"),
            std::string::npos)
      << transit;
}

TEST(PlaceKinds, SixteenKindsInTheirOrder) {
  std::vector<std::string_view> names;
  std::size_t filters = 0;
  for (const auto& kind : place_kind_filters()) names.push_back(kind.name), filters += kind.filters.size();
  EXPECT_EQ(names, (std::vector<std::string_view>{"gas", "bars", "pawn", "banks", "hotels", "police", "transit",
                                                  "parking", "schools", "worship", "bus_stops", "hospitals",
                                                  "pharmacies", "restaurants", "convenience", "supermarkets"}));
  EXPECT_EQ(filters, 20u);
  EXPECT_EQ(place_kind_filters()[10].filters[0], R"(node["highway"="bus_stop"])");
}

TEST(OverpassPlaces, ReadsPositionedElementsWithTheirTags) {
  const struct {
    json element;
    const char* place;  // compact JSON of the FoundPlace, or "" when left out
  } cases[] = {
      {osm_node(1, 47.6, 8.3, {{"name", " Joe's "}, {"amenity", "fast_food"}, {"shop", "yes"}}),
       R"(["node/1","Joe's","fast food","",47.6,8.3])"},
      {osm_node(2, 47, 8, {{"name", ""}, {"brand", "Acme"}, {"operator", "Op"}}),
       R"(["node/2","Acme","","",47.0,8.0])"},
      {osm_node(3, 1, 2, {{"name", 5}, {"operator", " Op "}, {"building", "yes"}, {"office", "tax_advisor"}}),
       R"(["node/3","Op","tax advisor","",1.0,2.0])"},
      {osm_node(4, 1, 2,
                {{"addr:housenumber", " 12 "},
                 {"addr:street", "Oak St"},
                 {"addr:city", "Zurich"},
                 {"addr:state", " "},
                 {"addr:postcode", "8001"},
                 {"leisure", ""}}),
       R"(["node/4","","","12 Oak St, Zurich, 8001",1.0,2.0])"},
      {osm_node(5, 1, 2, {{"addr:street", "Oak St"}, {"addr:postcode", "8001"}, {"amenity", true}, {"tourism", "x_y"}}),
       R"(["node/5","","x y","Oak St, 8001",1.0,2.0])"},
      {osm_node(6, 1, 2, {{"addr:housenumber", "9"}, {"addr:city", "Zug"}}), R"(["node/6","","","9, Zug",1.0,2.0])"},
      {{{"type", "way"}, {"id", 42}, {"center", {{"lat", 3.5}, {"lon", 4}}}, {"tags", "none"}},
       R"(["way/42","","","",3.5,4.0])"},
      {{{"type", "relation"}, {"id", 7}, {"center", {{"lat", 1}, {"lon", 2}}}}, R"(["relation/7","","","",1.0,2.0])"},
      {{{"type", "way"}, {"id", 43}, {"lat", 1}, {"lon", 2}}, ""},
      {{{"type", "node"}, {"id", 8}, {"lon", 2}}, ""},
      {{{"type", "node"}, {"id", 9}, {"lat", "1"}, {"lon", 2}}, ""},
      {{{"type", "Node"}, {"id", 10}, {"lat", 1}, {"lon", 2}}, ""},
      // Ids that are no signed 64-bit integer read as 0; a missing type is empty.
      {{{"type", "node"}, {"id", 18446744073709551615ull}, {"lat", 1}, {"lon", 2}}, R"(["node/0","","","",1.0,2.0])"},
      {{{"type", "node"}, {"id", 1.5}, {"lat", 1}, {"lon", 2}}, R"(["node/0","","","",1.0,2.0])"},
      {{{"type", "node"}, {"id", -3}, {"lat", 1}, {"lon", 2}}, R"(["node/-3","","","",1.0,2.0])"},
      {{{"id", 11}, {"center", {{"lat", 1}, {"lon", 2}}}}, R"(["/11","","","",1.0,2.0])"},
      {"not an element", ""},
  };
  for (const auto& c : cases) {
    auto places = read_overpass_places({{"elements", json::array({c.element})}});
    if (!*c.place) {
      EXPECT_TRUE(places.empty()) << c.element.dump();
      continue;
    }
    ASSERT_EQ(places.size(), 1u) << c.element.dump();
    const FoundPlace& p = places[0];
    EXPECT_EQ(json_text(json::array({p.id, p.name, p.kind, p.address, p.latitude, p.longitude})), c.place)
        << c.element.dump();
  }
  for (const json& unusable : {json::object(), json{{"elements", "x"}}, json::array(), json("x")})
    EXPECT_TRUE(read_overpass_places(unusable).empty()) << unusable.dump();
  // Neither sorted nor merged.
  auto places = read_overpass_places({{"elements", {osm_node(9, 1, 1), osm_node(3, 1, 1), osm_node(9, 1, 1)}}});
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].id, "node/9");
  EXPECT_EQ(places[1].id, "node/3");
  EXPECT_EQ(places[2].id, "node/9");
}

TEST(SearchPlacesInView, RefusesBeforeAsking) {
  FakeService service(json::object());
  const ViewBounds wide{.south = 47, .west = 8, .north = 48.6, .east = 8.5};
  const ViewBounds flat{.south = 47, .west = 8, .north = 47, .east = 8.5};
  const struct {
    const char* words;
    const char* kind;
    ViewBounds view;
    const char* error;
  } cases[] = {
      {" \t", "\xE3\x80\x80", kZurich, "Type a name, or choose a kind of place."},
      {"", "", flat, "Type a name, or choose a kind of place."},
      {"joe", "", flat, "The map's view could not be read."},
      {"", "cafes", wide, "This view is too large to search. Zoom in to a city or a county, then search again."},
      {"", " Gas ", kZurich, "\\\"Gas\\\" is not a kind of place Zarvo knows."},
      {"joe", "cafes", kZurich, "\\\"cafes\\\" is not a kind of place Zarvo knows."},
  };
  for (const auto& c : cases) {
    auto reply = search_places_in_view(c.words, c.kind, c.view, service.base_url());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, std::string(R"({"error":")") + c.error + R"(","ok":false})") << c.words << "|" << c.kind;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(SearchPlacesInView, PostsTheQueryAndCutsAtFiveHundred) {
  FakeService service(json({{kInterpreter,
                             {json_reply({{"elements",
                                           {osm_node(5, 47.6, 8.3, {{"name", "Joe's"}, {"amenity", "bar"}}),
                                            {{"type", "way"}, {"id", 6}}}}}),
                              json_reply(osm_nodes(501)), json_reply(osm_nodes(500)), json_reply(json::object())}}}));
  auto first = search_places_in_view(" joe ", "", kZurich, service.base_url());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, R"({"limit":500,"more":false,"ok":true,"places":[{"address":"","id":"node/5","kind":"bar",)"
                    R"("latitude":47.6,"longitude":8.3,"name":"Joe's"}]})");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["target"], kInterpreter);
  EXPECT_EQ(requests[0]["form"].size(), 1u);
  EXPECT_EQ(requests[0]["form"]["data"][0],
            R"([out:json][timeout:50];(nwr["name"~"joe",i](47.500000,8.250000,47.750000,8.500000);)"
            R"(nwr["brand"~"joe",i](47.500000,8.250000,47.750000,8.500000);)"
            R"(nwr["operator"~"joe",i](47.500000,8.250000,47.750000,8.500000););out center tags 501;)");
  EXPECT_EQ(header_of(requests[0], "User-Agent"), "Zarvo/0.2 place search for case review");
  EXPECT_EQ(header_of(requests[0], "Content-Type"), "application/x-www-form-urlencoded");

  const struct {
    std::size_t places;
    bool more;
  } cuts[] = {{500, true}, {500, false}, {0, false}};
  for (const auto& cut : cuts) {
    auto reply = search_places_in_view("", "gas", kZurich, service.base_url());
    ASSERT_TRUE(reply) << reply.error();
    json parsed = json::parse(*reply);
    EXPECT_EQ(parsed["places"].size(), cut.places);
    EXPECT_EQ(parsed["more"], cut.more);
    EXPECT_EQ(parsed["limit"], 500);
  }
  EXPECT_EQ(service.requests()[1]["form"]["data"][0],
            std::string(R"([out:json][timeout:50];(nwr["amenity"="fuel"])") + kZurichBox + ";);out center tags 501;");
}

TEST(SearchPlacesInView, AnswersOfABusyOrFailingService) {
  constexpr const char* kSlow =
      R"({"error":"OpenStreetMap's place search did not answer in time. It is a free service and often busy: )"
      R"(search again in a minute, or zoom in so there is less to search.","ok":false})";
  constexpr const char* kBusy =
      R"({"error":"OpenStreetMap's place search is busy. Wait a minute and search again, or zoom in.","ok":false})";
  // The busy statuses are answered from their headers: a body that never
  // ends is not waited for.
  FakeService service(json({{kInterpreter,
                             {{{"status", 504}, {"body", "{}"}, {"stall", "in_body"}},
                              {{"status", 429}, {"body", "{}"}, {"stall", "in_body"}},
                              {{"status", 500}, {"body", "{}"}, {"stall", "in_body"}},
                              {{"status", 200}, {"body", "{\"elements\":["}, {"stall", "in_body"}},
                              text_reply(200, "<html>busy</html>"),
                              {{"stall", "before_status"}}}}}));
  const struct {
    const char* reply;  // or the start of the error
    bool is_error;
  } cases[] = {
      {kBusy, false},
      {kBusy, false},
      {R"({"error":"OpenStreetMap's place search answered HTTP 500.","ok":false})", false},
      {"Could not read OpenStreetMap's place search: The answer's body did not arrive within 300 ms", true},
      {"Could not read OpenStreetMap's place search: [json.exception.parse_error", true},
      {kSlow, false},
  };
  for (const auto& c : cases) {
    auto reply = search_places_in_view("joe", "", kZurich, service.base_url(), 300ms);
    if (c.is_error) {
      ASSERT_FALSE(reply) << *reply;
      EXPECT_TRUE(reply.error().starts_with(c.reply)) << reply.error();
    } else {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, c.reply);
    }
  }

  auto refusing = FakeService::refusing();
  EXPECT_EQ(search_places_in_view("joe", "", kZurich, refusing.base_url()), kSlow);
  auto unusable = search_places_in_view("joe", "", kZurich, "file:///etc");
  ASSERT_FALSE(unusable);
  EXPECT_TRUE(unusable.error().starts_with("Could not reach OpenStreetMap's place search: ")) << unusable.error();
}

TEST(StreetNamePattern, WordsWithoutClosingStopsAndOptionalInitials) {
  const struct {
    const char* name;
    const char* pattern;
  } cases[] = {
      {"N Main St.", R"(^N\\.?\\s+Main\\s+St)"},
      {"Main St.", R"(^Main\\s+St)"},
      {"main   street", R"(^main\\s+street)"},
      {"  Oak\tAve..  ", R"(^Oak\\s+Ave)"},
      {"St.Mary", R"(^St\\.Mary)"},
      {"5 & Elm", R"(^5\\s+&\\s+Elm)"},
      {"\xC3\x89 Rue", "^\xC3\x89\\\\.?\\\\s+Rue"},
      {"n. main", R"(^n\\.?\\s+main)"},
      {".", "^"},
      {"I-5 (old)", R"(^I-5\\s+\\(old\\))"},
      {"O\"Hara", R"(^O\"Hara)"},
  };
  for (const auto& c : cases) EXPECT_EQ(street_name_pattern(c.name), c.pattern) << c.name;
}

TEST(OverpassPoints, ReadsEveryElementWithAPosition) {
  auto points = read_overpass_points({{"elements",
                                       {{{"type", "node"}, {"lat", 1.5}, {"lon", 2}},
                                        {{"type", "way"}, {"id", 3}},
                                        {{"lat", 3}, {"lon", "4"}},
                                        {{"type", "anything"}, {"lat", -3}, {"lon", 4.25}},
                                        {{"type", "node"}, {"lat", 1.5}, {"lon", 2}}}}});
  EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{1.5, 2}, {-3, 4.25}, {1.5, 2}}));
  EXPECT_TRUE(read_overpass_points(json::object()).empty());
  EXPECT_TRUE(read_overpass_points({{"elements", json::array({json{{"a", 1}}})}}).empty());
}

TEST(FindStreetIntersection, ChecksNamesThenTheArea) {
  FakeService service(json::object());
  const ViewBounds wide{.south = 47, .west = 8, .north = 48.6, .east = 8.5};
  const ViewBounds flat{.south = 47, .west = 8, .north = 47, .east = 8.5};
  const struct {
    const char* first;
    const char* second;
    ViewBounds view;
    const char* error;
  } cases[] = {
      {"Main St", " \t ", flat, "Two street names are needed."},
      {"", "Oak Ave", kZurich, "Two street names are needed."},
      {"Main St", "Oak Ave", flat, "The search area could not be read."},
      {"Main St", "Oak Ave", wide, "The search area is too large. Search a city or a county."},
  };
  for (const auto& c : cases) {
    auto reply = find_street_intersection(c.first, c.second, c.view, service.base_url());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, std::string(R"({"error":")") + c.error + R"(","ok":false})");
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(FindStreetIntersection, SendsBothPatternsAndReadsThePoints) {
  FakeService service(json({{kInterpreter,
                             {json_reply({{"elements", {{{"type", "node"}, {"id", 1}, {"lat", 47.6}, {"lon", 8.3}}}}}),
                              json_reply(json::object())}}}));
  auto reply = find_street_intersection("N Main St.", "Oak Ave", kZurich, service.base_url());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"ok":true,"points":[[47.6,8.3]]})");
  EXPECT_EQ(posted_query(service),
            R"([out:json][timeout:90];way["highway"]["name"~"^N\\.?\\s+Main\\s+St",i])"
            R"((47.500000,8.250000,47.750000,8.500000)->.a;way["highway"]["name"~"^Oak\\s+Ave",i])"
            R"((47.500000,8.250000,47.750000,8.500000)->.b;node(w.a)(w.b);out;)");
  EXPECT_EQ(header_of(service.requests()[0], "User-Agent"), "Zarvo/0.2 camera placement for case review");
  EXPECT_EQ(find_street_intersection("Main", "Oak", kZurich, service.base_url()), R"({"ok":true,"points":[]})");
}

TEST(FindStreetIntersection, BusyAnswersAreMarked) {
  constexpr const char* kBusy =
      R"({"busy":true,"error":"OpenStreetMap is busy. Try again in a minute, or place the camera on the map.",)"
      R"("ok":false})";
  constexpr const char* kSlow =
      R"({"busy":true,"error":"OpenStreetMap did not answer in time. It is a free service and often busy: try again )"
      R"(in a minute, or place the camera on the map.","ok":false})";
  FakeService service(json({{kInterpreter,
                             {text_reply(200, "<html><body>Too many requests</body></html>"),
                              text_reply(200, "<?xml version=\"1.0\"?><osm/>"),
                              text_reply(200, " \r\n "),
                              text_reply(429, "{}"),
                              text_reply(504, "{\"elements\":[]}"),
                              text_reply(500, "\n {}"),
                              text_reply(403, "Forbidden"),
                              text_reply(200, " {\"elements\": [{\"lat\": 1, \"lon\": 2}]}"),
                              text_reply(200, "{\"elements\":"),
                              {{"stall", "before_status"}}}}}));
  const char* replies[] = {
      kBusy,   kBusy,
      kBusy,   kBusy,
      kBusy,   R"({"error":"OpenStreetMap answered HTTP 500.","ok":false})",
      kBusy,   R"({"ok":true,"points":[[1.0,2.0]]})",
      nullptr,  // a body that looks like JSON and is not
      kSlow,
  };
  for (const char* expected : replies) {
    auto reply = find_street_intersection("Main St", "Oak Ave", kZurich, service.base_url(), 300ms);
    if (!expected) {
      ASSERT_FALSE(reply) << *reply;
      EXPECT_TRUE(reply.error().starts_with("Could not read OpenStreetMap's answer: [json.exception.parse_error"))
          << reply.error();
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, expected);
  }

  auto refusing = FakeService::refusing();
  EXPECT_EQ(find_street_intersection("Main St", "Oak Ave", kZurich, refusing.base_url()), kSlow);

  // The body is read for every status, so one that stalls is a read failure.
  FakeService stalled(json({{kInterpreter, {{{"status", 500}, {"body", "{}"}, {"stall", "in_body"}}}}}));
  auto unread = find_street_intersection("Main St", "Oak Ave", kZurich, stalled.base_url(), 300ms);
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().starts_with("Could not read OpenStreetMap's answer: ")) << unread.error();
}

}  // namespace
}  // namespace zarvo::geo
