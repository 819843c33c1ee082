// The settings window as a person meets it: typed texts, "OK", and what is stored, shown
// and reported; its layout, tab order and focus; "Close".

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "shell/FileName.h"
#include "shell/OuterSize.h"
#include "shell/Settings.h"
#include "shell/ShellFixture.h"

namespace {

// Everything "OK" can change.
struct TSettingsState {
  float ScaleFactor;
  float DilationRate;
  int32_t MaxScroll;
  int ViewerWidth;  // outer size
  int ViewerHeight;
  int Bar1Maximum;
  int Bar2Maximum;
  bool SettingsVisible;
  bool ViewerVisible;

  // Floats are compared exactly. That works because the expected values are float literals, such
  // as 0.3f for the text "0.3", so a value rounded in another way would show up as a difference.
  bool operator==(const TSettingsState&) const = default;
};

// GoogleTest prints both states through this operator when they differ, so a failing row shows
// which field is off.
std::ostream& operator<<(std::ostream& out, const TSettingsState& s) {
  return out << "{scale " << s.ScaleFactor << ", rate " << s.DilationRate << ", max " << s.MaxScroll
             << ", viewer " << s.ViewerWidth << "x" << s.ViewerHeight << ", bars " << s.Bar1Maximum
             << "/" << s.Bar2Maximum << ", settings " << (s.SettingsVisible ? "shown" : "hidden")
             << ", viewer " << (s.ViewerVisible ? "shown" : "hidden") << "}";
}

// Nothing stored: the viewer as designed and hidden.
constexpr TSettingsState kNothingStored{0, 0, 0, 836, 512, 100, 100, true, false};
// The default texts stored and the viewer open.
constexpr TSettingsState kDefaultsStored{1, 0.3f, 2000, 900, 680, 2000, 2000, false, true};

// The state comes in by value, so the constant passed in stays as it is and the row gets a changed
// copy. Scale and rate are the first two values "OK" stores, hence a row that fails at the rate is
// With(kNothingStored, 1, 0).
constexpr TSettingsState With(TSettingsState s, float scale, float rate) {
  s.ScaleFactor = scale;
  s.DilationRate = rate;
  return s;
}

// A row types Text into one field and leaves the others at their default texts, apart from the
// rate in a comma locale. After is the whole state expected once "OK" has run, including what was
// stored before a failure.
struct TOkCase {
  const char* Name;
  int Field;  // 1 .. 5: Edit1 .. Edit5
  std::string Text;
  char Separator;
  std::string Message;  // empty: no error
  TSettingsState After;
};

void PrintTo(const TOkCase& c, std::ostream* out) {
  *out << c.Name;
}

// The rows fix the order of the steps: scale, rate, maximum scroll, width, height, scroll bars,
// then the change of windows. "wide" as the width leaves 1, 0.3 and 2000 stored but the viewer at
// 836 x 512. A maximum scroll of -1 is a valid integer, so it is stored and the viewer becomes 900
// x 680 before the scroll bars refuse it. The hexadecimal texts equal the defaults: $384 is 3*256
// + 8*16 + 4 = 900, 0x2A8 is 680 and X7d0 is 2000.
const std::vector<TOkCase> kOkCases = {
    {"DefaultTexts", 1, "1", '.', "", kDefaultsStored},
    {"BlankOnEachSideOfScale", 1, " 2.5 ", '.', "", With(kDefaultsStored, 2.5f, 0.3f)},
    {"ExponentForm", 1, "1e2", '.', "", With(kDefaultsStored, 100, 0.3f)},
    {"ExponentWithoutDigits", 2, "1e", '.', "", With(kDefaultsStored, 1, 1)},
    {"EmptyScale", 1, "", '.', InvalidFloatValueMessage(""), kNothingStored},
    {"RateBeyondSingleRange", 2, "1e39", '.', "Floating point overflow",
     With(kNothingStored, 1, 0)},
    // The field's own label gives "0.5": a full stop reads in every locale.
    {"CommaLocaleAcceptsFullStop", 2, "0.3", ',', "", kDefaultsStored},
    {"CommaLocaleRejectsBoth", 1, "1,5.3", ',', InvalidFloatValueMessage("1,5.3"), kNothingStored},
    {"CommaLocaleAcceptsComma", 2, "0,3", ',', "", kDefaultsStored},
    {"FullStopLocaleRejectsComma", 1, "2,5", '.', InvalidFloatValueMessage("2,5"), kNothingStored},
    {"NegativeScaleAccepted", 1, "-3", '.', "", With(kDefaultsStored, -3, 0.3f)},
    {"TrailingBlankInMaxScroll", 3, "2000 ", '.', InvalidIntegerValueMessage("2000 "),
     With(kNothingStored, 1, 0.3f)},
    {"LeadingBlanksInMaxScroll", 3, "  2000", '.', "", kDefaultsStored},
    {"DollarHexWidth", 4, "$384", '.', "", kDefaultsStored},
    {"ZeroXHexHeight", 5, "0x2A8", '.', "", kDefaultsStored},
    {"LetterXHexMaxScroll", 3, "X7d0", '.', "", kDefaultsStored},
    {"SignedHexRejected", 3, "-$10", '.', InvalidIntegerValueMessage("-$10"),
     With(kNothingStored, 1, 0.3f)},
    {"MaxScrollAboveRange", 3, "2147483648", '.', InvalidIntegerValueMessage("2147483648"),
     With(kNothingStored, 1, 0.3f)},
    {"WidthBelowRange",
     4,
     "-2147483649",
     '.',
     InvalidIntegerValueMessage("-2147483649"),
     {1, 0.3f, 2000, 836, 512, 100, 100, true, false}},
    {"WidthNotANumber",
     4,
     "wide",
     '.',
     InvalidIntegerValueMessage("wide"),
     {1, 0.3f, 2000, 836, 512, 100, 100, true, false}},
    {"HeightInExponentForm",
     5,
     "1e3",
     '.',
     InvalidIntegerValueMessage("1e3"),
     {1, 0.3f, 2000, 900, 512, 100, 100, true, false}},
    {"ZeroMaxScroll", 3, "0", '.', "", {1, 0.3f, 0, 900, 680, 0, 0, false, true}},
    {"LargestMaxScroll",
     3,
     "2147483647",
     '.',
     "",
     {1, 0.3f, INT32_MAX, 900, 680, INT32_MAX, INT32_MAX, false, true}},
    {"NegativeMaxScroll",
     3,
     "-1",
     '.',
     "Scrollbar property out of range",
     {1, 0.3f, -1, 900, 680, 100, 100, true, false}},
    {"AllOnesHexIsMinusOne",
     3,
     "$FFFFFFFF",
     '.',
     "Scrollbar property out of range",
     {1, 0.3f, -1, 900, 680, 100, 100, true, false}},
};

class SettingsOk : public ShellTest, public ::testing::WithParamInterface<TOkCase> {
 protected:
  // n runs from 1 to 5 as in TOkCase::Field. There is no range check, so a new row must keep to
  // these numbers.
  QLineEdit& Field(int n) {
    QLineEdit* edits[] = {form1_->Edit1, form1_->Edit2, form1_->Edit3, form1_->Edit4,
                          form1_->Edit5};
    return *edits[n - 1];
  }

