#pragma once
// Pointer input as a user makes it, sent to the viewer window as the window system delivers
// it, and the navigation handler calls it stands for, made directly: the pointer tables of
// the default and the desktop navigation compare the two.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "shell/PaintBox.h"
#include "shell/Settings.h"
#include "shell/Unit2.h"
#include "view/Navigation.h"

// What a user does, in paint-box pixels.
enum class TAct { Press, Move, Release, Escape };
struct TInput {
  TAct Act;
  Qt::MouseButton Button;
  int X, Y;
};

// What the navigation handlers must receive for it (Press: the press point recorded, in
// desktop navigation).
enum class TCall { Press, DragOver, Drop, MouseUpLeft, MouseUpRight, MouseUpMiddle };
struct THandlerCall {
  TCall Call;
  int X, Y;
};

class TPointerScript {
 public:
  explicit TPointerScript(TForm2& form) : form_(form) {}

  // To the paint box, which holds the pointer while a button is down; Escape to whoever
  // holds the keyboard, the paint box during a drag.
  void Send(const TInput& input) {
    TPaintBox* box = form_.PaintBox1;
    const QPointF local(input.X, input.Y);
    const QPointF global = box->mapToGlobal(local);
    switch (input.Act) {
      case TAct::Press:
        held_ |= input.Button;
        Deliver(box, QEvent::MouseButtonPress, local, global, input.Button);
        break;
      case TAct::Move:
        Deliver(box, QEvent::MouseMove, local, global, Qt::NoButton);
        break;
      case TAct::Release:
        held_ &= ~Qt::MouseButtons(input.Button);
        Deliver(box, QEvent::MouseButtonRelease, local, global, input.Button);
        break;
      case TAct::Escape: {
        QWidget* target = QWidget::keyboardGrabber();
        EXPECT_EQ(target, box) << "the paint box holds the keyboard during a drag";
        if (target == nullptr) target = static_cast<QWidget*>(form_.Button1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        break;
      }
    }
  }

  static void Call(const THandlerCall& call) {
    switch (call.Call) {
      case TCall::Press:
        RecordPressPoint(call.X, call.Y);
        break;
      case TCall::DragOver:
        PaintBox1DragOver(call.X, call.Y);
        break;
      case TCall::Drop:
        PaintBox1DragDrop(call.X, call.Y, DilationRate);
        break;
      case TCall::MouseUpLeft:
        PaintBox1MouseUp(TMouseButton::Left, call.X, call.Y, DilationRate);
        break;
      case TCall::MouseUpRight:
        PaintBox1MouseUp(TMouseButton::Right, call.X, call.Y, DilationRate);
        break;
      case TCall::MouseUpMiddle:
        PaintBox1MouseUp(TMouseButton::Middle, call.X, call.Y, DilationRate);
        break;
    }
  }

 private:
  void Deliver(QWidget* target, QEvent::Type type, QPointF local, QPointF global,
               Qt::MouseButton button) {
    QMouseEvent event(type, local, local, global, button, held_, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  TForm2& form_;
  Qt::MouseButtons held_;
};
