#include "providers/apple_warrant_download/file_list.hpp"

#include <gtest/gtest.h>

namespace zarvo::providers {
namespace {

std::vector<AppleListEntry> entries_of(std::string_view text) {
  auto entries = read_apple_file_list(text);
  EXPECT_TRUE(entries) << entries.error();
  return entries ? *entries : std::vector<AppleListEntry>{};
}

std::vector<std::string> names_of(std::string_view text) {
  std::vector<std::string> names;
  for (const auto& entry : entries_of(text)) names.push_back(entry.file_name);
  return names;
}

TEST(AppleFileList, BothHeaderSetsMapEveryField) {
  const std::string row =
      "Photos, Photos_1.zip.gpg ,https://h.example/f/1#key=1, gpg_zip ,\"1,234.5 MB\",ABCDEF01, 2026-01-31 \r\n";
  for (const std::string header : {
           "Data Type,File Name,File Link,Encryption Type,GPG Size,GPG SHA256,Link Expiry Date",
           "Category,Filename,URL,File Type,Size,SHA-256 Hash,Expires",
           "data_type,FILE-NAME,link,encryption.type,file size,sha256,expiry date",
       }) {
    const auto entries = entries_of(header + "\r\n" + row);
    ASSERT_EQ(entries.size(), 1u) << header;
    const auto& e = entries[0];
    EXPECT_EQ(e.data_type, "Photos") << header;
    EXPECT_EQ(e.file_name, "Photos_1.zip.gpg") << header;
    EXPECT_EQ(e.link, "https://h.example/f/1#key=1") << header;
    EXPECT_EQ(e.encryption_type, "GPG_ZIP") << header;
    EXPECT_EQ(e.apple_size, "1,234.5 MB") << header;
    EXPECT_EQ(e.apple_sha256, "abcdef01") << header;
    EXPECT_EQ(e.link_expires, "2026-01-31") << header;
  }
}

TEST(AppleFileList, ColumnsAreFoundByNameOrElseByPosition) {
  // Named columns in another order.
  auto entries = entries_of("File Link,Size,File Name,Data Type\nhttps://h/x,5 KB,x.zip.gpg,Mail\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].link, "https://h/x");
  EXPECT_EQ(entries[0].file_name, "x.zip.gpg");
  EXPECT_EQ(entries[0].data_type, "Mail");
  EXPECT_EQ(entries[0].apple_size, "5 KB");
  // A field no header names takes its own column, whatever field that column was named for.
  EXPECT_EQ(entries[0].encryption_type, "MAIL");

  // A header that names nothing: the first four columns by position, the rest empty.
  entries = entries_of("a,b,c,d,e,f,g\nMail,m.zip.gpg,https://h/m,gpg,9 MB,AB,soon\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data_type, "Mail");
  EXPECT_EQ(entries[0].file_name, "m.zip.gpg");
  EXPECT_EQ(entries[0].link, "https://h/m");
  EXPECT_EQ(entries[0].encryption_type, "GPG");
  EXPECT_EQ(entries[0].apple_size, "");
  EXPECT_EQ(entries[0].apple_sha256, "");
  EXPECT_EQ(entries[0].link_expires, "");

  // A row shorter than the header reads its missing cells as empty.
  entries = entries_of("Data Type,File Name,File Link,Encryption Type\nMail,m,https://h/m\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].encryption_type, "");
}

TEST(AppleFileList, ReadsQuotingAsRfc4180) {
  struct Case {
    std::string cell;      // as written in the data-type column
    std::string expected;  // the cell as read
  };
  const std::vector<Case> cases = {
      {"\"x,\"\"y\"\"\nz\"", "x,\"y\"\nz"},  // quotes, a comma and a line break inside quotes
      {"ab\"c", "ab\"c"},                    // a quote inside a cell is a character
      {"\"a\"b", "ab"},                      // after the closing quote the cell goes on unquoted
      {"\"a\r\nb\"", "a\r\nb"},              // line breaks are kept inside quotes only
  };
  for (const auto& c : cases) {
    const auto entries = entries_of("t,n,l\r\n" + c.cell + ",f,https://h/f\r\n");
    ASSERT_EQ(entries.size(), 1u) << c.cell;
    EXPECT_EQ(entries[0].data_type, c.expected) << c.cell;
    EXPECT_EQ(entries[0].link, "https://h/f") << c.cell;  // no CR reaches the last cell
  }
  // A CR alone ends a row.
  EXPECT_EQ(entries_of("t,n,l\rMail,m,https://h/m\rP,p,https://h/p").size(), 2u);
  // The byte order mark is skipped before the header.
  EXPECT_EQ(entries_of("\xEF\xBB\xBF"
                       "Data Type,File Name,File Link\nMail,m,https://h/m")[0]
                .data_type,
            "Mail");
  // A closing quote may be the last character; a quote never closed is an error.
  EXPECT_EQ(entries_of("t,n,l\nMail,m,\"https://h/m\"")[0].link, "https://h/m");
  const auto unclosed = read_apple_file_list("t,n,l\nMail,m,\"https://h/m\nrest,of,it");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(),
            "Apple's list of files cannot be read: the quoted field that opens on line 2 is never closed");
}

TEST(AppleFileList, LocalNamesAreSafeUniqueAndTakenFromTheLinkWhenMissing) {
  const std::string header = "Data Type,File Name,File Link\n";
  EXPECT_EQ(names_of(header + "P,Report.zip.gpg,https://h/1\n"
                              "P,report.zip.gpg,https://h/2\n"
                              "P,report.zip.gpg (2),https://h/3\n"
                              "P,REPORT.ZIP.GPG,https://h/4\n"),
            (std::vector<std::string>{"Report.zip.gpg", "report.zip.gpg (2)", "report.zip.gpg (2) (2)",
                                      "REPORT.ZIP.GPG (3)"}));
  EXPECT_EQ(names_of(header + "P,,https://h/files/records.zip.gpg?sig=1#k\n"
                              "P,  ,https://h/files/\n"
                              "P,_,https://h/a:b.zip\n"
                              "P,con,https://h/c\n"
                              "P,a/b?.zip,https://h/d\n"),
            (std::vector<std::string>{"records.zip.gpg", "_", "a_b.zip", "_con", "a_b_.zip"}));
}

TEST(AppleFileList, EmptyListsAndListsWithoutLinks) {
  EXPECT_TRUE(entries_of("").empty());
  EXPECT_TRUE(entries_of("\xEF\xBB\xBF").empty());
  EXPECT_TRUE(entries_of("\n , ,\nData Type,File Name,File Link\n\n,,\n \t \r\n").empty());
  for (const std::string text :
       {"Data Type,File Name,File Link\nP,a.zip,\nP,b.zip,  \n", "Data Type,File Name,File Link\nP,a.zip\n"}) {
    const auto entries = read_apple_file_list(text);
    ASSERT_FALSE(entries) << text;
    EXPECT_EQ(entries.error(), "Apple's list of files has no links in it.");
  }
  // Rows without a link are passed over one by one.
  EXPECT_EQ(names_of("Data Type,File Name,File Link\nP,a.zip,\nP,b.zip,https://h/b\n"),
            (std::vector<std::string>{"b.zip"}));
}

TEST(FindHeaderColumn, NormalisesAndTakesTheFirstFromTheLeft) {
  const std::vector<std::string> headers = {"Size", "SHA-256", " file_size ", "Filé Name", "FILE-NAME", "sha256"};
  EXPECT_EQ(find_header_column(headers, {"sha256", "sha256hash"}), 1u);
  EXPECT_EQ(find_header_column(headers, {"filesize", "size"}), 0u);  // the leftmost cell, whichever alias
  EXPECT_EQ(find_header_column(headers, {"filename"}), 4u);          // "é" is dropped: "filname" matches nothing
  EXPECT_EQ(find_header_column(headers, {"url"}), std::nullopt);
  EXPECT_EQ(find_header_column({}, {"url"}), std::nullopt);
}

}  // namespace
}  // namespace zarvo::providers
