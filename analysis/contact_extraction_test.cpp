/*
 * Runs the contact readers and the extraction over small SQLite stores built inside the tests, and
 * pins the items, error texts and progress lines that come out. Items pass from a reader's visitor
 * into a vector, in email_items or message_items, and then through shown_items, which turns items
 * or an error into one string, so a single comparison covers both outcomes. Where progress
 * matters, the job gets a recorder and a ticking clock, and the recorded lines are compared
 * afterwards. The later tests cover cancellation, compare the streamed report with one over
 * collected items, and check the row count.
 */
#include "analysis/contact_extraction.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/contact_test_support.hpp"
#include "analysis/content_search.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;
using contact_testing::progress_line;
using contact_testing::RecordedContactEvents;

// Every field of every item, one item a line.
std::string shown_items(const std::expected<std::vector<TextItem>, std::string>& items) {
  // The prefix keeps a failure from being mistaken for items, and it lets a test match the start
  // of the text where the rest comes from SQLite.
  if (!items) return "error: " + items.error();
  std::string out;
  for (const auto& i : *items)
    out += fmt::format("{}|{}|{}|{}|{}|{}|{}\n", i.id, i.text, i.time, i.who, i.source, i.thread, i.direction);
  return out;
}

// Every item a reader hands over, collected.
std::expected<std::vector<TextItem>, std::string> email_items(const std::string& path, ContactJob& job) {
  std::vector<TextItem> items;
  // The item lives until the visitor returns, so the visitor stores a copy.
  auto read = read_email_store_items(path, job, [&](const TextItem& item) { items.push_back(item); });
  // Items collected ahead of a failure are dropped here; a store with one good row and one bad row
  // shows the error alone.
  if (!read) return std::unexpected(std::move(read.error()));
  // EXPECT rather than ASSERT, since a fatal assertion can be used only in a function that returns
  // void.
  EXPECT_EQ(*read, items.size());
  return items;
}
std::expected<std::vector<TextItem>, std::string> message_items(
    const std::string& path, const std::optional<messages::MessageListFilter>& filter, ContactJob& job) {
  std::vector<TextItem> items;
  auto read = read_message_store_items(path, filter, job, [&](const TextItem& item) { items.push_back(item); });
  if (!read) return std::unexpected(std::move(read.error()));
  EXPECT_EQ(*read, items.size());
  return items;
}

// A clock a second further on at every reading, so that no event is held back.
SteadyClock ticking_clock() {
  // The time sits behind a shared pointer so that copies of the returned function advance the same
  // clock instead of starting over.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now] { return *now += std::chrono::seconds(1); };
}

// The first three rows go in as 3, 1, 2 while the items are expected as e1, e2, e3, so the order
// must come from row_id and not from insertion.
TEST(EmailStoreItems, TakeTheSubjectAndContentAndTheSendersDomain) {
  const auto dir = st::fresh_dir("contact-emails");
  auto db = st::create_store(dir / "emails.sqlite", "emails");
  st::exec(db, R"(INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES
    (3, 'e3', '2024-01-03T00:00:00', '{"from":"x@y.org \u3000>> ","subject":"   ","content_text":"word"}'),
    (1, 'e1', '2024-01-01T00:00:00', '{"from":"Ann Lee <ann@b.com>","subject":"Hi","content_text":"  Call 212-555-1234"}'),
    (2, 'e2', '', '{"from":"  plain sender ","subject":7}'),
    (4, 'e4', '', '{"from":["a@b"],"subject":"only subject"}'),
    (5, 'e5', '', 'not json'),
    (6, 'e6', '', '[1,2]'))");
  auto events = std::make_shared<RecordedContactEvents>();
  ContactJob job("mail", events, ticking_clock());
  EXPECT_EQ(shown_items(email_items((dir / "emails.sqlite").string(), job)),
            "e1|Hi\n  Call 212-555-1234|2024-01-01T00:00:00|Ann Lee <ann@b.com>|b.com||\n"
            "e2|||  plain sender |  plain sender||\n"
            "e3|word|2024-01-03T00:00:00|x@y.org \u3000>> |y.org||\n"
            "e4|only subject|||||\n"
            "e5||||||\n"
            "e6||||||\n");
  // Zero is expected twice, once ahead of the rows and once at the first row, so six rows give
  // eight lines. The total of 6 counts the rows with unreadable payloads too.
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("mail", "reading", 0, 6), progress_line("mail", "reading", 0, 6),
                                     progress_line("mail", "reading", 1, 6), progress_line("mail", "reading", 2, 6),
                                     progress_line("mail", "reading", 3, 6), progress_line("mail", "reading", 4, 6),
                                     progress_line("mail", "reading", 5, 6), progress_line("mail", "scanning", 6, 6)));
}

