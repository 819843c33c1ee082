// The viewer window's layout: control geometry at any client size, the white strip and the
// half-hidden button row, fonts, tab order, the scroll bars' ranges and change handler, the
// two file dialogs, the real error box, and a surface that keeps its picture.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "shell/FileDialogs.h"
#include "shell/OuterSize.h"
#include "shell/PaintBox.h"
#include "shell/ShellFixture.h"
#include "view/Navigation.h"

namespace {

// The geometry of each control at client size W x H.
struct TPlacement {
  // Both the key passed to Control() and the label printed when a geometry check fails.
  const char* Name;
  // Gives the expected rectangle in the viewer's client coordinates, from the client width and
  // height alone.
  std::function<QRect(int w, int h)> At;
};

// At 900x680 the paint box is 886x651, the horizontal bar covers rows 651 to 662, and the vertical
// bar covers columns 886 to 897, leaving columns 898 and 899 free. The button starts at row 663
// and is 18 high, so its last row is 680, one past the last client row 679.
const std::vector<TPlacement> kViewerControls = {
    {"PaintBox1", [](int w, int h) { return QRect(0, 0, w - 14, h - 29); }},
    {"ScrollBar1", [](int w, int h) { return QRect(0, h - 29, w, 12); }},
    {"ScrollBar2", [](int w, int h) { return QRect(w - 14, 0, 12, h - 29); }},
    {"Button1", [](int w, int h) { return QRect(0, h - 17, w, 18); }},
};

class ViewerLayout : public ShellTest {
 protected:
  // A name that matches none of the first three yields Button1, so a new row in kViewerControls
  // needs its own line here or it is measured against the button.
  QWidget& Control(const std::string& name) {
    if (name == "PaintBox1") return *form2_->PaintBox1;
    if (name == "ScrollBar1") return *form2_->ScrollBar1;
    if (name == "ScrollBar2") return *form2_->ScrollBar2;
    return *form2_->Button1;
  }

