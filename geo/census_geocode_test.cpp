// The Census batch lookup: its argument reader, the uploads it sends to the
// stand-in service of tests/fixtures and the answers it reads back.
#include <gtest/gtest.h>

#include "geo/census_geocode.hpp"
#include "shell/dispatch/command.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"
#include "tests/fixtures/fake_service.hpp"

namespace zarvo::geo {
namespace {

using testing::FakeService;
using testing::header_of;

// The addresses as the command's argument reader reads them, or its error.
std::expected<std::vector<CensusAddress>, std::string> read_addresses(const json& addresses) {
  try {
    return shell::CommandArgs("census_geocode", {{"addresses", addresses}})
        .required<std::vector<CensusAddress>>("addresses");
  } catch (const shell::ArgumentError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::vector<std::string> fields_of(const CensusAddress& a) { return {a.id, a.street, a.city, a.state, a.zip}; }

TEST(CensusAddressReader, ReadsObjectsAndArrays) {
  const struct {
    json record;
    std::vector<std::string> fields;
  } cases[] = {
      {{{"id", "1"}, {"street", "1 Main St"}, {"city", "Reno"}, {"state", "NV"}, {"zip", "89501"}},
       {"1", "1 Main St", "Reno", "NV", "89501"}},
      // Other keys are ignored whatever they hold; absent ones are empty.
      {{{"id", "a"}, {"street", " 2 Oak "}, {"note", 7}, {"City", "x"}}, {"a", " 2 Oak ", "", "", ""}},
      {json::array({"1", "1 Main St"}), {"1", "1 Main St", "", "", ""}},
      {json::array({"1", "1 Main St", "Reno", "NV"}), {"1", "1 Main St", "Reno", "NV", ""}},
      {json::array({"", "", "", "", ""}), {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    auto read = read_addresses(json::array({c.record}));
    ASSERT_TRUE(read) << c.record.dump() << ": " << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(fields_of((*read)[0]), c.fields) << c.record.dump();
  }
}

TEST(CensusAddressReader, RefusesWithTheReadersText) {
  const struct {
    json addresses;
    const char* reason;
  } cases[] = {
      {json::array({json::array({"1"})}), "invalid length 1, expected struct CensusAddress with 5 elements"},
      {json::array({json::array()}), "invalid length 0, expected struct CensusAddress with 5 elements"},
      {json::array({json::array({"1", "2", "3", "4", "5", "6"})}),
       "invalid length 6, expected fewer elements in array"},
      {json::array({json::array({"1", 2})}), "invalid type: integer `2`, expected a string"},
      {json::array({{{"id", 1}, {"street", "1 Main St"}}}), "invalid type: integer `1`, expected a string"},
      {json::array({{{"id", "1"}, {"street", "1 Main St"}, {"zip", nullptr}}}),
       "invalid type: null, expected a string"},
      {json::array({{{"street", "1 Main St"}}}), "missing field `id`"},
      {json::array({{{"id", "1"}, {"Street", "1 Main St"}}}), "missing field `street`"},
      {json::array({"1 Main St"}), "invalid type: string \"1 Main St\", expected struct CensusAddress"},
      // One bad record refuses the whole list.
      {json::array({json::array({"1", "1 Main St"}), 5}), "invalid type: integer `5`, expected struct CensusAddress"},
      {json::object(), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = read_addresses(c.addresses);
    ASSERT_FALSE(read) << c.addresses.dump();
    EXPECT_EQ(read.error(), std::string("invalid args `addresses` for command `census_geocode`: ") + c.reason);
  }
}

TEST(CensusUpload, CleansEachValueAndFramesTheCsv) {
  const std::vector<CensusAddress> addresses = {
      {"1", "1 Main St, Apt \"2\"", "Reno", "NV", "89501"},
      {"2", " 5 Elm\r\nRd\t", "", "", ""},
      {"3", "caf\xC3\xA9 'x'", "a;b", "", "1"},
  };
  EXPECT_EQ(census_batch_csv(addresses, 0, 3),
            "\"1\",\"1 Main St  Apt  2 \",\"Reno\",\"NV\",\"89501\"\r\n"
            "\"2\",\" 5 Elm  Rd\t\",\"\",\"\",\"\"\r\n"
            "\"3\",\"caf\xC3\xA9 'x'\",\"a;b\",\"\",\"1\"\r\n");
  EXPECT_EQ(census_batch_csv(addresses, 1, 2), "\"2\",\" 5 Elm  Rd\t\",\"\",\"\",\"\"\r\n");

  EXPECT_EQ(census_request_body("\"1\",\"x\",\"\",\"\",\"\"\r\n"),
            "------ZarvoCensusBatch7c2f\r\n"
            "Content-Disposition: form-data; name=\"benchmark\"\r\n"
            "\r\n"
            "Public_AR_Current\r\n"
            "------ZarvoCensusBatch7c2f\r\n"
            "Content-Disposition: form-data; name=\"addressFile\"; filename=\"addresses.csv\"\r\n"
            "Content-Type: text/csv\r\n"
            "\r\n"
            "\"1\",\"x\",\"\",\"\",\"\"\r\n"
            "\r\n"
            "------ZarvoCensusBatch7c2f--\r\n");
}

TEST(CensusAnswer, OneObjectPerLine) {
  const struct {
    const char* line;
    const char* object;
  } cases[] = {
      {R"("1","1 Main St, Reno, NV, 89501","Match","Exact","1 MAIN ST, RENO, NV, 89501","-77.1,38.9","1","L")",
       R"({"exact":true,"id":"1","latitude":38.9,"longitude":-77.1,"match":"Match","matched":"1 MAIN ST, RENO, NV, 89501"})"},
      {R"("2","x","Match","Non_Exact","2 OAK","  -77.5 , 39 ")",
       R"({"exact":false,"id":"2","latitude":39.0,"longitude":-77.5,"match":"Match","matched":"2 OAK"})"},
      {R"("3","x","Match","Exact","3 OAK","+1e1,-2.5,7")",
       R"({"exact":true,"id":"3","latitude":-2.5,"longitude":10.0,"match":"Match","matched":"3 OAK"})"},
      {R"("4","x","No_Match")", R"({"exact":false,"id":"4","match":"No_Match"})"},
      {R"("5","x","Tie","Exact","5 OAK","-77.1,38.9")", R"({"exact":true,"id":"5","match":"Tie"})"},
      // Points that are not two finite numbers place nothing.
      {R"("6","x","Match","Exact","6 OAK","-77.1")", R"({"exact":true,"id":"6","match":"Match"})"},
      {R"("7","x","Match","Exact","7 OAK","west,38.9")", R"({"exact":true,"id":"7","match":"Match"})"},
      {R"("8","x","Match","Exact","8 OAK","nan,38.9")", R"({"exact":true,"id":"8","match":"Match"})"},
      {R"("9","x","Match","Exact","9 OAK","-77.1,inf")", R"({"exact":true,"id":"9","match":"Match"})"},
      {R"("10","x","Match","Exact","10 OAK","-77.1,1e999")", R"({"exact":true,"id":"10","match":"Match"})"},
      {R"("11","x","Match","Exact","11 OAK")", R"({"exact":true,"id":"11","match":"Match"})"},
      {R"("12","x","Match","Exact","12 OAK","-77.1,38.9x")", R"({"exact":true,"id":"12","match":"Match"})"},
      // Quotes: a doubled one is kept, a comma inside is text, fields are
      // not trimmed, and a line of one field still makes an object.
      {R"("a""b",x,"Match","Exa"ct)", R"({"exact":true,"id":"a\"b","match":"Match"})"},
      {R"(13, x ," Match")", R"({"exact":false,"id":"13","match":" Match"})"},
      {R"(lonely)", R"({"exact":false,"id":"lonely","match":""})"},
      {R"("14",x,Match,"Exact")", R"({"exact":true,"id":"14","match":"Match"})"},
  };
  for (const auto& c : cases) {
    json out = json::array();
    ASSERT_TRUE(read_census_answer(c.line, out)) << c.line;
    ASSERT_EQ(out.size(), 1u) << c.line;
    EXPECT_EQ(json_text(out[0]), c.object) << c.line;
  }
}

TEST(CensusAnswer, SplitsRecordsAndSkipsBlankOnes) {
  json out = json::array();
  ASSERT_TRUE(
      read_census_answer("\"1\",x,No_Match\r\n\r\n   \t\r\n\"2\",x,Tie\n\n\"3\",\"a\rb\nc\",Match\r\"4\"", out));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]["id"], "1");
  EXPECT_EQ(out[0]["match"], "No_Match");
  EXPECT_EQ(out[1]["match"], "Tie");
  // Line breaks inside quotes stay in their field; a CR alone ends a record.
  EXPECT_EQ(out[2]["match"], "Match");
  EXPECT_EQ(out[3]["id"], "4");

  json appended = json::array({1});
  ASSERT_TRUE(read_census_answer("", appended));
  ASSERT_TRUE(read_census_answer("\n \n", appended));
  EXPECT_EQ(appended, json::array({1}));
  EXPECT_EQ(read_census_answer("\"5\",x,Match\n\"6,x", appended).error(),
            "the quoted field that opens on line 2 is never closed");
}

constexpr const char* kCensusBatchPath = "/geocoder/locations/addressbatch";

std::vector<CensusAddress> numbered(std::size_t count) {
  std::vector<CensusAddress> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({std::to_string(i), std::to_string(i) + " Main St", "", "", ""});
  return out;
}

// The ids in the CSV part of a recorded upload, in order.
std::vector<std::string> uploaded_ids(const json& request) {
  const std::string body = request["body"];
  const std::string start = "Content-Type: text/csv\r\n\r\n";
  std::size_t at = body.find(start) + start.size();
  const std::size_t end = body.rfind("\r\n\r\n------ZarvoCensusBatch7c2f--\r\n");
  std::vector<std::string> ids;
  while (at < end) {
    const std::size_t close = body.find('"', at + 1);
    ids.push_back(body.substr(at + 1, close - at - 1));
    at = body.find("\r\n", close) + 2;
  }
  return ids;
}

TEST(CensusGeocode, AnEmptyListAsksNothing) {
  FakeService service(json::object());
  EXPECT_EQ(census_geocode({}, service.base_url()), "[]");
  EXPECT_TRUE(service.requests().empty());
}

TEST(CensusGeocode, PostsTheUploadAndReadsTheAnswer) {
  FakeService service(
      json({{kCensusBatchPath,
             {{{"status", 200},
               {"body",
                "\"1\",\"1 Main St, Reno, NV, 89501\",\"Match\",\"Exact\",\"1 MAIN ST, RENO, NV, 89501\","
                "\"-77.1,38.9\",\"1\",\"L\"\r\n\"2\",\"x\",\"No_Match\"\r\n"}}}}}));
  auto reply = census_geocode({{"1", "1 Main St, Apt \"2\"", "Reno", "NV", "89501"}, {"2", "x", "", "", ""}},
                              service.base_url());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"([{"exact":true,"id":"1","latitude":38.9,"longitude":-77.1,"match":"Match",)"
                    R"("matched":"1 MAIN ST, RENO, NV, 89501"},{"exact":false,"id":"2","match":"No_Match"}])");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["target"], kCensusBatchPath);
  EXPECT_EQ(header_of(requests[0], "Content-Type"), "multipart/form-data; boundary=----ZarvoCensusBatch7c2f");
  EXPECT_EQ(header_of(requests[0], "User-Agent"), "Zarvo/0.2 geocoding for case review");
  EXPECT_EQ(requests[0]["body"], census_request_body("\"1\",\"1 Main St  Apt  2 \",\"Reno\",\"NV\",\"89501\"\r\n"
                                                     "\"2\",\"x\",\"\",\"\",\"\"\r\n"));
}

TEST(CensusGeocode, SendsBatchesOfAThousandInTurn) {
  // Each answer is listed in the order the service gave it, batch after batch.
  FakeService service(json({{kCensusBatchPath,
                             {{{"status", 200}, {"body", "7,x,No_Match\n3,x,No_Match"}},
                              {{"status", 200}, {"body", "1500,x,Tie"}},
                              {{"status", 200}, {"body", "2499,x,No_Match\n"}}}}}));
  auto reply = census_geocode(numbered(2500), service.base_url());
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> ids;
  for (const auto& object : json::parse(*reply)) ids.push_back(object["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "3", "1500", "2499"}));

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::size_t next = 0;
  const std::size_t sizes[] = {1000, 1000, 500};
  for (std::size_t r = 0; r < 3; ++r) {
    auto sent = uploaded_ids(requests[r]);
    ASSERT_EQ(sent.size(), sizes[r]) << "request " << r;
    for (const auto& id : sent) EXPECT_EQ(id, std::to_string(next++)) << "request " << r;
  }
}

TEST(CensusGeocode, AFailedBatchEndsTheCallAndDropsWhatCameBefore) {
  FakeService service(json({{kCensusBatchPath,
                             {{{"status", 200}, {"body", "1,x,Match,Exact,A,\"1,2\""}},
                              {{"status", 500}, {"body", "down"}},
                              {{"status", 200}, {"body", "3,x,Tie"}}}}}));
  auto failed = census_geocode(numbered(2500), service.base_url());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The Census geocoder answered HTTP 500. Try again in a minute.");
  EXPECT_EQ(service.requests().size(), 2u);

  auto refusing = FakeService::refusing();
  auto refused = census_geocode(numbered(1), refusing.base_url());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The Census geocoder could not be reached: ")) << refused.error();

  auto unusable = census_geocode(numbered(1), "ftp://127.0.0.1");
  ASSERT_FALSE(unusable);
  EXPECT_TRUE(unusable.error().starts_with("The Census geocoder could not be reached: ")) << unusable.error();
}

TEST(CensusGeocode, RowsUnderAnIdTheBatchNeverSentAreLeftOutAndCounted) {
  // Garbage, a row of an id from another batch, and the ids as sent: a comma
  // in an id reaches the service as a space.
  std::string garbage = "<html>\n<body>busy</body>\n";
  for (int i = 0; i < 13; ++i) garbage += "junk " + std::to_string(i) + ",x,Match,Exact,A,\"1,2\"\n";
  FakeService service(json({{kCensusBatchPath,
                             {{{"status", 200}, {"body", garbage + "1000,x,Tie\n\"a b\",x,No_Match\n0,x,Tie\n"}},
                              {{"status", 200}, {"body", "1000,x,No_Match\n"}}}}}));
  std::vector<CensusAddress> addresses = numbered(1001);
  addresses[1].id = "a,b";
  auto reply = census_geocode(addresses, service.base_url());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"([{"exact":false,"id":"a b","match":"No_Match"},{"exact":false,"id":"0","match":"Tie"},)"
                    R"({"exact":false,"id":"1000","match":"No_Match"}])");
  const std::string log = shell::testing::read_file(shell::logs_dir() / "errors.log");
  EXPECT_NE(log.find(R"("context":"command census_geocode","message":"The Census geocoder answered 16 rows under an )"
                     R"(id that was not sent; they were left out.")"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace zarvo::geo
