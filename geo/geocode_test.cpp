// The forward and reverse lookups against the stand-in service of
// tests/fixtures, with the pause between requests shortened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "geo/forward_geocode.hpp"
#include "geo/reverse_geocode.hpp"
#include "geo/service_urls.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::geo {
namespace {

using testing::FakeService;
using testing::header_of;
using namespace std::chrono_literals;

json recorded_answer(const std::string& name) {
  std::ifstream in(std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/fixtures/geocoder/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

json answer(json body) { return {{"status", 200}, {"json", std::move(body)}}; }
json status_only(int status) { return {{"status", status}, {"body", "{\"error\":\"busy\"}"}}; }

// The "q" texts, or the structured params, of the recorded requests.
std::vector<std::string> search_queries(const FakeService& service) {
  std::vector<std::string> out;
  for (const auto& request : service.requests()) out.push_back(request["query"]);
  return out;
}

constexpr std::string_view kSearchPrefix = "format=jsonv2&limit=1&addressdetails=1&";

struct LadderRow {
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> dropped;
};

void expect_ladder(std::string_view address, const std::vector<LadderRow>& rows) {
  auto ladder = build_geocode_ladder(address);
  ASSERT_EQ(ladder.size(), rows.size()) << address;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ladder[i].params, rows[i].params) << address << " step " << i + 1;
    EXPECT_EQ(ladder[i].dropped, rows[i].dropped) << address << " step " << i + 1;
  }
}

TEST(GeocodeLadder, ShortensTheAddressStepByStep) {
  expect_ladder("123 Main St NE Apt 4B, Denver, CO 80203-1234",
                {
                    {{{"q", "123 Main St NE Apt 4B, Denver, CO 80203-1234"}}, {}},
                    {{{"q", "123 Main St NE, Denver, CO 80203-1234"}}, {"Apt 4B"}},
                    {{{"q", "123 Main St, Denver, CO 80203-1234"}}, {"Apt 4B", "NE"}},
                    {{{"q", "123 Main St, Denver, CO"}}, {"Apt 4B", "NE", "80203"}},
                    {{{"street", "123 Main St NE"}, {"postalcode", "80203"}, {"country", "us"}}, {"Denver"}},
                    {{{"street", "123 Main St NE"}, {"state", "Colorado"}, {"country", "us"}}, {"Denver"}},
                });
  expect_ladder("1200 Grant St Suite 400 Denver CO 80203",
                {
                    {{{"q", "1200 Grant St Suite 400 Denver CO 80203"}}, {}},
                    {{{"q", "1200 Grant St Denver CO 80203"}}, {"Suite 400"}},
                    {{{"q", "1200 Grant St Denver CO"}}, {"Suite 400", "80203"}},
                    {{{"street", "1200 Grant St"}, {"postalcode", "80203"}, {"country", "us"}}, {"Denver"}},
                    {{{"street", "1200 Grant St"}, {"state", "Colorado"}, {"country", "us"}}, {"Denver"}},
                });
  // A quadrant step needs two words before the quadrant.
  expect_ladder("Broadway NE, Denver, CO",
                {
                    {{{"q", "Broadway NE, Denver, CO"}}, {}},
                    {{{"street", "Broadway NE"}, {"state", "Colorado"}, {"country", "us"}}, {"Denver"}},
                });
  expect_ladder("18 Oak Rd", {{{{"q", "18 Oak Rd"}}, {}}});
  // The whole address is tidied; the quadrant is dropped as typed.
  expect_ladder("  9  Elm St  se. ,,Reno", {
                                               {{{"q", "9 Elm St se., Reno"}}, {}},
                                               {{{"q", "9 Elm St, Reno"}}, {"se"}},
                                           });
}

TEST(GeocodeLadder, NeverTakesAStreetNameForAUnit) {
  for (const auto& step : build_geocode_ladder("12 Floral St, Boise, ID 83702"))
    for (const auto& [key, value] : step.params) {
      if (key == "q" || key == "street") {
        EXPECT_NE(value.find("Floral"), std::string::npos) << value;
      }
    }
  EXPECT_EQ(build_geocode_ladder("12 Floral St, Boise, ID 83702")[1].dropped, std::vector<std::string>{"83702"});
}

TEST(GeocodeStep, QueryTextJoinsTheValues) {
  GeocodeStep step{{{"street", "1200 Grant St"}, {"postalcode", "80203"}, {"country", "us"}}, {"Denver"}};
  EXPECT_EQ(step.query_text(), "1200 Grant St, 80203, us");
}

TEST(GeocodeAddress, AnEmptyAddressSendsNothing) {
  FakeService service(json::object());
  for (const char* blank : {"", "   ", "\t\xE3\x80\x80\n"})
    EXPECT_EQ(geocode_address(blank, service.base_url(), 0ms), R"({"ok":false,"error":"Address is empty"})");
  EXPECT_TRUE(service.requests().empty());
}

TEST(GeocodeAddress, TriesTheNextStepUntilOneFindsAPlace) {
  FakeService service(
      json({{"/search", {answer(json::array()), answer(recorded_answer("search_grant_street.json"))}}}));
  auto reply = geocode_address("1200 Grant St Suite 400 Denver CO 80203", service.base_url(), 0ms);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"displayName":"1200, Grant Street, Capitol Hill, Denver, Colorado, 80203, United States",)"
            R"("dropped":["Suite 400"],"label":"1200 Grant Street, Denver, Colorado, 80203",)"
            R"("latitude":39.7358261,"longitude":-104.9846795,"ok":true,"query":"1200 Grant St Denver CO 80203",)"
            R"("streetOnly":false})");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/search");
  EXPECT_EQ(requests[0]["query"], std::string(kSearchPrefix) + "q=1200+Grant+St+Suite+400+Denver+CO+80203");
  EXPECT_EQ(requests[1]["query"], std::string(kSearchPrefix) + "q=1200+Grant+St+Denver+CO+80203");
  EXPECT_EQ(header_of(requests[0], "User-Agent"), "Zarvo/0.2 geocoding for case review");
}