  // Reads the client size at the moment of the call, so pending resize events must be processed
  // first. The canvas checks are exact differences and suit only clients of at least 14x29,
  // because a canvas does not go negative.
  void ExpectPlacesAtClientSize() {
    const int w = form2_->width();
    const int h = form2_->height();
    for (const TPlacement& place : kViewerControls) {
      EXPECT_EQ(Control(place.Name).geometry(), place.At(w, h))
          << place.Name << " at client " << w << "x" << h;
    }
    EXPECT_EQ(form2_->PaintBox1->Canvas().Width(), w - 14);
    EXPECT_EQ(form2_->PaintBox1->Canvas().Height(), h - 29);
  }
};

TEST_F(ViewerLayout, ControlsFollowTheClientSize) {
  // As created (hidden), then shown at the settings' size, then resized by the user.
  ExpectPlacesAtClientSize();
  OpenViewerWith(std::nullopt);
  // The offscreen platform draws no frame: the outer size is the client size.
  EXPECT_EQ(form2_->size(), QSize(900, 680));
  EXPECT_EQ(form2_->OuterWidth(), 900);
  EXPECT_EQ(form2_->OuterHeight(), 680);
  ExpectPlacesAtClientSize();
  form2_->resize(611, 433);
  ProcessEvents();
  ExpectPlacesAtClientSize();
  EXPECT_EQ(form2_->OuterWidth(), 611);
  EXPECT_EQ(form2_->OuterHeight(), 433);
}

// The setters take effect while the window is still hidden, so the size can be recorded before the
// viewer is displayed.
TEST_F(ViewerLayout, DesignSizeUntilOkRecordsTheSettings) {
  EXPECT_EQ(form2_->OuterWidth(), TForm2::kDesignOuterWidth);
  EXPECT_EQ(form2_->OuterHeight(), TForm2::kDesignOuterHeight);
  form2_->SetOuterWidth(1000);
  form2_->SetOuterHeight(700);
  EXPECT_FALSE(form2_->isVisible());
  EXPECT_EQ(form2_->OuterWidth(), 1000);
  EXPECT_EQ(form2_->OuterHeight(), 700);
  // Sizes the platform cannot take are kept within its limits when applied.
  form2_->SetOuterWidth(-40);
  form2_->SetOuterHeight(1 << 20);
  // A width of -40 is raised to 1 and a height of 1048576 is cut to kMaxClientSide.
  EXPECT_EQ(form2_->width(), 1);
  EXPECT_EQ(form2_->height(), kMaxClientSide);
  // With a client width of 1 the formula w - 14 gives -13; the canvas is held at 0 instead.
  EXPECT_EQ(form2_->PaintBox1->Canvas().Width(), 0);
}

TEST_F(ViewerLayout, WhiteStripAndClippedButtonRow) {
  OpenViewerWith(std::nullopt);
  const QImage window = form2_->grab().toImage();
  const int w = form2_->width();
  const int h = form2_->height();
  ASSERT_EQ(window.size(), QSize(w, h));
  // Two white columns right of the vertical bar, down to the horizontal bar.
  for (int y = 0; y < h - 29; y += 7) {
    // The mask drops the alpha byte, leaving the colour alone to compare. The vertical bar ends at
    // column w - 3, so w - 2 and w - 1 are the form's own background.
    EXPECT_EQ(window.pixel(w - 2, y) & 0xFFFFFF, 0xFFFFFFu) << y;
    EXPECT_EQ(window.pixel(w - 1, y) & 0xFFFFFF, 0xFFFFFFu) << y;
  }
  // The button's lowest row lies below the client area.
  EXPECT_EQ(form2_->Button1->geometry().bottom(), h);
  // QRect::bottom() is top + height - 1, here (h - 17) + 18 - 1 = h, while the last visible row is
  // h - 1. Clipping therefore leaves 17 of the 18 rows.
  EXPECT_EQ(form2_->Button1->visibleRegion().boundingRect().height(), 17);
  EXPECT_EQ(form2_->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(ViewerLayout, FontsTabOrderAndFocus) {
  EXPECT_EQ(form2_->font().pixelSize(), 11);
  EXPECT_EQ(form2_->Button1->font().pixelSize(), 9);
  EXPECT_EQ(form2_->Button1->text(), "Save");
  OpenViewerWith(std::nullopt);
  form2_->activateWindow();
  ProcessEvents();
  // Focus starts on the button, the last stop in the tab order, so the first Tab below wraps round
  // to ScrollBar1.
  EXPECT_EQ(QApplication::focusWidget(), form2_->Button1);
  for (QWidget* expected :
       {static_cast<QWidget*>(form2_->ScrollBar1), static_cast<QWidget*>(form2_->ScrollBar2),
        static_cast<QWidget*>(form2_->Button1)}) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The receiver is looked up anew in each pass, since the previous Tab has moved the focus.
    // sendEvent delivers at once, so the result can be checked without running the event loop.
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
  // Enter or Space on the focused "Save" runs it.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    // A button reacts to Space on the release, not the press, so both halves of the keystroke are
    // sent. One save per key makes the count of 2 below.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form2_->Button1, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(form2_->Button1, &release);
  }
  EXPECT_EQ(seam_.SaveCount, 2);
}

TEST_F(ViewerLayout, ScrollBarsStepByOneAndReportOnlyChanges) {
  for (QScrollBar* bar : {form2_->ScrollBar1, form2_->ScrollBar2}) {
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);
    // With a page step of 1, a page action moves the bar from 0 to 1, just as a single step would.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 1);
  }
  EXPECT_EQ(LastScrollX, 1);
  EXPECT_EQ(LastScrollY, 1);
  // The pan falls by the new position minus LastScrollX: moving from 0 to 1 gives -1.
  EXPECT_EQ(ModelMatrix[3], -1.0f);
  // A position set to the one it has, or a step beyond the end, runs no handler.
  LastScrollX = 77;
  form2_->ScrollBar1->setValue(1);
  EXPECT_EQ(LastScrollX, 77);
  form2_->ScrollBar1->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(LastScrollX, 0);
  // The bar moved only from 1 to 0, yet the pan changed by 77: the handler measures from
  // LastScrollX, not from the bar's former value. So -1 - (0 - 77) = 76.
  EXPECT_EQ(ModelMatrix[3], -1.0f + 77.0f);
  LastScrollX = 55;
  // The bar is already at its minimum, so its value stays 0 and the planted 55 survives.
  form2_->ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(LastScrollX, 55);
}

TEST_F(ViewerLayout, ScrollMaximumBelowPositionMovesTheBar) {
  form2_->ScrollBar1->setValue(50);
  const float panned = ModelMatrix[3];
  // Lowering the maximum pulls the position from 50 to 20 and runs the change handler, which pans
  // by -(20 - 50) = +30.
  SetScrollBarMaximum(*form2_->ScrollBar1, 20);
  EXPECT_EQ(form2_->ScrollBar1->value(), 20);
  EXPECT_EQ(LastScrollX, 20);
  EXPECT_EQ(ModelMatrix[3], panned + 30);
  try {
    SetScrollBarMaximum(*form2_->ScrollBar1, -1);
    // Reached only if nothing was thrown. The failure is non-fatal, so the checks that the refused
    // call left maximum and position alone still run.
    ADD_FAILURE() << "negative maximum accepted";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(), "Scrollbar property out of range");
  }
  EXPECT_EQ(form2_->ScrollBar1->maximum(), 20);
  EXPECT_EQ(form2_->ScrollBar1->value(), 20);
}