TEST(EmailStoreItems, FailWithTheReadersTexts) {
  const auto dir = st::fresh_dir("contact-emails-bad");
  ContactJob job("", nullptr);
  // A read-only open does not create the file, so a wrong path fails instead of reading as an
  // empty store.
  EXPECT_THAT(shown_items(email_items((dir / "missing.sqlite").string(), job)),
              ::testing::StartsWith("error: Failed to open store: unable to open database file"));
  st::write_file(dir / "text.sqlite", "not a database at all, not even close to one");
  // SQLite may notice a file that is no database only at the first read, so the match stops ahead
  // of the words that tell opening from reading.
  EXPECT_THAT(shown_items(email_items((dir / "text.sqlite").string(), job)),
              ::testing::StartsWith("error: Failed to "));

  auto loose = st::open_store(dir / "loose.sqlite");
  // This hand-made table lets email_id be NULL. Row 1 is good, but the NULL in row 2 must fail the
  // whole read.
  st::exec(loose,
           "CREATE TABLE emails(row_id INTEGER PRIMARY KEY, email_id TEXT, date_utc TEXT, payload TEXT);"
           "INSERT INTO emails VALUES (1, 'e1', '', '{}'), (2, NULL, '', '{}')");
  EXPECT_THAT(shown_items(email_items((dir / "loose.sqlite").string(), job)),
              ::testing::StartsWith("error: Failed to read email store: "));
  auto other = st::open_store(dir / "other.sqlite");
  st::exec(other, "CREATE TABLE unrelated(x)");
  EXPECT_EQ(shown_items(email_items((dir / "other.sqlite").string(), job)),
            "error: Failed to read email store: no such table: emails");
}

// Shared by the message tests; the rows are written out of row_id order on purpose.
void fill_messages(const stores::testing::fs::path& path) {
  auto db = st::create_store(path, "messages");
  // Row 1 has a blank body, which adds nothing, and six other text members, expected as the lines
  // a to f; its direction is a number and reads as empty. Row 3 has an empty thread_name, so the
  // source falls back to the id t2. The payload of row 4 does not parse, which leaves the item
  // with just its column values.
  st::exec(db, R"(INSERT INTO messages(row_id, message_id, thread_id, author, app, sent, payload) VALUES
    (2, 'm2', 't1', 'Ann', 'Instagram', '2024-01-02 10:00:00', '{"body":"Call 212-555-1234","thread_name":"Chat A","direction":"sent"}'),
    (1, 'm1', 't1', 'Bob', 'Instagram', '2024-01-01 10:00:00', '{"body":" ","share_text":"a","share":"b","subject":"c","title":"d","text":"e","caption":"f","direction":7}'),
    (3, 'm3', 't2', 'Cy', 'Messages', '', '{"body":"x","thread_name":"","direction":""}'),
    (4, 'm4', 't2', 'Ann', 'Messages', '', 'broken {'))");
}

TEST(MessageStoreItems, TakeTheTextMembersAndTheThreadsName) {
  const auto dir = st::fresh_dir("contact-messages");
  fill_messages(dir / "messages.sqlite");
  ContactJob job("", nullptr);
  const std::string path = (dir / "messages.sqlite").string();
  const std::string all =
      "m1|a\nb\nc\nd\ne\nf|2024-01-01 10:00:00|Bob|t1|t1|\n"
      "m2|Call 212-555-1234|2024-01-02 10:00:00|Ann|Chat A|t1|sent\n"
      "m3|x||Cy|t2|t2|\n"
      "m4|||Ann|t2|t2|\n";
  EXPECT_EQ(shown_items(message_items(path, std::nullopt, job)), all);
  // A filter that narrows nothing reads every row through the case opener.
  EXPECT_EQ(shown_items(message_items(path, messages::MessageListFilter{}, job)), all);
  // The lower-case "ann" must find the author stored as "Ann".
  messages::MessageListFilter by_author;
  by_author.author = "ann";
  EXPECT_EQ(shown_items(message_items(path, by_author, job)),
            "m2|Call 212-555-1234|2024-01-02 10:00:00|Ann|Chat A|t1|sent\n"
            "m4|||Ann|t2|t2|\n");
  // The filter's "apple messages" must select the rows whose app column says "Messages".
  messages::MessageListFilter by_app;
  by_app.app = "apple messages";
  EXPECT_EQ(shown_items(message_items(path, by_app, job)),
            "m3|x||Cy|t2|t2|\n"
            "m4|||Ann|t2|t2|\n");
}

