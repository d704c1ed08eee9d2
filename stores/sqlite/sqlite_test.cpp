/*
 * Runs the SQLite wrapper against database files, each test in a directory of its own, and pins
 * down error codes and message texts as well as results. Tests set up their data mostly with exec
 * and read it back with rows, which puts "|" between columns and a line break between rows. ASSERT
 * stops a test where later lines need the value, while EXPECT lets it go on. Inner blocks carry
 * meaning: several tests let a connection, transaction, handler or lease end at the brace and
 * check afterwards what it left behind.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/statement.hpp"
#include "stores/sqlite/statement_cache.hpp"
#include "stores/sqlite/transaction.hpp"
#include "stores/test_support.hpp"

namespace zarvo::stores::sqlite {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
namespace fs = std::filesystem;

// Moves the connection out of the Result, so the caller owns the handle and closes it when its
// variable goes.
Connection open_new(const fs::path& path) {
  auto db = Connection::open(path.string(), kReadWrite | kCreate);
  EXPECT_TRUE(db) << db.error().message;
  return std::move(*db);
}

TEST(SqliteOpen, FlagsDecideWhatMayHappen) {
  const fs::path dir = fresh_dir("open");
  const fs::path missing = dir / "missing.sqlite";

  auto read_only = Connection::open(missing.string(), kReadOnly);
  ASSERT_FALSE(read_only);
  // The low byte of an extended code is the primary code, so this holds whichever kind of "cannot
  // open" SQLite reports.
  EXPECT_EQ(read_only.error().code & 0xff, SQLITE_CANTOPEN);
  EXPECT_EQ(read_only.error().message, "unable to open database file");
  // Write access alone does not create a file; that takes kCreate as well.
  auto no_create = Connection::open(missing.string(), kReadWrite);
  ASSERT_FALSE(no_create);
  EXPECT_FALSE(fs::exists(missing)) << "a failed open must not leave a file";

  {
    Connection db = open_new(missing);
    exec(db, "CREATE TABLE t(x)");
  }
  auto reader = Connection::open(missing.string(), kReadOnly);
  ASSERT_TRUE(reader);
  // The open itself succeeds on a read-only connection; the refusal comes only when a statement
  // tries to write.
  auto write = reader->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, SQLITE_READONLY);
  EXPECT_EQ(write.error().message, "attempt to write a readonly database");

  // The length is given because a string built from the bare literal would end at the NUL and add
  // nothing to the path.
  auto with_nul = Connection::open(missing.string() + std::string("\0x", 2), kReadOnly);
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().message, "the path holds a NUL character");
}

TEST(SqliteOpen, OnlyRegularFilesOpenLinksFollowed) {
  const fs::path dir = fresh_dir("kinds");
  // The unnamed connection closes at the end of this statement and leaves a file for the symlink
  // to point at.
  open_new(dir / "store.sqlite");
  fs::create_symlink(dir / "store.sqlite", dir / "link.sqlite");
  ASSERT_EQ(::mkfifo((dir / "fifo.sqlite").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo.sqlite", dir / "fifo-link.sqlite");
  Connection main = open_new(dir / "main.sqlite");
  // A FIFO would block the open (or the first read) for good.
  for (const fs::path& path : {fs::path("/dev/zero"), dir / "fifo.sqlite", dir / "fifo-link.sqlite"}) {
    // Both flag sets are tried, so that neither reading nor creating gets past the check of the
    // file's kind.
    for (int flags : {kReadOnly, kReadWrite | kCreate}) {
      auto db = Connection::open(path.string(), flags);
      ASSERT_FALSE(db) << path;
      EXPECT_EQ(db.error().code, SQLITE_CANTOPEN) << path;
      EXPECT_EQ(db.error().message, "unable to open database file") << path;
    }
    // Attaching opens a file by way of SQL and not through Connection::open, so the same refusal
    // has to be shown for it separately.
    auto attached = main.attach(path.string(), "other");
    ASSERT_FALSE(attached) << path;
    EXPECT_EQ(attached.error().message, "unable to open database file") << path;
  }
  EXPECT_TRUE(Connection::open((dir / "link.sqlite").string(), kReadOnly));
  // The schema name "other" is still free here, because every attach in the loop failed.
  EXPECT_TRUE(main.attach((dir / "link.sqlite").string(), "other"));
}

TEST(SqliteOpen, FileNamesAreUrisOnlyWhenAskedFor) {
  const fs::path dir = fresh_dir("uri");
  // The current directory belongs to the whole process. It is changed so that the relative names
  // below land in the test's directory, and it is put back at the end for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  {
    // Without the URI flag the name is a plain relative file name.
    Connection plain = open_new("file:plain.sqlite?mode=memory");
    exec(plain, "CREATE TABLE t(x)");
    // With it, the query part is read: this database lives in memory only.
    auto uri = Connection::open("file:uri.sqlite?mode=memory", kReadWrite | kCreate | kUri);
    ASSERT_TRUE(uri) << uri.error().message;
    exec(*uri, "CREATE TABLE t(x)");
  }
  // The whole text, query part included, became the name of a file on disk.
  EXPECT_TRUE(fs::exists(dir / "file:plain.sqlite?mode=memory"));
  // Neither the name inside the URI nor the URI text itself may turn up as a file, as the database
  // was in memory.
  EXPECT_FALSE(fs::exists(dir / "uri.sqlite"));
  EXPECT_FALSE(fs::exists(dir / "file:uri.sqlite?mode=memory"));
  fs::current_path(before);
}

TEST(SqliteOpen, WaitsForALockHeldByAnotherConnection) {
  const fs::path path = fresh_dir("busy") / "store.sqlite";
  Connection holder = open_new(path);
  exec(holder, "CREATE TABLE t(x)");
  Connection waiter = open_new(path);
  // An immediate transaction takes the write lock at its start, so the lock is held before the
  // other thread exists.
  auto held = Transaction::begin(holder, Transaction::Kind::Immediate);
  ASSERT_TRUE(held);
  // Without the busy timeout the second writer would fail at once.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(held->commit());
  });
  // Blocks until the thread commits after about 300 ms, well inside the default wait of 5,000 ms.
  auto second = Transaction::begin(waiter, Transaction::Kind::Immediate);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would end the process.
  release.join();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->commit());
}

TEST(SqliteErrors, CarryExtendedCodesAndSqliteTexts) {
  Connection db = open_new(fresh_dir("codes") / "s.sqlite");
  exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
  exec(db, "INSERT INTO t VALUES (1, 'a')");
  // Only the id repeats here, as 'b' is a new name, so the primary key is the constraint that
  // fails.
  auto duplicate = db.execute("INSERT INTO t VALUES (1, 'b')");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: t.id");

  auto statement = db.prepare("INSERT INTO t VALUES (?, ?)");
  ASSERT_TRUE(statement);
  // The other way round: id 2 is free and the name 'a' is taken. The message text starts the same
  // as above, and the extended code is what tells the two constraints apart.
  ASSERT_TRUE(statement->bind_all({std::int64_t{2}, "a"}));
  auto run = statement->run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(run.error().message, "UNIQUE constraint failed: t.name");

  // An unknown table is found while the SQL is compiled, so prepare fails and no step is needed.
  auto missing = db.prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no such table: nowhere");
}

TEST(SqliteStatement, PreparesExactlyOneStatement) {
  Connection db = open_new(fresh_dir("prepare") / "s.sqlite");
  // Blanks and a closing semicolon after the statement do not count as a second one.
  EXPECT_TRUE(db.prepare("SELECT 1;  \n"));
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT 1; SELECT 2", "the SQL text holds more than one statement"},
      {"  ", "the SQL text holds no statement"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
  };
  for (const auto& c : cases) {
    auto statement = db.prepare(c.sql);
    ASSERT_FALSE(statement) << c.sql;
    EXPECT_EQ(statement.error().message, c.error);
  }
  // Comparing a Result with a plain value is true only when it holds a value and that value is
  // equal, so an error fails the check too.
  EXPECT_EQ(db.query_int64("SELECT 40 + 2"), 42);
  // The SQL is sound but its condition is never true, so the failure comes from the missing row
  // and not from SQLite.
  auto none = db.query_int64("SELECT 1 WHERE 0");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the query returned no row");
}

TEST(SqliteStatement, RunTakesOneStatementOnly) {
  Connection db = open_new(fresh_dir("run") / "s.sqlite");
  ASSERT_TRUE(db.run("CREATE TABLE t(x)"));
  // The first of the two statements is valid by itself; it must not run before the second one is
  // noticed.
  auto two = db.run("INSERT INTO t VALUES (1); DROP TABLE t");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "the SQL text holds more than one statement");
  // A NUL inside the text would end the statement early for SQLite.
  auto cut = db.run(std::string("INSERT INTO t VALUES (1)\0; DROP TABLE t", 39));
  ASSERT_FALSE(cut);
  // Shows that neither refused text ran even in part: the table is still there, and it has no row.
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM t"), "0");
  ASSERT_TRUE(db.run("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(rows(db, "SELECT x FROM t"), "2");
}

TEST(SqliteIdentifiers, QuotedNamesOnlyEverName) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b", "\"a\"\"b\""},
      {"x\"); DROP TABLE t; --", "\"x\"\"); DROP TABLE t; --\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_identifier(c.name), c.quoted) << c.name;

  Connection db = open_new(fresh_dir("quote") / "s.sqlite");
  for (const auto& c : cases) {
    // The empty name is checked for its quoting only and is not used for a table.
    if (!*c.name) continue;
    // The same name serves as table and column, so the quoting is tried in both places.
    ASSERT_TRUE(db.run(fmt::format("CREATE TABLE {}({} TEXT)", quote_identifier(c.name), quote_identifier(c.name))))
        << c.name;
    EXPECT_EQ(rows(db, fmt::format("SELECT COUNT(*) FROM {} WHERE {} IS NULL", quote_identifier(c.name),
                                   quote_identifier(c.name))),
              "0");
  }
  // SQLite stored the names with the added quotes taken off again. The list holds just these
  // three, so the text after the quote in the last name was not run as SQL.
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master ORDER BY name"), "a\"b\nplain\nx\"); DROP TABLE t; --");
}

TEST(SqliteAttach, BindsThePathAndQuotesTheSchema) {
  const fs::path dir = fresh_dir("attach");
  {
    // The file name holds both kinds of quote, so it would break the statement if attach wrote it
    // into the SQL text.
    Connection other = open_new(dir / "it's \"odd\".sqlite");
    exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES ('there')");
  }
  Connection db = open_new(dir / "main.sqlite");
  // The space in the schema name makes this work only if attach quotes it; detach below needs the
  // same.
  ASSERT_TRUE(db.attach((dir / "it's \"odd\".sqlite").string(), "other store"));
  EXPECT_EQ(rows(db, "SELECT x FROM \"other store\".t"), "there");
  ASSERT_TRUE(db.detach("other store"));
  // With the schema gone the same query no longer compiles, which shows that detach took effect.
  EXPECT_FALSE(db.prepare("SELECT x FROM \"other store\".t"));

  auto with_nul = db.attach((dir / "main.sqlite").string() + std::string("\0x", 2), "again");
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().message, "the path holds a NUL character");
  auto not_attached = db.detach("nowhere");
  ASSERT_FALSE(not_attached);
  EXPECT_EQ(not_attached.error().message, "no such database: nowhere");
}

TEST(SqliteStatement, BindsAndReadsEveryType) {
  Connection db = open_new(fresh_dir("types") / "s.sqlite");
  // The column has no declared type, so SQLite converts nothing and each value keeps the storage
  // class it was bound with.
  exec(db, "CREATE TABLE t(v)");
  auto insert = db.prepare("INSERT INTO t VALUES (?)");
  ASSERT_TRUE(insert);
  // An empty text is text, not NULL, even from a view without storage.
  for (Value v : {Value{nullptr}, Value{std::int64_t{-7}}, Value{2.5}, Value{std::string_view("héllo")},
                  Value{std::string_view()}}) {
    // One prepared statement is bound and run again for each value, so run must leave it ready for
    // the next bind.
    ASSERT_TRUE(insert->bind(1, v));
    ASSERT_TRUE(insert->run());
  }
  const std::uint8_t bytes[] = {0, 1, 2};
  ASSERT_TRUE(insert->bind_blob(1, bytes));
  ASSERT_TRUE(insert->run());
  // typeof tells apart what might print alike, such as an empty text and NULL, and quote shows the
  // blob's bytes in hex.
  EXPECT_EQ(rows(db, "SELECT typeof(v) || ':' || quote(v) FROM t ORDER BY rowid"),
            "null:NULL\ninteger:-7\nreal:2.5\ntext:'héllo'\ntext:''\nblob:X'000102'");

  // The alias is what the error messages below give in brackets as the column's name.
  auto select = db.prepare("SELECT v AS value FROM t ORDER BY rowid");
  ASSERT_TRUE(select);
  // Strict readers accept only their own storage class.
  // The number reader takes both numeric classes.
  struct Expected {
    const char* text;           // what text() gives, or its error
    const char* integer_error;  // nullptr: integer() gives -7
    const char* number_error;   // nullptr: number() gives `number`
    double number;
  } expected[] = {
      {"column 0 (value) holds null, not text", "column 0 (value) holds null, not an integer",
       "column 0 (value) holds null, not a number", 0},
      {"column 0 (value) holds an integer, not text", nullptr, nullptr, -7.0},
      {"column 0 (value) holds a real, not text", "column 0 (value) holds a real, not an integer", nullptr, 2.5},
      {"héllo", "column 0 (value) holds text, not an integer", "column 0 (value) holds text, not a number", 0},
      {"", "column 0 (value) holds text, not an integer", "column 0 (value) holds text, not a number", 0},
      {"column 0 (value) holds a blob, not text", "column 0 (value) holds a blob, not an integer",
       "column 0 (value) holds a blob, not a number", 0},
  };
  // The entries stand in the order of the inserts, which ORDER BY rowid repeats, so each step
  // meets its own expectation.
  for (const auto& e : expected) {
    ASSERT_EQ(select->step(), true);
    auto text = select->text(0);
    EXPECT_EQ(text ? *text : text.error().message, e.text);
    auto integer = select->integer(0);
    if (e.integer_error)
      EXPECT_EQ(integer.error().message, e.integer_error);
    else
      EXPECT_EQ(integer, -7);
    // The integer row passes here as well: -7 is read as -7.0, while the real 2.5 was refused by
    // integer() just before.
    auto number = select->number(0);
    if (e.number_error)
      EXPECT_EQ(number.error().message, e.number_error);
    else
      EXPECT_EQ(number, e.number);
  }
  // After the sixth row step gives false, which is the end of the rows and not an error.
  EXPECT_EQ(select->step(), false);
}

TEST(SqliteStatement, TheUtf8ReaderRefusesTextOfOtherBytes) {
  Connection db = open_new(fresh_dir("utf8") / "s.sqlite");
  exec(db, "CREATE TABLE t(v)");
  // Latin-1 bytes, a lone continuation byte, an encoded surrogate, then
  // sound text, an empty text and a blob of valid bytes.
  exec(db,
       "INSERT INTO t VALUES (CAST(X'63AF' AS TEXT)), (CAST(X'80' AS TEXT)), (CAST(X'EDA080' AS TEXT)), "
       "('caf\xc3\xa9'), (''), (X'61')");
  // Casting a blob to TEXT relabels its bytes without checking them, which is how the first three
  // rows came to hold text that is not UTF-8.
  auto select = db.prepare("SELECT v AS value FROM t ORDER BY rowid");
  ASSERT_TRUE(select);
  const char* expected[] = {"column 0 (value) holds text that is not valid UTF-8",
                            "column 0 (value) holds text that is not valid UTF-8",
                            "column 0 (value) holds text that is not valid UTF-8",
                            "caf\xc3\xa9",
                            "",
                            "column 0 (value) holds a blob, not text"};
  for (const char* want : expected) {
    ASSERT_EQ(select->step(), true);
    // The blob x'61' would be valid UTF-8, yet it is refused for its storage class; the empty text
    // passes.
    auto text = select->utf8_text_view(0);
    EXPECT_EQ(text ? std::string(*text) : text.error().message, want);
  }
}

TEST(SqliteStatement, BindValuesNeedsEveryParameter) {
  Connection db = open_new(fresh_dir("bind") / "s.sqlite");
  auto statement = db.prepare("SELECT ? || ?");
  ASSERT_TRUE(statement);
  // A parameter left unbound would count as NULL in SQLite and make the result NULL without any
  // error, so the count is checked first.
  auto short_by_one = statement->bind_all({"a"});
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error().message, "the statement takes 2 parameters, 1 were given");
  // The refused call leaves the statement usable. The bound integer 1 becomes text through ||,
  // which gives "a1".
  ASSERT_TRUE(statement->bind_all({"a", std::int64_t{1}}));
  ASSERT_EQ(statement->step(), true);
  EXPECT_EQ(statement->column_text(0), "a1");
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  Connection db = open_new(fresh_dir("tx") / "s.sqlite");
  exec(db, "CREATE TABLE t(x)");
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    exec(db, "INSERT INTO t VALUES (1)");
  }
  // The block above ended without a commit, so the transaction's destructor has rolled back and
  // row 1 is gone.
  EXPECT_TRUE(db.autocommit());
  {
    auto tx = Transaction::begin(db);
    exec(db, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(rows(db, "SELECT x FROM t"), "2");

  // A commit that fails leaves the transaction open; it is still undone.
  exec(db,
       "PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
       "CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
  {
    // The foreign key is deferred, so inserting 9 with no parent row succeeds and the violation
    // shows only at the commit.
    auto tx = Transaction::begin(db);
    exec(db, "INSERT INTO c VALUES (9); INSERT INTO t VALUES (3)");
    auto commit = tx->commit();
    ASSERT_FALSE(commit);
    EXPECT_EQ(commit.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
    // SQLite keeps the transaction open after such a failed commit, so the rollback is still left
    // to the destructor at the brace.
    EXPECT_FALSE(db.autocommit());
  }
  EXPECT_TRUE(db.autocommit());
  // Row 3 broke no rule itself, but it shared the transaction with the bad row and is undone with
  // it.
  EXPECT_EQ(rows(db, "SELECT x FROM t"), "2");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM c"), "0");
}

TEST(SqliteInterrupt, ALongWriteStopsWhenAskedAndItsTransactionIsUndone) {
  Connection db = open_new(fresh_dir("interrupt") / "s.sqlite");
  exec(db,
       "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
       "INSERT INTO t SELECT i FROM n");
  int asked = 0;
  {
    // Answers true at the third question. The handler is asked every 1,000 steps, and updating
    // 20,000 rows takes far more than 3,000. Being declared before the transaction, it also
    // outlives it.
    InterruptWhen interrupt(db, [&] { return ++asked >= 3; });
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    auto done = db.execute("UPDATE t SET x = x * 2");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, SQLITE_INTERRUPT);
  }
  // No question came after the one answered with true, so the statement stopped there.
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(db.autocommit());
  // The numbers 1 to 20,000 add up to 20,000 * 20,001 / 2 = 200,010,000, so not one row kept a
  // doubled value.
  EXPECT_EQ(rows(db, "SELECT sum(x) FROM t"), "200010000");
  // Gone with its object: the same statement runs to its end.
  exec(db, "UPDATE t SET x = x * 2");
  EXPECT_EQ(rows(db, "SELECT sum(x) FROM t"), "400020000");
  EXPECT_EQ(asked, 3);
}

TEST(SqliteFunctions, ScalarFunctionsSeeArgumentsAndReportFailures) {
  Connection db = open_new(fresh_dir("fn") / "s.sqlite");
  ASSERT_TRUE(db.create_scalar_function(
      "describe", 1,
      [](FunctionCall& call) {
        // Each storage class gets a different treatment, so the result shows which branch ran as
        // well as which reader was used.
        switch (call.arg_type(0)) {
          case SQLITE_NULL: call.result_null(); break;
          case SQLITE_INTEGER: call.result_int64(call.arg_int64(0) * 2); break;
          case SQLITE_FLOAT: call.result_double(call.arg_double(0) / 2); break;
          case SQLITE_BLOB: call.result_int64(static_cast<std::int64_t>(call.arg_bytes(0).size())); break;
          default:
            // Text picks the outcome: "fail" reports an error through the call, "throw" lets an
            // exception escape, and other text comes back with "!" added.
            if (call.arg_text(0) == "fail")
              call.result_error("asked to fail");
            else if (call.arg_text(0) == "throw")
              throw std::runtime_error("thrown inside");
            else
              call.result_text(std::string(call.arg_text(0)) + "!");
        }
      },
      SQLITE_DETERMINISTIC));
  // Traced through the branches: 21 doubles to 42, 5.0 halves to 2.5, the blob has 2 bytes. quote
  // turns the NULL into visible text.
  EXPECT_EQ(rows(db, "SELECT quote(describe(NULL)), describe(21), describe(5.0), describe(x'0102'), describe('hi')"),
            "NULL|42|2.5|2|hi!");
  for (auto [arg, message] : {std::pair{"'fail'", "asked to fail"}, std::pair{"'throw'", "thrown inside"}}) {
    auto statement = db.prepare(std::string("SELECT describe(") + arg + ")");
    ASSERT_TRUE(statement);
    // Preparing succeeds, and the function's failure appears when the statement is stepped,
    // whether it was reported or thrown.
    auto row = statement->step();
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().message, message);
  }
  // The function was registered for one argument, so a call with two is already refused by
  // prepare.
  auto wrong_arity = db.prepare("SELECT describe(1, 2)");
  ASSERT_FALSE(wrong_arity);
  EXPECT_EQ(wrong_arity.error().message, "wrong number of arguments to function describe()");
}

TEST(SqliteFunctions, WorkOnAConstantArgumentIsKeptAcrossRows) {
  Connection db = open_new(fresh_dir("aux") / "s.sqlite");
  exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  // Shared between the test and the registered function, so that the test can read how often the
  // prefix was built.
  auto made = std::make_shared<int>(0);
  ASSERT_TRUE(db.create_scalar_function(
      "prefixed", 2,
      [made](FunctionCall& call) {
        // Null on the first row; on later rows it is the string kept with argument 1, as long as
        // that argument is constant.
        const std::string* prefix = call.aux<std::string>(1);
        std::unique_ptr<std::string> fresh;
        if (!prefix) {
          ++*made;
          fresh = std::make_unique<std::string>(std::string(call.arg_text(1)) + ":");
          prefix = fresh.get();
        }
        // The result has to be made before keep_aux, because `prefix` may point into `fresh`, and
        // SQLite may release the value as soon as it is handed over.
        call.result_text(*prefix + std::string(call.arg_text(0)));
        if (fresh) call.keep_aux(1, std::move(fresh));
      },
      SQLITE_DETERMINISTIC));
  auto statement = db.prepare("SELECT group_concat(prefixed(x, ?), ' ') FROM t");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind_all({"p"}));
  ASSERT_TRUE(statement->step().value_or(false));
  EXPECT_EQ(statement->column_text(0), "p:1 p:2 p:3");
  // Three rows used the prefix but it was built once, since a bound parameter stays constant while
  // the statement runs.
  EXPECT_EQ(*made, 1);
  // An argument that changes from row to row is worked on for every row.
  EXPECT_EQ(rows(db, "SELECT group_concat(prefixed(x, x), ' ') FROM t"), "1:1 2:2 3:3");
  // The second argument is now a column, so nothing is kept between rows: 1 from before and 3 new
  // ones make 4.
  EXPECT_EQ(*made, 4);
}

TEST(SqliteFunctions, EveryConnectionReadsStoredTextLossily) {
  Connection db = open_new(fresh_dir("lossy") / "s.sqlite");
  const struct {
    const char* value;
    const char* result;  // typeof and hex of zarvo_utf8_lossy(value)
  } cases[] = {
      {"CAST(x'636166E9' AS TEXT)", "text|636166EFBFBD"},
      {"CAST(x'E282' AS TEXT)", "text|EFBFBD"},
      {"'caf\xC3\xA9'", "text|636166C3A9"},
      {"x'E9'", "blob|E9"},
      {"NULL", "null|"},
      {"42", "integer|3432"},
  };
  // The two bytes E2 82 begin a three-byte character and become one U+FFFD, not two. Valid text,
  // the blob, NULL and the integer pass unchanged; hex shows 42 as 3432 because it works on the
  // digits as text.
  for (const auto& c : cases)
    EXPECT_EQ(rows(db, fmt::format("SELECT typeof(zarvo_utf8_lossy({0})), hex(zarvo_utf8_lossy({0}))", c.value)),
              c.result)
        << c.value;
}

TEST(SqliteBackup, CopiesTheWholeDatabase) {
  const fs::path dir = fresh_dir("backup");
  Connection source = open_new(dir / "source.sqlite");
  exec(source, "CREATE TABLE t(x); INSERT INTO t VALUES ('a'), ('b'); CREATE INDEX t_x ON t(x)");
  Connection destination = open_new(dir / "copy.sqlite");
  // A table of the destination's own, there to show that a backup replaces the old content and
  // does not merge with it.
  exec(destination, "CREATE TABLE old(y)");
  ASSERT_TRUE(backup(source, destination));
  // Closed first, so that the checks read the copy from its file through a new connection.
  destination.close();
  Connection copy = open_new(dir / "copy.sqlite");
  // The index came along with the table, and `old` is gone.
  EXPECT_EQ(rows(copy, "SELECT name FROM sqlite_master ORDER BY name"), "t\nt_x");
  EXPECT_EQ(rows(copy, "SELECT x FROM t ORDER BY x"), "a\nb");
}

TEST(SqliteStatementCache, KeepsEachTextPreparedOnceAndGivesItBackReset) {
  auto db = open_new(fresh_dir("cache") / "c.sqlite");
  exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);");
  // Keeps at most two idle statements. Declared after the connection, the cache is destroyed
  // before it, while the handle is still open.
  StatementCache cache(db, 2);
  sqlite3_stmt* first = nullptr;
  {
    auto lease = cache.get("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(lease) << lease.error().message;
    first = (*lease)->handle();
    // Leaves this statement in the middle of its rows, which the check for a reset below relies
    // on.
    ASSERT_TRUE(*(*lease)->step());
    // The same text while the first is lent: its own statement, from row 1.
    auto again = cache.get("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(again);
    EXPECT_NE((*again)->handle(), first);
    ASSERT_TRUE(*(*again)->step());
    EXPECT_EQ((*again)->column_int64(0), 1);
    // The size counts idle statements only, and both are lent out at this point.
    EXPECT_EQ(cache.size(), 0u);
  }
  // Leases end in reverse order of their declaration, so `again` went back first and `first` last.
  EXPECT_EQ(cache.size(), 2u);
  {
    // The statement given back last is the one lent again, and, given back
    // mid-read, it starts again from the first row.
    auto lease = cache.get("SELECT x FROM t ORDER BY x");
    EXPECT_EQ((*lease)->handle(), first);
    // A statement that has been stepped but neither finished nor reset would count as busy here.
    EXPECT_FALSE(sqlite3_stmt_busy((*lease)->handle()));
    ASSERT_TRUE(*(*lease)->step());
    EXPECT_EQ((*lease)->column_int64(0), 1);
  }
  // A full cache drops the statement given back longest ago.
  auto a = cache.get("SELECT 1");
  auto b = cache.get("SELECT 2");
  auto c = cache.get("SELECT 3");
  {
    // Moving the lease into a local gives it back at the brace, so the three return in the order
    // a, b, c.
    auto drop = std::move(*a);
  }
  {
    auto drop = std::move(*b);
  }
  {
    auto drop = std::move(*c);
  }
  // Five statements have come back by now, two of the first text and these three, yet the limit of
  // two holds.
  EXPECT_EQ(cache.size(), 2u);
  // An error of the text is the connection's own.
  auto bad = cache.get("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such column: nope");
  // A text that fails to prepare adds nothing to the cache and pushes nothing out of it.
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace zarvo::stores::sqlite