// Types a name into a real dialog from inside its own event loop, then confirms it.
void AcceptWhenOpen(QFileDialog& dialog, const QString& name,
                    const std::function<void()>& whileOpen = nullptr) {
  // Must be called before the dialog is run: the zero timer fires once the dialog's blocking loop
  // starts. The dialog is captured by reference and has to outlive the timer, while name and
  // whileOpen are copied because this function returns first.
  QTimer::singleShot(0, &dialog, [&dialog, name, whileOpen] {
    // Runs before the name is typed, so it sees what the dialog offered by itself. An empty name
    // leaves that offer in place.
    if (whileOpen) whileOpen();
    if (!name.isEmpty()) {
      auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(nameField, nullptr);
      nameField->setText(name);
    }
    // QFileDialog declares accept() protected, so it is called through the meta-object.
    QMetaObject::invokeMethod(&dialog, "accept");
  });
}

TEST_F(ViewerLayout, SaveDialogAppliesBmpAndRemembersTheName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFileDialog& dialog = *form2_->SavePictureDialog1;
  EXPECT_EQ(dialog.windowTitle(), "Save 3D image as");
  EXPECT_EQ(dialog.nameFilters(), QStringList{"Bitmaps (*.bmp)"});
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));

  // Runs the dialogs for real, in place of the fixture's seam_.
  TQtModalSeam real;
  dialog.setDirectory(folder.path());
  AcceptWhenOpen(dialog, "first");
  EXPECT_EQ(real.RunSaveDialog(dialog), (folder.path() + "/first.bmp").toStdString());

  // The existing file is taken without a question; a name with a suffix keeps it.
  QFile existing(folder.path() + "/first.bmp");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  QStringList offered;
  // The selection is copied while the dialog is open and before it is accepted, which shows that
  // the earlier name was offered and not typed again.
  AcceptWhenOpen(dialog, "", [&] { offered = dialog.selectedFiles(); });
  EXPECT_EQ(real.RunSaveDialog(dialog), (folder.path() + "/first.bmp").toStdString());
  EXPECT_EQ(offered, QStringList{folder.path() + "/first.bmp"});

  AcceptWhenOpen(dialog, "second.picture");
  EXPECT_EQ(real.RunSaveDialog(dialog), (folder.path() + "/second.picture").toStdString());
}