TEST(MessageStoreItems, ReportTheScanWithTheFilteredCount) {
  const auto dir = st::fresh_dir("contact-messages-progress");
  fill_messages(dir / "messages.sqlite");
  auto events = std::make_shared<RecordedContactEvents>();
  ContactJob job("m", events, ticking_clock());
  messages::MessageListFilter filter;
  // Ann wrote m2 and m4, so the total is expected as 2 and not as the table's 4 rows.
  filter.author = "Ann";
  // A failed read ends the test here, since its progress lines would say nothing about the count.
  ASSERT_TRUE(message_items((dir / "messages.sqlite").string(), filter, job));
  EXPECT_THAT(events->lines(),
              ::testing::ElementsAre(progress_line("m", "reading", 0, 2), progress_line("m", "reading", 0, 2),
                                     progress_line("m", "reading", 1, 2), progress_line("m", "scanning", 2, 2)));
}

TEST(MessageStoreItems, ReadANullThreadAsEmptyAndFailOnOtherNulls) {
  const auto dir = st::fresh_dir("contact-messages-null");
  auto db = st::open_store(dir / "loose.sqlite");
  // The table has no app column, so the unfiltered read must do without it. With a NULL thread_id
  // and no thread name, both the source and the thread come out empty.
  st::exec(db,
           "CREATE TABLE messages(row_id INTEGER PRIMARY KEY, message_id TEXT, thread_id TEXT, author TEXT, "
           "sent TEXT, payload TEXT);"
           "INSERT INTO messages VALUES (1, 'm1', NULL, 'A', '', '{\"body\":\"hi\"}')");
  ContactJob job("", nullptr);
  const std::string path = (dir / "loose.sqlite").string();
  EXPECT_EQ(shown_items(message_items(path, std::nullopt, job)), "m1|hi||A|||\n");
  // Row 1 still reads well, but a NULL author in row 2 turns the whole answer into an error.
  st::exec(db, "INSERT INTO messages VALUES (2, 'm2', 't', NULL, '', '{}')");
  EXPECT_THAT(shown_items(message_items(path, std::nullopt, job)),
              ::testing::StartsWith("error: Failed to read message store: "));
}

TEST(MessageStoreItems, ReadAPayloadNestedTooDeeplyAsAnEmptyObject) {
  const auto dir = st::fresh_dir("contact-messages-deep");
  auto db = st::create_store(dir / "deep.sqlite", "messages");
  // The outer object counts as one level, hence depth - 1 arrays: a depth of 3 gives an object
  // holding [[]].
  auto nested = [](std::size_t depth) {
    return "{\"body\":\"call 212-555-1234\",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  st::exec(db, fmt::format("INSERT INTO messages(row_id, message_id, payload) VALUES (1, 'm1', '{}'), (2, 'm2', '{}')",
                           nested(kStoredJsonDepth), nested(kStoredJsonDepth + 1)));
  ContactJob job("", nullptr);
  // The first payload sits exactly at the limit and keeps its body. The second is one level deeper
  // and loses its text, though the row still counts as an item.
  EXPECT_EQ(shown_items(message_items((dir / "deep.sqlite").string(), std::nullopt, job)),
            "m1|call 212-555-1234|||||\n"
            "m2||||||\n");
}

TEST(MessageStoreItems, FailWithTheTextsOfEachRoad) {
  const auto dir = st::fresh_dir("contact-messages-bad");
  auto db = st::open_store(dir / "empty.sqlite");
  st::exec(db, "CREATE TABLE unrelated(x)");
  ContactJob job("", nullptr);
  const std::string path = (dir / "empty.sqlite").string();
  EXPECT_EQ(shown_items(message_items(path, std::nullopt, job)),
            "error: Failed to read message store: no such table: messages");
  // Even a filter that narrows nothing takes the other way in, where a missing table and a missing
  // file both give the store-not-found text instead of SQLite's own.
  EXPECT_EQ(shown_items(message_items(path, messages::MessageListFilter{}, job)),
            "error: " + stores::store_not_found_text("messages", path));
  const std::string missing = (dir / "missing.sqlite").string();
  EXPECT_THAT(shown_items(message_items(missing, std::nullopt, job)),
              ::testing::StartsWith("error: Failed to open store: "));
  EXPECT_EQ(shown_items(message_items(missing, messages::MessageListFilter{}, job)),
            "error: " + stores::store_not_found_text("messages", missing));
}