  // The values are listed in the order of the fields of TSettingsState, since the braces fill them
  // by position. Scale, rate and maximum scroll come from the globals, the rest from the two
  // windows themselves.
  TSettingsState State() const {
    return {ScaleFactor,
            DilationRate,
            MaxScroll,
            form2_->OuterWidth(),
            form2_->OuterHeight(),
            form2_->ScrollBar1->maximum(),
            form2_->ScrollBar2->maximum(),
            form1_->isVisible(),
            form2_->isVisible()};
  }
};

TEST_P(SettingsOk, StoresUpToTheFailingStep) {
  const TOkCase& c = GetParam();
  DecimalSeparator = c.Separator;
  ShowSettings();
  // This has to come before the row's own text is typed: CommaLocaleAcceptsFullStop puts "0.3"
  // into the same field, and in the opposite order it would be overwritten by "0,3".
  if (c.Separator == ',') form1_->Edit2->setText("0,3");
  Field(c.Field).setText(QString::fromStdString(c.Text));

  PressOk();

  EXPECT_EQ(State(), c.After);
  if (c.Message.empty()) {
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;
    EXPECT_EQ(form2_->ScrollBar1->minimum(), 0);
    EXPECT_EQ(form2_->ScrollBar1->value(), 0);
    EXPECT_EQ(form2_->ScrollBar2->value(), 0);
    EXPECT_EQ(seam_.OpenCount, 1);
  } else {
    // ASSERT ends the test here when the count is wrong, which keeps the indexing below within the
    // list.
    ASSERT_EQ(seam_.Errors.size(), 1u);
    EXPECT_EQ(seam_.Errors[0].Title, "Project1");
    // The table holds messages without their final full stop; the box adds it, as in "Floating
    // point overflow.".
    EXPECT_EQ(seam_.Errors[0].Text, c.Message + ".");
    // The window stays with the texts as typed, and nothing of the viewer ran.
    EXPECT_EQ(Field(c.Field).text().toStdString(), c.Text);
    EXPECT_EQ(seam_.OpenCount, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsOk, ::testing::ValuesIn(kOkCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The first "OK" stores scale 2 and width 900, then stops at the height "tall", so the height is
// still 512. The second must start again from the scale: 3 replaces 2 although that step had
// already succeeded.
TEST_F(ShellTest, OkAfterAFailureRunsEveryStepAgain) {
  ShowSettings();
  form1_->Edit1->setText("2");
  form1_->Edit5->setText("tall");
  PressOk();
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(ScaleFactor, 2);
  EXPECT_EQ(form2_->OuterWidth(), 900);
  EXPECT_EQ(form2_->OuterHeight(), 512);

  form1_->Edit1->setText("3");
  form1_->Edit5->setText("700");
  PressOk();
  // Errors gathers over the whole test, so a count that is still 1 means the second "OK" reported
  // nothing.
  EXPECT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(ScaleFactor, 3);
  EXPECT_EQ(form2_->OuterHeight(), 700);
  EXPECT_FALSE(form1_->isVisible());
  EXPECT_TRUE(form2_->isVisible());
}

TEST_F(ShellTest, ErrorBoxTitleIsTheApplicationTitle) {
  ApplicationTitleText = "Viewer";
  ShowSettings();
  form1_->Edit1->setText("1.");
  form1_->Edit2->setText("x");
  PressOk();
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Title, "Viewer");
  // The quote closing the message sorts before the full stop: no full stop is added.
  EXPECT_EQ(seam_.Errors[0].Text, "'x' is not a valid floating point value.");
  // "1." reads as 1 without digits after the point, and it is stored before the rate "x" fails.
  EXPECT_EQ(ScaleFactor, 1);
}

struct TControlPlace {
  const char* Name;
  int Left, Top, Width, Height;  // Width -1: as wide as the text
  const char* Text;
};

// The rows must stay in the same order as the array in Control, which finds a widget by the index
// of its row.
const TControlPlace kSettingsControls[] = {
    {"Label1", 56, 32, -1, 13, "Scale (3, 5, etc.)"},
    {"Edit1", 56, 48, 177, 21, "1"},
    {"Label2", 56, 80, -1, 13, "Dilation Rate of Scale (0.5, 2, etc.)"},
    {"Edit2", 56, 96, 177, 21, "0.3"},
    {"Label3", 56, 128, -1, 13, "Maximum Scroll (2000, 5000, etc.)"},
    {"Edit3", 56, 144, 177, 21, "2000"},
    {"Label4", 56, 176, -1, 13, "Canvas Width"},
    {"Edit4", 56, 192, 177, 21, "900"},
    {"Label5", 56, 224, -1, 13, "Canvas Height"},
    {"Edit5", 56, 240, 177, 21, "680"},
    {"Button1", 56, 272, 75, 25, "OK"},
    {"Button2", 158, 272, 75, 25, "Close"},
};

class SettingsLayout : public ShellTest {
 protected:
  QWidget& Control(const std::string& name) {
    QWidget* controls[] = {form1_->Label1, form1_->Edit1, form1_->Label2,  form1_->Edit2,
                           form1_->Label3, form1_->Edit3, form1_->Label4,  form1_->Edit4,
                           form1_->Label5, form1_->Edit5, form1_->Button1, form1_->Button2};
    for (size_t i = 0; i < std::size(kSettingsControls); ++i) {
      if (name == kSettingsControls[i].Name) return *controls[i];
    }
    // A misspelt name ends the test with an exception instead of checking some other control.
    throw std::logic_error("no control " + name);
  }

  // qobject_cast gives null for another widget type, so the first match decides. Whatever is
  // neither a label nor a line edit must be a push button, because the last cast is used without a
  // check.
  static QString TextOf(QWidget& control) {
    if (auto* label = qobject_cast<QLabel*>(&control)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(&control)) return edit->text();
    return qobject_cast<QPushButton*>(&control)->text();
  }

  void ExpectTablePlaces() {
    for (const TControlPlace& place : kSettingsControls) {
      QWidget& control = Control(place.Name);
      // A width of -1 is measured with the control's own font, so the expected value follows
      // whichever font the machine supplies.
      const int width =
          place.Width >= 0
              ? place.Width
              : control.fontMetrics().horizontalAdvance(QString::fromLatin1(place.Text));
      EXPECT_EQ(control.geometry(), QRect(place.Left, place.Top, width, place.Height))
          << place.Name;
      EXPECT_EQ(TextOf(control).toStdString(), place.Text) << place.Name;
    }
  }
};

TEST_F(SettingsLayout, ControlsSitWhereTheTableSaysAtAnySize) {
  ShowSettings();
  ExpectTablePlaces();
  form1_->resize(640, 480);
  // Pending resize and layout events are handled before the second look; otherwise the old places
  // could be read and the check would prove nothing.
  ProcessEvents();
  ExpectTablePlaces();
}

TEST_F(SettingsLayout, OuterSizeFontBackgroundAndCentre) {
  ShowSettings();
  EXPECT_EQ(OuterSize(*form1_), QSize(293, 342));
  EXPECT_EQ(form1_->size(), QSize(293, 342));  // no frame offscreen
  EXPECT_EQ(form1_->font().pixelSize(), 11);
  EXPECT_EQ(form1_->font().family(), "MS Sans Serif");
  EXPECT_EQ(form1_->backgroundRole(), QPalette::Button);
  EXPECT_TRUE(form1_->autoFillBackground());
  EXPECT_FALSE(form1_->windowTitle().isEmpty());
  const QPoint screenCentre = form1_->screen()->availableGeometry().center();
  const QPoint windowCentre = QRect(form1_->pos(), OuterSize(*form1_)).center();
  // The distance is the sum of the horizontal and vertical offsets in pixels. The small allowance
  // covers rounding when odd sizes are halved to whole pixels.
  EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 4);
}

TEST_F(SettingsLayout, TabOrderAndFocus) {
  ShowSettings();
  // QApplication::focusWidget() answers for the active window, so the window is activated and the
  // events are handled before focus is read.
  form1_->activateWindow();
  ProcessEvents();
  EXPECT_EQ(QApplication::focusWidget(), form1_->Button1);
  const std::vector<QWidget*> order = {form1_->Button2, form1_->Edit1, form1_->Edit2,
                                       form1_->Edit3,   form1_->Edit4, form1_->Edit5,
                                       form1_->Button1};
  // Focus starts on Button1, and the seven steps end there again, so the list also proves that the
  // tab order closes into a ring. Each Tab goes to the widget that the step before left with
  // focus.
  for (QWidget* expected : order) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << expected->metaObject()->className();
  }
}

// A Qt button is clicked by Space when the key is released, so the press alone would not be
// enough.
void SendKey(QWidget* target, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

TEST_F(SettingsLayout, EnterAndSpacePressTheFocusedButtonOnly) {
  ShowSettings();
  int closes = 0;
  // This counter runs beside the window's own handler for "Close". The count shows that both keys
  // clicked, while ApplicationEndRequested shows that the handler acted.
  QObject::connect(form1_->Button2, &QPushButton::clicked, [&] { ++closes; });
  form1_->Button2->setFocus();
  SendKey(form1_->Button2, Qt::Key_Return);
  SendKey(form1_->Button2, Qt::Key_Space);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(ApplicationEndRequested);

  // No default or cancel button: Enter in a field and Escape do nothing.
  ApplicationEndRequested = false;
  form1_->Edit3->setFocus();
  SendKey(form1_->Edit3, Qt::Key_Return);
  SendKey(form1_->Edit3, Qt::Key_Enter);
  SendKey(form1_->Edit3, Qt::Key_Escape);
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(ApplicationEndRequested);
  EXPECT_TRUE(form1_->isVisible());
  EXPECT_EQ(seam_.OpenCount, 0);
  // Had "OK" run, it would have stored 2000 from Edit3, so 0 shows that Enter in the field did not
  // trigger it.
  EXPECT_EQ(MaxScroll, 0);
}

// The button and the window's own close are two ways to the same end. The flag is cleared between
// them so that the second has to set it by itself.
TEST_F(ShellTest, CloseAndClosingTheWindowEndWithoutTheViewer) {
  ShowSettings();
  form1_->Button2->click();
  EXPECT_TRUE(ApplicationEndRequested);
  EXPECT_FALSE(form2_->isVisible());
  EXPECT_EQ(seam_.OpenCount, 0);

  ApplicationEndRequested = false;
  form1_->close();
  EXPECT_TRUE(ApplicationEndRequested);
  EXPECT_FALSE(form2_->isVisible());
  EXPECT_EQ(seam_.OpenCount, 0);
}

}  // namespace
