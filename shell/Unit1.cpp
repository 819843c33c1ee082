#include "shell/Unit1.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QString>
#include <string>

#include "platform/Errors.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"
#include "shell/ApplicationEnd.h"
#include "shell/ErrorReport.h"
#include "shell/OuterSize.h"
#include "shell/Settings.h"
#include "shell/Unit2.h"
#include "shell/WindowManager.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kLabelHeight = 13;
constexpr int kEditWidth = 177;
constexpr int kEditHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  // As wide as its text in the window's font.
  label->setGeometry(left, top, label->fontMetrics().horizontalAdvance(label->text()),
                     kLabelHeight);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* text, int top) {
  auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
  edit->setGeometry(56, top, kEditWidth, kEditHeight);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int left) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setGeometry(left, 272, kButtonWidth, kButtonHeight);
  // Enter presses the button that has the focus; neither button is the window's default.
  button->setAutoDefault(true);
  button->setDefault(false);
  return button;
}

// A default with a fraction, shown with the user's decimal symbol so that "OK" reads it.
std::string WithUserSymbol(std::string text) {
  for (char& c : text) {
    if (c == '.') c = DecimalSeparator;
  }
  return text;
}

// The decimal symbol may be a Latin-1 character outside ASCII while the field's text is
// Unicode: the number is read from the Latin-1 form of the text, the message quotes the
// text as typed. A full stop is read in every locale as well as the user's symbol, at most
// one kind in a number, as the reader and --scale read numbers: the field's own label gives
// "0.5" as an example.
float FieldToSingle(const QLineEdit& edit) {
  const QString text = edit.text();
  const std::string typed = text.toStdString();
  if (static_cast<unsigned char>(DecimalSeparator) < 0x80) {
    return TextToSingle(typed, FullStopOrUserSymbol(typed, DecimalSeparator));
  }
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) RaiseError(InvalidFloatValueMessage(typed));
  }
  const std::string latin1 = text.toLatin1().toStdString();
  try {
    return TextToSingle(latin1, FullStopOrUserSymbol(latin1, DecimalSeparator));
  } catch (const EError& error) {
    if (error.Message() == InvalidFloatValueMessage(latin1)) {
      RaiseError(InvalidFloatValueMessage(typed));
    }
    throw;
  }
}

int32_t FieldToInteger(const QLineEdit& edit) {
  return TextToInteger(edit.text().toStdString());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Form1 = this;
  setWindowTitle(QStringLiteral("OBJ Wireframe Viewer"));
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont windowFont(QStringLiteral("MS Sans Serif"));
  windowFont.setPixelSize(11);
  setFont(windowFont);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  Label1 = MakeLabel(this, "Scale (3, 5, etc.)", 56, 32);
  Label2 = MakeLabel(this, "Dilation Rate of Scale (0.5, 2, etc.)", 56, 80);
  Label3 = MakeLabel(this, "Maximum Scroll (2000, 5000, etc.)", 56, 128);
  Label4 = MakeLabel(this, "Canvas Width", 56, 176);
  Label5 = MakeLabel(this, "Canvas Height", 56, 224);
  Button1 = MakeButton(this, "OK", 56);
  Button2 = MakeButton(this, "Close", 158);
  Edit1 = MakeEdit(this, kDefaultScaleText, 48);
  Edit2 = MakeEdit(this, WithUserSymbol(kDefaultDilationText).c_str(), 96);
  Edit3 = MakeEdit(this, kDefaultMaxScrollText, 144);
  Edit4 = MakeEdit(this, std::to_string(kDefaultOuterWidth).c_str(), 192);
  Edit5 = MakeEdit(this, std::to_string(kDefaultOuterHeight).c_str(), 240);

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Edit1);
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Edit3);
  setTabOrder(Edit3, Edit4);
  setTabOrder(Edit4, Edit5);
  Button1->setFocus();

  connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });

  outerSize_ = new TOuterSize(*this, QSize(kOuterWidth, kOuterHeight));
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button2Click() {
  RequestApplicationEnd();
}

void TForm1::OpenViewerWithDefaults() {
  RunHandler([this] { Button1Click(); });
}

void TForm1::Button1Click() {
  ScaleFactor = FieldToSingle(*Edit1);
  DilationRate = FieldToSingle(*Edit2);
  MaxScroll = FieldToInteger(*Edit3);
  Form2->SetOuterWidth(FieldToInteger(*Edit4));
  Form2->SetOuterHeight(FieldToInteger(*Edit5));
  SetScrollBarMaximum(*Form2->ScrollBar1, MaxScroll);
  SetScrollBarMaximum(*Form2->ScrollBar2, MaxScroll);
  hide();
  // FormShow runs inside and reports its own errors; the window is then centred and shown.
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous() || shownOnce_) return;
  shownOnce_ = true;
  // Not mapped yet: the outer size and the place are right at the first display.
  outerSize_->BeforeFirstMap();
  AnnounceDesktopFile(*this, kDesktopFileName);
  outerSize_->Place();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program exactly as "Close" does.
  event->accept();
  if (!ApplicationEndRequested) RunHandler([this] { Button2Click(); });
}
