// The lists that grow (picture types, command-line options, OBJ record kinds) are tables in
// the code; the README and the man page are written by hand, so each row must be named there
// too, and a row added without its documentation fails here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "import/LineKind.h"
#include "shell/CommandLineOptions.h"
#include "shell/PictureType.h"

namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream file(std::string(WIREFRAME_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Plain truth values: a failure names the missing text, not the whole document.
bool Holds(const std::string& document, const std::string& text) {
  return document.find(text) != std::string::npos;
}

// The text from the line ".SH <name>" to the next section heading.
std::string ManSection(const std::string& page, const std::string& name) {
  const size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  const size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "full-obj" as the man page writes it: "full\-obj".
std::string ManEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '-') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string Capitals(std::string_view text) {
  std::string capitals(text);
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return capitals;
}

// Whether a heading line of the man page section (.B, .BI, .BR) names token as a word.
bool HeadingNames(const std::string& section, const std::string& token) {
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(".B")) continue;
    for (size_t at = line.find(token); at != std::string::npos; at = line.find(token, at + 1)) {
      const size_t after = at + token.size();
      if (after == line.size() || line[after] == ' ' || line[after] == '"') return true;
    }
  }
  return false;
}

class TablesInDocs : public ::testing::Test {
 protected:
  const std::string readme_ = ReadSource("README.md");
  const std::string manPage_ = ReadSource("data/Project1.1");
};

TEST_F(TablesInDocs, EveryPictureTypeIsReadAndDocumented) {
  ASSERT_FALSE(readme_.empty());
  const std::string options = ManSection(manPage_, "OPTIONS");
  ASSERT_FALSE(options.empty());
  for (const TPictureTypeRow& row : PictureTypes()) {
    const std::string suffix(row.Suffix);
    EXPECT_EQ(PictureTypeForTarget("out/picture." + Capitals(suffix)), row.Type) << suffix;
    EXPECT_THAT(std::string(row.Filter), ::testing::HasSubstr("(*." + suffix + ")"));
    EXPECT_TRUE(Holds(readme_, "| " + std::string(row.Name) + " |"))
        << "the README's table of picture types has no row " << row.Name;
    EXPECT_TRUE(Holds(readme_, "`." + suffix + "`")) << "the README names no ." << suffix;
    EXPECT_TRUE(HeadingNames(options, "." + suffix))
        << "the man page's --render entry names no ." << suffix;
  }
  // The Ctrl+E rows of the key lists, as the F1 list makes its own from the table.
  const std::string exportAs = "xport the picture as " + PictureTypeNames();
  EXPECT_TRUE(Holds(readme_, exportAs)) << "the README's Ctrl+E row does not say " << exportAs;
  EXPECT_TRUE(Holds(ManSection(manPage_, "\"MOUSE AND KEYS\""), exportAs))
      << "the man page's Ctrl+E entry does not say " << exportAs;
}

TEST_F(TablesInDocs, EveryOptionIsDocumented) {
  const std::string options = ManSection(manPage_, "OPTIONS");
  const std::string synopsis = ManSection(manPage_, "SYNOPSIS");
  ASSERT_FALSE(options.empty());
  ASSERT_FALSE(synopsis.empty());
  for (const TCommandLineOption& row : CommandLineOptions()) {
    const std::string name = "\\-\\-" + ManEscaped(row.Name);
    EXPECT_TRUE(HeadingNames(options, name)) << row.Name << " has no entry under OPTIONS";
    EXPECT_TRUE(Holds(synopsis, name)) << row.Name << " is not in the man page's SYNOPSIS";
    EXPECT_TRUE(Holds(readme_, "`--" + std::string(row.Name)))
        << "the README names no --" << row.Name;
    if (!row.ShortName.empty()) {
      EXPECT_TRUE(HeadingNames(options, "\\-" + std::string(row.ShortName))) << row.Name;
    }
  }
}

TEST_F(TablesInDocs, EveryObjRecordKindIsDocumented) {
  for (const TObjRecordKind& row : kObjRecordKinds) {
    EXPECT_TRUE(Holds(readme_, "`" + std::string(row.Keyword) + "`"))
        << "the README names no " << row.Keyword << " records";
  }
}

}  // namespace
