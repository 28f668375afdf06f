// A control inserted into a document, as the core sees it: its kind, place, size, colours,
// font and text, and its child controls. The core draws it as a picture of itself (printing,
// pages at another resolution); a window library may stand a live control behind it, which
// then paints itself on screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

// How a control is drawn as a picture: buttons, edits and memos by hand, panels and
// self-drawn controls by their own painting.
enum TQLControlKind : uint8_t {
  qlckButton,
  qlckEdit,
  qlckMemo,
  qlckPanel,
  qlckGraphic,   // a control without a window of its own (a label, a shape)
  qlckWindowed,  // any other control with a window: it paints itself
  qlckOther      // drawn as nothing
};

enum TQLControlAlignment : uint8_t { qlcalLeft, qlcalRight, qlcalCenter };

// The formats a control item is written to.
enum TQLControlSaveFormat : uint8_t { qlcsfText, qlcsfRTF, qlcsfHTML, qlcsfDocX };

class TQLWindowControl {
 public:
  explicit TQLWindowControl(TQLControlKind AKind = qlckOther) : Kind(AKind) {}
  virtual ~TQLWindowControl() = default;
  TQLWindowControl(const TQLWindowControl&) = delete;
  TQLWindowControl& operator=(const TQLWindowControl&) = delete;

  // Paints the control itself with its top-left corner at (X, Y): panels (a raised frame
  // over Color, the caption centred and their window-less children), window-less controls
  // (their text) and other windowed controls (nothing here; a subclass draws them).
  virtual void PaintTo(TCanvas& Canvas, int32_t X, int32_t Y) const;
  // True while a live window shows the control on screen (it then paints itself there).
  virtual bool IsLive() const { return false; }
  virtual bool CanFocus() const { return Visible && Enabled; }
  virtual void SetFocus() {}
  // Called when the document moves the control (left, top) or shows or hides it.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    Left = ALeft, Top = ATop, Width = AWidth, Height = AHeight;
  }
  virtual void SetVisible(bool Value) { Visible = Value; }
  // The application's text standing for the control in a saved document of Format (RTF,
  // HTML or OOXML markup, or plain text); empty writes nothing.
  virtual std::u16string SaveToFormat(TQLControlSaveFormat /*Format*/) const { return {}; }

  // The name of the control's class as stored with a document (QLControlStreaming.h):
  // by kind here; a control of a class of its own answers that class's name.
  virtual std::string ClassName() const;

  // Adds Child (owned) and returns it.
  TQLWindowControl& AddChild(std::unique_ptr<TQLWindowControl> Child);

  TQLControlKind Kind;
  std::string Name;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  bool Enabled = true;
  bool TabStop = true;
  TColor Color = clWindow;  // edits, memos and panels
  TFont Font;
  std::u16string Text;       // a button's or panel's caption, an edit's or memo's text
  bool BorderSingle = true;  // edits and memos: a border
  bool Ctl3D = true;         // the border sunken rather than flat
  TQLControlAlignment Alignment = qlcalLeft;  // memos
  std::vector<std::unique_ptr<TQLWindowControl>> Children;
  TQLWindowControl* Parent = nullptr;
};

}  // namespace vellumo::rtf