TEST_F(ViewerLayout, SaveDialogPreviewsTheSelectedPicture) {
  QTemporaryDir folder;
  const QString picture = folder.path() + "/red.bmp";
  TBitmap red = CreateBitmap(8, 4);
  for (TColor& pixel : red.Pixels) pixel = 0xFF0000;
  SaveBytesToFile(picture.toStdString(), EncodeBmp(red));

  QFileDialog& dialog = *form2_->SavePictureDialog1;
  auto* preview = dialog.findChild<QLabel*>(QString::fromLatin1(kPicturePreviewName.data()));
  ASSERT_NE(preview, nullptr);
  // Emitting the signal by hand drives the preview without opening the dialog.
  emit dialog.currentChanged(picture);
  ASSERT_FALSE(preview->pixmap().isNull());
  // The centre pixel is sampled so that the check does not depend on the size at which the preview
  // shows the 8x4 picture.
  EXPECT_EQ(preview->pixmap().toImage().pixel(preview->pixmap().width() / 2,
                                              preview->pixmap().height() / 2) &
                0xFFFFFF,
            0xFF0000u);
  emit dialog.currentChanged(folder.path());
  EXPECT_TRUE(preview->pixmap().isNull());

  // Only files are read: a FIFO with no writer would block the window, a device would be
  // read without end.
  const QString fifo = folder.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Loads the picture again first; otherwise the preview would still be empty from the folder and
  // the FIFO check would prove nothing.
  emit dialog.currentChanged(picture);
  emit dialog.currentChanged(fifo);
  EXPECT_TRUE(preview->pixmap().isNull());
}

TEST_F(ViewerLayout, OpenDialogTakesAMissingFileName) {
  QTemporaryDir folder;
  QFileDialog& dialog = *form2_->OpenDialog1;
  EXPECT_EQ(dialog.nameFilters(), QStringList{"OBJ files (*.obj)"});
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
  TQtModalSeam real;
  dialog.setDirectory(folder.path());
  AcceptWhenOpen(dialog, "missing.obj");
  EXPECT_EQ(real.RunOpenDialog(dialog), (folder.path() + "/missing.obj").toStdString());
  // Cancelling is reported as an empty optional, distinct from any chosen name.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
  EXPECT_EQ(real.RunOpenDialog(dialog), std::nullopt);
}

TEST_F(ViewerLayout, RealErrorBoxHasTheErrorIconAndOneOkButton) {
  TQtModalSeam real;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QAbstractButton*> buttons;
  // Queued before ShowError blocks, so it runs inside the box's own loop. The texts and icon are
  // copied out there for the checks after the box has closed, and the click is what lets ShowError
  // return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(box->standardButton(buttons[0]), QMessageBox::Ok);
    buttons[0]->click();
  });
  real.ShowError("Project1", "File not found.");
  EXPECT_EQ(title, "Project1");
  EXPECT_EQ(text, "File not found.");
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(ViewerLayout, PlatformRepaintsShowThePictureAndClearWhitensIt) {
  OpenViewerWith(std::nullopt);
  TRasterCanvas& canvas = form2_->PaintBoxCanvas();
  canvas.SetPenColor(kBlack);
  canvas.MoveTo(10, 20);
  canvas.LineTo(200, 20);
  // Follows the drawing calls, before the window is hidden and shown again.
  form2_->PaintBoxDrawn();
  // The window repainted by the platform (uncovered, restored) shows what was drawn.
  form2_->hide();
  form2_->show();
  ProcessEvents();
  QImage shown = form2_->PaintBox1->grab().toImage();
  EXPECT_EQ(shown.pixel(100, 20) & 0xFFFFFF, 0u);
  // Repainting by the platform only reads the canvas; the drawn line is still in it afterwards.
  EXPECT_EQ(canvas.Pixel(100, 20), kBlack);

  // Unlike a platform repaint, this one wipes the canvas itself, so both the stored pixel and the
  // grabbed one turn white.
  form2_->RepaintPaintBox();
  EXPECT_EQ(canvas.Pixel(100, 20), kWhite);
  shown = form2_->PaintBox1->grab().toImage();
  EXPECT_EQ(shown.pixel(100, 20) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