TEST(GeocodeAddress, AsksEveryStepBeforeAnsweringNoPlace) {
  // Numbers in place of texts, and texts that read as no finite number,
  // are no position.
  json no_position = json::array({{{"lat", 39.7}, {"lon", "-104.9"}}});
  json not_finite = json::array({{{"lat", "nan"}, {"lon", "inf"}}});
  json half = json::array({{{"lat", "39.7"}}});
  json padded = json::array({{{"lat", " 39.7"}, {"lon", "-104.9"}}});
  FakeService service(json({{"/search",
                             {answer(json::array()), answer(no_position), answer(not_finite), answer(half),
                              answer(json::object()), answer(padded)}}}));
  auto reply = geocode_address("123 Main St NE Apt 4B, Denver, CO 80203-1234", service.base_url(), 0ms);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"error":"OpenStreetMap found no place for that address, even without its unit, quadrant (NE, SW...), )"
            R"(ZIP or city. Check the street's name and quadrant, or enter the latitude and longitude.","ok":false})");
  EXPECT_EQ(search_queries(service),
            (std::vector<std::string>{
                std::string(kSearchPrefix) + "q=123+Main+St+NE+Apt+4B%2C+Denver%2C+CO+80203-1234",
                std::string(kSearchPrefix) + "q=123+Main+St+NE%2C+Denver%2C+CO+80203-1234",
                std::string(kSearchPrefix) + "q=123+Main+St%2C+Denver%2C+CO+80203-1234",
                std::string(kSearchPrefix) + "q=123+Main+St%2C+Denver%2C+CO",
                std::string(kSearchPrefix) + "street=123+Main+St+NE&postalcode=80203&country=us",
                std::string(kSearchPrefix) + "street=123+Main+St+NE&state=Colorado&country=us",
            }));
}

TEST(GeocodeAddress, AStatusOutsideSuccessEndsTheLadder) {
  FakeService service(json({{"/search", {status_only(503)}}}));
  auto reply = geocode_address("1200 Grant St Suite 400 Denver CO 80203", service.base_url(), 0ms);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"error":"OpenStreetMap's lookup service answered HTTP 503. Try again in a minute, or enter the )"
            R"(latitude and longitude.","ok":false})");
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(GeocodeAddress, FailuresOfTheServiceAreErrors) {
  auto refusing = FakeService::refusing();
  auto refused = geocode_address("18 Oak Rd", refusing.base_url(), 0ms);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to geocode address: ")) << refused.error();

  FakeService garbled(json({{"/search", {{{"status", 200}, {"body", "[{\"lat\":"}}}}}));
  auto unreadable = geocode_address("18 Oak Rd", garbled.base_url(), 0ms);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to parse geocoder response: ")) << unreadable.error();

  auto unparsable = geocode_address("18 Oak Rd", "http://[::1", 0ms);
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().starts_with("Failed to prepare geocoder request: ")) << unparsable.error();
}