TEST(ContactStoreReaders, StopAtTheFirstStepOfACancelledJob) {
  const auto dir = st::fresh_dir("contact-cancel");
  fill_messages(dir / "messages.sqlite");
  auto events = std::make_shared<RecordedContactEvents>();
  // The id is marked as cancelled before the job exists, so the very first progress step must end
  // the read without an event.
  cancelled_contact_jobs().add("gone");
  {
    // The block ends the job ahead of the checks below. By then its id must have left the
    // cancelled set, as a later job under the same id would otherwise stop at once.
    ContactJob job("gone", events);
    EXPECT_EQ(shown_items(message_items((dir / "messages.sqlite").string(), std::nullopt, job)),
              "error: Smart Analysis was canceled.");
  }
  EXPECT_TRUE(events->lines().empty());
  EXPECT_FALSE(cancelled_contact_jobs().contains("gone"));
}

// The report of a store scanned as its rows are read equals the report over
// the same items handed in whole, as the store's rows once were.
TEST(StoreContacts, EqualTheReportOverTheSameItemsHandedIn) {
  const auto dir = st::fresh_dir("contact-store-report");
  const std::string messages_path = (dir / "messages.sqlite").string();
  const std::string emails_path = (dir / "emails.sqlite").string();
  auto messages_db = st::create_store(messages_path, "messages");
  auto emails_db = st::create_store(emails_path, "emails");
  // The list mixes formatted numbers, a toll-free one, street addresses, a footer marker, a
  // multi-byte letter and a text without a contact. "(212) 555-0147" and "212 555 0147" are one
  // number in two spellings, so merging across items is exercised too.
  const char* mentions[] = {"call me at (212) 555-0147",        "deliver to 12 Oak St, Austin, TX 78701",
                            "text 646.555.0199 tonight",        "fax 1-800-555-0100",
                            "ship to 450 North Bay Blvd",       "unsubscribe \u00a9 2024 call 718-555-0123",
                            "Stra\u00dfe 5, call 212 555 0147", "plain words only"};
  for (int i = 0; i < 240; ++i) {
    // The two indexes walk through the 64 ordered pairs of mentions: i = 10 joins mentions[2] with
    // mentions[1]. With 240 rows each pair occurs at least three times.
    const std::string body = fmt::format("{} and {}", mentions[i % 8], mentions[(i / 8) % 8]);
    st::exec(messages_db,
             fmt::format("INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
                         "({}, 'm{}', 't{}', 'user{}', '2024-01-{:02}', "
                         "'{{\"body\":\"{}\",\"thread_name\":\"Chat {}\",\"direction\":\"{}\"}}')",
                         i + 1, i, i % 7, i % 5, 1 + i % 28, body, i % 3, i % 2 ? "Sent" : " received "));
    // The e-mails carry their mentions in the subject and have no content member.
    st::exec(emails_db,
             fmt::format("INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES "
                         "({}, 'e{}', '2024-02-{:02}', '{{\"from\":\"a{}@host{}.org\",\"subject\":\"{}\"}}')",
                         i + 1, i, 1 + i % 28, i % 4, i % 3, body));
  }
  ContactJob job("", nullptr);
  auto report_text = [](const std::expected<ContactReport, std::string>& report) {
    return report ? contact_report_text(*report) : "error: " + report.error();
  };
  auto handed_in = [&](const std::expected<std::vector<TextItem>, std::string>& items) {
    return items ? report_text(extract_contacts(*items, job)) : "error: " + items.error();
  };
  messages::MessageListFilter by_author;
  by_author.author = "user3";
  // Runs once without a filter and once for user3, who wrote 48 of the 240 messages.
  for (const auto& filter : {std::optional<messages::MessageListFilter>(), std::optional(by_author)}) {
    const std::string streamed = report_text(extract_message_store_contacts(messages_path, filter, job));
    EXPECT_EQ(streamed, handed_in(message_items(messages_path, filter, job)));
    // Two equal errors or two empty reports would also pass the comparison above; this makes sure
    // that a contact was really found.
    EXPECT_THAT(streamed, ::testing::HasSubstr("(212) 555-0147"));
  }
  EXPECT_EQ(report_text(extract_email_store_contacts(emails_path, job)), handed_in(email_items(emails_path, job)));
}

TEST(CountTableRows, AnswersZeroWhenTheTableCannotBeCounted) {
  const auto dir = st::fresh_dir("contact-count");
  auto db = st::open_store(dir / "count.sqlite");
  // The name holds a space and a double quote. SQL needs the quote doubled, while count_table_rows
  // takes the plain name and has to quote it itself.
  st::exec(db, "CREATE TABLE \"odd \"\"name\"(x); INSERT INTO \"odd \"\"name\" VALUES (1), (2)");
  EXPECT_EQ(count_table_rows(db, "odd \"name"), 2u);
  EXPECT_EQ(count_table_rows(db, "missing"), 0u);
}

}  // namespace
}  // namespace zarvo::analysis
