// The user's decimal symbol where numbers are typed and read: the settings window shows its
// default with the symbol and reads its fields with that symbol alone; the OBJ reader reads
// the full stop in every locale and the user's symbol as well, at most one a number, on
// every road a record can take.

#include <QLineEdit>
#include <string>
#include <vector>

#include "import/ObjLoadSupport.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "shell/Settings.h"
#include "shell/ShellFixture.h"

namespace {

enum class TInput {
  kSettingsDefaults,  // Text: what Edit2 shows when the window opens
  kDilationRate,      // Text typed into Edit2
  kObjRecord,         // Text a vertex record of a file
};

struct TSymbolCase {
  const char* Name;
  char Symbol;
  TInput Input;
  std::string Text;
  std::vector<float> Values;  // DilationRate, or the vertex read; empty when Message is given
  std::string Message;
};

void PrintTo(const TSymbolCase& c, std::ostream* out) {
  *out << c.Name;
}

const std::vector<TSymbolCase> kCases = {
    {"FullStopDefaults", '.', TInput::kSettingsDefaults, "0.3", {0.3f}, ""},
    {"FullStopRateWithComma",
     '.',
     TInput::kDilationRate,
     "0,3",
     {},
     InvalidFloatValueMessage("0,3")},
    {"FullStopRateWithFullStop", '.', TInput::kDilationRate, "0.3", {0.3f}, ""},
    {"FullStopFileWithFullStops", '.', TInput::kObjRecord, "v 1.5 -0.25 2", {1.5f, -0.25f, 2}, ""},
    {"FullStopFileWithCommas",
     '.',
     TInput::kObjRecord,
     "v 1,5 -0,25 2",
     {},
     InvalidFloatValueMessage("1,5")},
    {"FullStopFileMixingBoth",
     '.',
     TInput::kObjRecord,
     "v 1.5 -0,25 2",
     {},
     InvalidFloatValueMessage("-0,25")},
    // Forms that no quick road takes go to the one conversion of a token.
    {"FullStopFileExponentForms",
     '.',
     TInput::kObjRecord,
     "v 1.5e1 -2,5e-1 0",
     {},
     InvalidFloatValueMessage("-2,5e-1")},
    {"FullStopFileBothInOneNumber",
     '.',
     TInput::kObjRecord,
     "v 1,5.3 0 1",
     {},
     InvalidFloatValueMessage("1,5.3")},

    {"CommaDefaults", ',', TInput::kSettingsDefaults, "0,3", {0.3f}, ""},
    {"CommaRateWithComma", ',', TInput::kDilationRate, "0,3", {0.3f}, ""},
    // A full stop reads in every locale, in the fields as in the files, one kind a number.
    {"CommaRateWithFullStop", ',', TInput::kDilationRate, "0.3", {0.3f}, ""},
    {"CommaRateWithBoth",
     ',',
     TInput::kDilationRate,
     "0,3.1",
     {},
     InvalidFloatValueMessage("0,3.1")},
    {"CommaFileWithFullStops", ',', TInput::kObjRecord, "v 1.5 -0.25 2", {1.5f, -0.25f, 2}, ""},
    {"CommaFileWithCommas", ',', TInput::kObjRecord, "v 1,5 -0,25 2", {1.5f, -0.25f, 2}, ""},
    {"CommaFileMixingBoth", ',', TInput::kObjRecord, "v 1.5 -0,25 2", {1.5f, -0.25f, 2}, ""},
    {"CommaFileExponentForms", ',', TInput::kObjRecord, "v 1.5e1 -2,5e-1 0", {15, -0.25f, 0}, ""},
    {"CommaFileBothInOneNumber",
     ',',
     TInput::kObjRecord,
     "v 1,5.3 0 1",
     {},
     InvalidFloatValueMessage("1,5.3")},
    {"CommaFileTwoCommasInOneNumber",
     ',',
     TInput::kObjRecord,
     "v 1,5,3 0 1",
     {},
     InvalidFloatValueMessage("1,5,3")},
};

// Where a record stands decides the road it is read on: with a line feed and more text
// after it (read whole at its known length), last with a line feed (token by token up to
// the line feed), last without one (the tokeniser), and alone through ParseNumbers.
struct TPlacement {
  const char* Name;
  std::string Before;
  std::string After;
};
const std::vector<TPlacement> kPlacements = {
    {"FollowedByText", "", "\nv 0 0 0\n" + std::string(80, '#') + "\n"},
    {"LastWithLineFeed", "v 0 0 0\n", "\n"},
    {"LastWithoutLineFeed", "v 0 0 0\n", ""},
};

class DecimalSymbol : public ShellTest, public ::testing::WithParamInterface<TSymbolCase> {
 protected:
  // The settings window as start-up makes it once the symbol is known.
  void OpenSettings(char symbol) {
    DecimalSeparator = symbol;
    form1_.reset();
    form1_ = std::make_unique<TForm1>();
    ShowSettings();
  }

  void ExpectRecordRead(const TSymbolCase& c) {
    const std::vector<float>& v = c.Values;
    for (const TPlacement& placement : kPlacements) {
      SCOPED_TRACE(placement.Name);
      const TLoadOutcome got = LoadText(placement.Before + c.Text + placement.After, c.Symbol);
      EXPECT_EQ(got.error, c.Message);
      // The other vertex, before the record or after it; a refused record stops the load.
      const TVertex other{0, 0, 0};
      const bool otherFirst = !placement.Before.empty();
      std::vector<TVertex> expected;
      if (otherFirst) expected.push_back(other);
      if (c.Message.empty()) {
        expected.push_back({v[0], v[1], v[2]});
        if (!otherFirst) expected.push_back(other);
      }
      EXPECT_EQ(got.vertices, expected);
    }
    SCOPED_TRACE("ParseNumbers");
    ResetProgramState();
    DecimalSeparator = c.Symbol;
    std::string error;
    try {
      ParseNumbers(c.Text);
    } catch (const EError& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.Message);
    if (c.Message.empty()) {
      EXPECT_EQ(Numbers, v);
    }
  }
};

TEST_P(DecimalSymbol, ValueOrMessage) {
  const TSymbolCase& c = GetParam();
  if (c.Input == TInput::kObjRecord) {
    ExpectRecordRead(c);
    return;
  }
  OpenSettings(c.Symbol);
  if (c.Input == TInput::kSettingsDefaults) {
    EXPECT_EQ(form1_->Edit2->text().toStdString(), c.Text);
  } else {
    form1_->Edit2->setText(QString::fromStdString(c.Text));
  }
  PressOk();
  if (c.Message.empty()) {
    EXPECT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;
    EXPECT_EQ(DilationRate, c.Values[0]);
    EXPECT_TRUE(form2_->isVisible());
  } else {
    ASSERT_EQ(seam_.Errors.size(), 1u);
    EXPECT_EQ(seam_.Errors[0].Text, c.Message + ".");
    EXPECT_EQ(DilationRate, 0);
    EXPECT_TRUE(form1_->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalSymbol, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