TEST(GeocodeAddress, ReadsStreetOnlyAndTheDisplayName) {
  auto place = [](json extra) {
    json p = {{"lat", "43.6"}, {"lon", "-116.2"}, {"address", {{"road", "Oak Rd"}, {"city", "Boise"}}}};
    p.update(extra);
    return answer(json::array({p}));
  };
  FakeService service(json({{"/search",
                             {place({{"category", "highway"}, {"addresstype", "building"}}),
                              place({{"addresstype", "road"}, {"display_name", "Oak Road, Boise"}}),
                              place({{"category", "Highway"}, {"display_name", ""}})}}}));
  const struct {
    const char* reply;
  } expected[] = {
      {R"({"displayName":"18 Oak Rd","dropped":[],"label":"Oak Rd, Boise","latitude":43.6,"longitude":-116.2,)"
       R"("ok":true,"query":"18 Oak Rd","streetOnly":true})"},
      {R"({"displayName":"Oak Road, Boise","dropped":[],"label":"Oak Rd, Boise","latitude":43.6,"longitude":-116.2,)"
       R"("ok":true,"query":"18 Oak Rd","streetOnly":true})"},
      {R"({"displayName":"18 Oak Rd","dropped":[],"label":"Oak Rd, Boise","latitude":43.6,"longitude":-116.2,)"
       R"("ok":true,"query":"18 Oak Rd","streetOnly":false})"},
  };
  for (const auto& e : expected) {
    auto reply = geocode_address(" 18 Oak Rd ", service.base_url(), 0ms);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, e.reply);
  }
}

TEST(GeocodeAddress, TheCityTypedIsTheLabelsLocalityHint) {
  FakeService service(json(
      {{"/search", {answer(json::array({{{"lat", "43.6"}, {"lon", "-116.2"}, {"address", {{"road", "Oak Rd"}}}}}))}}}));
  auto reply = geocode_address("18 Oak Rd BOISE", service.base_url(), 0ms);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json::parse(*reply)["label"], "Oak Rd, Boise");
}

TEST(ReverseGeocode, RefusesPointsOffTheGlobeWithoutARequest) {
  FakeService service(json::object());
  for (auto [lat, lon] : {std::pair{90.0000001, 0.0}, {0.0, 180.5}, {-91.0, 0.0}, {NAN, 0.0}, {0.0, INFINITY}}) {
    auto reply = reverse_geocode(lat, lon, service.base_url());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"error":"That point is not a latitude and longitude.","ok":false})");
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(ReverseGeocode, LabelsThePointAndMeasuresTheDistance) {
  FakeService service(json({{"/reverse", {answer(recorded_answer("reverse_pennsylvania_avenue.json"))}}}));
  auto reply = reverse_geocode(38.8976763, -77.0365298, service.base_url());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(
      *reply,
      R"({"displayName":"1600, Pennsylvania Avenue Northwest, Downtown, Washington, District of Columbia, 20500, )"
      R"(United States","distanceMeters":0.0,"houseNumber":true,)"
      R"("label":"1600 Pennsylvania Avenue NW, Washington, District of Columbia, 20500","ok":true})");
  // The bounds themselves are points.
  ASSERT_TRUE(reverse_geocode(90, -180, service.base_url()));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["target"], "/reverse?format=jsonv2&lat=38.8976763&lon=-77.0365298&zoom=18&addressdetails=1");
  EXPECT_EQ(requests[1]["query"], "format=jsonv2&lat=90.0000000&lon=-180.0000000&zoom=18&addressdetails=1");
  EXPECT_EQ(header_of(requests[0], "User-Agent"), "Zarvo/0.2 geocoding for case review");
}

