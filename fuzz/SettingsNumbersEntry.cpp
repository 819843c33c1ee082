/*
 * Runs one text through the extended, single and integer conversions and throws TFuzzFinding when
 * a result breaks a rule. The helpers share no state: each conversion gets its decimal symbol as
 * an argument. Single outcomes are captured as values, so the two symbols can be compared
 * afterwards.
 */
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzEntries.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"

namespace {

// What one conversion did: the value's bits, or the message it raised.
struct TOutcome {
  bool accepted = false;
  // Stays 0 for a rejected text, so two rejections compare equal exactly when their messages
  // match.
  uint32_t bits = 0;
  std::string message;
  bool operator==(const TOutcome&) const = default;
};

TOutcome ConvertSingle(std::string_view text, char decimalSymbol) {
  TOutcome outcome;
  try {
    const float value = TextToSingle(text, decimalSymbol);
    if (!std::isfinite(value)) {
      throw TFuzzFinding("TextToSingle accepted a value that is not finite");
    }
    outcome.accepted = true;
    std::memcpy(&outcome.bits, &value, sizeof value);
  } catch (const EError& e) {
    outcome.message = e.Message();
    // The expected message is built from the whole input, so a message quoting only part of it
    // counts as a finding.
    if (outcome.message != InvalidFloatValueMessage(text) &&
        outcome.message != kFloatingPointOverflow) {
      throw TFuzzFinding("TextToSingle raised an unexpected message: " + outcome.message);
    }
  }
  return outcome;
}

void CheckDecimalText(std::string_view text, char decimalSymbol) {
  const std::optional<Extended> value = DecimalTextToExtended(text, decimalSymbol);
  // Only NaN is refused here: an empty optional passes, and so does an infinity, which
  // ConvertSingle would not accept as a single.
  if (value && std::isnan(*value)) {
    throw TFuzzFinding("DecimalTextToExtended produced NaN");
  }
}

void CheckInteger(std::string_view text) {
  int32_t value = 0;
  try {
    value = TextToInteger(text);
  } catch (const EError& e) {
    if (e.Message() != InvalidIntegerValueMessage(text)) {
      throw TFuzzFinding("TextToInteger raised an unexpected message: " + e.Message());
    }
    return;
  }
  // Every accepted field value is also accepted in its plain decimal form, unchanged.
  const std::string decimal = std::to_string(value);
  // This second conversion stands outside the try, so an EError raised for the decimal form, such
  // as "-5" for the value -5, leaves the entry uncaught instead of passing as an ordinary
  // rejection.
  if (TextToInteger(decimal) != value) {
    throw TFuzzFinding("TextToInteger does not read back " + decimal);
  }
}

}  // namespace

void FuzzSettingsNumbers(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckDecimalText(text, '.');
  CheckDecimalText(text, ',');
  const TOutcome withStop = ConvertSingle(text, '.');
  const TOutcome withComma = ConvertSingle(text, ',');
  if (text.find_first_of(".,") == std::string_view::npos && !(withStop == withComma)) {
    throw TFuzzFinding("the decimal symbol changed the outcome of a text that holds none");
  }
  CheckInteger(text);
}
