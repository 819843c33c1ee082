/*
 * Compares number conversions that must agree and reports any difference as a TFuzzFinding. The
 * input first goes as one token through both token conversions, then as a whole line through Parse
 * under each decimal symbol. ParseNumbers leaves its result in the globals NumberCount and
 * Numbers, so Parse copies them into a TOutcome before the next run replaces them.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzEntries.h"
#include "import/NumberToken.h"
#include "import/ObjReader.h"
#include "platform/Errors.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"
#include "shell/ProgramState.h"

namespace {

// Numbers are kept as bit patterns so that the defaulted equality tells -0.0 from 0.0, which a
// float comparison would call equal.
struct TOutcome {
  bool accepted = false;
  std::vector<uint32_t> bits;
  std::string message;
  bool operator==(const TOutcome&) const = default;
};

// A conversion message names the failing token in quotes; the overflow message stands alone.
bool IsConversionMessage(const std::string& message) {
  static const std::string suffix = "' is not a valid floating point value";
  if (message == kFloatingPointOverflow) return true;
  // The suffix begins with the closing quote, so the strict size test demands a separate opening
  // one; an empty token, quoted as '', still passes.
  return message.size() > suffix.size() && message.front() == '\'' &&
         message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TOutcome Parse(std::string_view line, char decimalSymbol) {
  // The reset comes first so that it cannot undo the symbol chosen on the next line.
  ResetProgramState();
  DecimalSeparator = decimalSymbol;
  TOutcome outcome;
  try {
    ParseNumbers(line);
  } catch (const EError& e) {
    outcome.message = e.Message();
    if (!IsConversionMessage(outcome.message)) {
      throw TFuzzFinding("ParseNumbers raised an unexpected message: " + outcome.message);
    }
    return outcome;
  }
  // The sign is tested before the cast, which would turn -1 into a huge unsigned count.
  if (NumberCount < 0 || static_cast<size_t>(NumberCount) != Numbers.size()) {
    throw TFuzzFinding("NumberCount " + std::to_string(NumberCount) + " but " +
                       std::to_string(Numbers.size()) + " numbers");
  }
  outcome.accepted = true;
  for (const float number : Numbers) {
    if (!std::isfinite(number))
      throw TFuzzFinding("ParseNumbers stored a number that is not finite");
    uint32_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    outcome.bits.push_back(bits);
  }
  return outcome;
}

// The reader's token conversion (with its quick road) agrees bit for bit with the settings
// fields' conversion of the same text, read with the symbol the reader picks for it.
void CheckTokenConversion(std::string_view token, char decimalSymbol) {
  float quick = 0;
  const TTokenStatus status = TokenToSingle(token, decimalSymbol, quick);
  TTokenStatus expected = TTokenStatus::kNumber;
  float exact = 0;
  try {
    exact = TextToSingle(token, FullStopOrUserSymbol(token, decimalSymbol));
  } catch (const EError& e) {
    expected =
        e.Message() == kFloatingPointOverflow ? TTokenStatus::kOverflow : TTokenStatus::kNotANumber;
  }
  if (status != expected) throw TFuzzFinding("TokenToSingle and TextToSingle disagree on a token");
  // Values are compared only when both conversions accepted the token; after a rejection exact is
  // still its initial 0.
  if (status == TTokenStatus::kNumber && std::memcmp(&quick, &exact, sizeof quick) != 0) {
    throw TFuzzFinding("TokenToSingle and TextToSingle round a token differently");
  }
}

}  // namespace

void FuzzParseNumbers(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  CheckTokenConversion(line, '.');
  CheckTokenConversion(line, ',');
  const TOutcome withStop = Parse(line, '.');
  const TOutcome withComma = Parse(line, ',');
  if (line.find_first_of(".,") == std::string_view::npos && !(withStop == withComma)) {
    throw TFuzzFinding("the decimal symbol changed the outcome of a line that holds none");
  }
  // Leaves no numbers or separator from this input behind for the caller.
  ResetProgramState();
}