TEST(ReverseGeocode, ReadsWhatTheAnswerHolds) {
  const struct {
    json body;
    const char* reply;
  } cases[] = {
      {{{"error", "Unable to geocode"}}, R"({"error":"OpenStreetMap has no address near this point.","ok":false})"},
      {{{"display_name", "   "}}, R"({"error":"OpenStreetMap has no address near this point.","ok":false})"},
      {{{"display_name", " Somewhere "}, {"lat", "10"}, {"lon", "20"}},
       R"({"displayName":"Somewhere","distanceMeters":0.0,"houseNumber":false,"label":"Somewhere","ok":true})"},
      // About 11.1 m north, rounded to a whole number.
      {{{"display_name", "N"}, {"lat", "10.0001"}, {"lon", "20"}, {"address", {{"house_number", 7}}}},
       R"({"displayName":"N","distanceMeters":11.0,"houseNumber":false,"label":"N","ok":true})"},
      {{{"display_name", "N"}, {"lat", 10}, {"lon", "20"}, {"address", {{"house_number", ""}}}},
       R"({"displayName":"N","distanceMeters":null,"houseNumber":true,"label":"N","ok":true})"},
      {{{"display_name", "N"}, {"lat", "nan"}, {"lon", "20"}},
       R"({"displayName":"N","distanceMeters":null,"houseNumber":false,"label":"N","ok":true})"},
      {{{"display_name", "N"}, {"lon", "20"}, {"address", {{"road", "Oak Rd"}}}},
       R"({"displayName":"N","distanceMeters":null,"houseNumber":false,"label":"N","ok":true})"},
  };
  json replies = json::array();
  for (const auto& c : cases) replies.push_back(answer(c.body));
  FakeService service(json({{"/reverse", replies}}));
  for (const auto& c : cases) {
    auto reply = reverse_geocode(10, 20, service.base_url());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.reply) << c.body.dump();
  }
}

TEST(ReverseGeocode, ABusyServiceIsAReplyAndAFailureAnError) {
  FakeService busy(json({{"/reverse", {status_only(429)}}}));
  auto reply = reverse_geocode(10, 20, busy.base_url());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"error":"OpenStreetMap's lookup service answered HTTP 429. Try again in a minute.","ok":false})");

  auto refusing = FakeService::refusing();
  auto refused = reverse_geocode(10, 20, refusing.base_url());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to look up the address: ")) << refused.error();

  FakeService garbled(json({{"/reverse", {{{"status", 200}, {"body", "not json"}}}}}));
  auto unreadable = reverse_geocode(10, 20, garbled.base_url());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to parse geocoder response: ")) << unreadable.error();
}

TEST(CoordinateText, WritesSevenDecimals) {
  EXPECT_EQ(coordinate_text(38.8976763), "38.8976763");
  EXPECT_EQ(coordinate_text(-77.0365298), "-77.0365298");
  EXPECT_EQ(coordinate_text(1e-9), "0.0000000");
  EXPECT_EQ(coordinate_text(-180), "-180.0000000");
  EXPECT_EQ(coordinate_text(6e-8), "0.0000001");
}

TEST(ServiceUrls, ThePublicServicesUnlessTheEnvironmentNamesOthers) {
  unsetenv("ZARVO_GEOCODER_BASE_URL");
  unsetenv("ZARVO_CENSUS_GEOCODER_URL");
  unsetenv("ZARVO_OVERPASS_URL");
  EXPECT_EQ(geocoder_base_url(), "https://nominatim.openstreetmap.org");
  EXPECT_EQ(census_geocoder_url(), "https://geocoding.geo.census.gov");
  EXPECT_EQ(overpass_url(), "https://overpass-api.de");
  setenv("ZARVO_GEOCODER_BASE_URL", "http://127.0.0.1:1", 1);
  setenv("ZARVO_CENSUS_GEOCODER_URL", "http://127.0.0.1:2", 1);
  setenv("ZARVO_OVERPASS_URL", "", 1);
  EXPECT_EQ(geocoder_base_url(), "http://127.0.0.1:1");
  EXPECT_EQ(census_geocoder_url(), "http://127.0.0.1:2");
  EXPECT_EQ(overpass_url(), "https://overpass-api.de");
  unsetenv("ZARVO_GEOCODER_BASE_URL");
  unsetenv("ZARVO_CENSUS_GEOCODER_URL");
  unsetenv("ZARVO_OVERPASS_URL");
}

}  // namespace
}  // namespace zarvo::geo
