// The viewer's native-format options reach its saves and loads: binary or hexadecimal data,
// styles by name, pictures and controls with or without their bodies, the layout, and what a
// load may ignore or convert (unknown picture formats and controls, image indexes beyond
// their list), with the warnings of the last load. Controls saved with their bodies come
// back as the same controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageList.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLControlStreaming.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

// Each call makes a new bitmap and hands it over, so the same helper can fill a document and
// answer a load's request for a picture. The width of 4 is what the picture test looks for after
// loading.
std::unique_ptr<TBitmapGraphic> SmallBitmap() {
  auto B = std::make_unique<TBitmapGraphic>();
  B->Bitmap().SetSize(4, 3);
  return B;
}

// A viewer over a sheet of its own, in pixels, with a second paragraph style "Quote".
struct TViewer {
  // The sheet is expected to start with one paragraph style, so the one added here gets index 1.
  // Tests use that number for "Quote" when they add text.
  TViewer() {
    Style.Units = qlstuPixels;
    Style.ParaStyles().Add();
    Style.ParaStyles()[1].StyleName = u"Quote";
    Q.SetStyle(&Style);
  }
  // Declared before Q, so it is built first and destroyed last: Q is handed its address and must
  // not outlive it.
  TQLStyle Style;
  TQuillet Q;
  // The bytes come back in a string so that tests can search and patch them. A failed save is
  // reported but does not stop the test, which goes on with whatever was written.
  std::string Save() {
    TMemoryStream S;
    EXPECT_TRUE(Q.SaveQLFToStream(S, false));
    return S.DataString();
  }
  // Copies the bytes into a fresh stream, so one saved string can be loaded many times. The result
  // is returned unchecked because several tests expect a refusal.
  bool Load(const std::string& Bytes) {
    TMemoryStream S(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    return Q.LoadQLFFromStream(S);
  }
};

// Gives null when the item is not a picture, so callers assert the result before they use it.
TQLGraphicItemInfo* PictureAt(TCustomQLData& D, int32_t ItemNo) {
  return dynamic_cast<TQLGraphicItemInfo*>(D.GetItem(ItemNo));
}

TEST(ViewerNativeOptionsTest, PicturesWithOrWithoutTheirDataAndInBinaryOrHex) {
  // DataStored and Binary are the outcome expected from Options; they are not passed to the
  // viewer.
  struct TCase {
    TQLFOptions Options;
    bool DataStored;
    bool Binary;
  };
  const TCase Cases[] = {
      {TQLFOptions{qlfoSavePicturesBody, qlfoSaveBinary}, true, true},
      {TQLFOptions{qlfoSavePicturesBody}, true, false},
      {TQLFOptions{}, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Options.Bits);
    TViewer V;
    V.Q.QLFOptions = C.Options;
    V.Q.AddNL(u"text", 0, 0);
    V.Q.AddPictureExTag(u"logo", SmallBitmap(), 0, qlvaBaseline, u"pic");
    const std::string Bytes = V.Save();
    // The picture's header line: type -3, then its data mode (0 hex, 1 none, 2 binary).
    const size_t H = Bytes.find("-3 ");
    ASSERT_NE(H, std::string::npos);
    const std::string Header = Bytes.substr(H, Bytes.find("\r\n", H) - H);
    std::vector<std::string> Fields;
    // Splits at single spaces. When no space is left, find gives npos and min cuts it to the
    // header's size, so the last field is still taken and From ends one past the size. For "a b",
    // size 3: "a" with From 2, then "b" with From 4, and the loop stops.
    for (size_t From = 0; From <= Header.size();) {
      const size_t Space = std::min(Header.find(' ', From), Header.size());
      Fields.push_back(Header.substr(From, Space - From));
      From = Space + 1;
    }
    ASSERT_GE(Fields.size(), 5u) << Header;
    EXPECT_EQ(Fields[4], !C.DataStored ? "1" : C.Binary ? "2" : "0") << Header;

    TViewer W;
    std::vector<std::u16string> Asked;
    // Installed in all three cases, also where the data is stored, so that a needless request
    // would show up in Asked.
    W.Q.OnQLFPictureNeeded = [&](TCustomQuillet&, const std::u16string& Name,
                                 const std::u16string& Tag) -> std::unique_ptr<TGraphic> {
      Asked.push_back(Name + u"/" + Tag);
      return SmallBitmap();
    };
    ASSERT_TRUE(W.Load(Bytes));
    ASSERT_EQ(W.Q.ItemCount(), 2);
    TQLGraphicItemInfo* P = PictureAt(W.Q.Data(), 1);
    ASSERT_NE(P, nullptr);
    ASSERT_NE(P->Image, nullptr);
    // The picture has this width whether it was read from the bytes or supplied by the handler;
    // Asked tells the two apart.
    EXPECT_EQ(P->Image->GetWidth(), 4);
    // Only a picture stored by name is asked of the application.
    EXPECT_EQ(Asked, C.DataStored ? std::vector<std::u16string>{}
                                  : std::vector<std::u16string>{u"logo/pic"});
  }
}

TEST(ViewerNativeOptionsTest, StyleNamesAndLayoutFollowTheOptions) {
  TViewer V;
  V.Q.QLFOptions = TQLFOptions{qlfoUseStyleNames, qlfoSaveLayout};
  // Any value other than 5 would do: 5 is the margin a viewer has when no layout is applied, as
  // the later loads check.
  V.Q.FLeftMargin = 17;
  V.Q.AddNL(u"quoted", 0, 1);
  const std::string Bytes = V.Save();
  EXPECT_NE(Bytes.find("\"Quote\""), std::string::npos);

  // Read into a sheet whose "Quote" style has another number: found by its name.
  TViewer W;
  // The constructor already put "Quote" at index 1. Adding a third style and renaming moves it to
  // index 2, with "Other" at 1, so a load that went by number would give paragraph 1 instead of 2.
  W.Style.ParaStyles().Add();
  W.Style.ParaStyles()[1].StyleName = u"Other";
  W.Style.ParaStyles()[2].StyleName = u"Quote";
  W.Q.QLFOptions = TQLFOptions{qlfoLoadLayout};
  ASSERT_TRUE(W.Load(Bytes));
  EXPECT_EQ(W.Q.Data().GetItem(0)->ParaNo, 2);
  EXPECT_EQ(W.Q.FLeftMargin, 17);

  // Without qlfoLoadLayout the stored layout is not applied; without qlfoSaveLayout none is
  // stored.
  TViewer X;
  X.Q.QLFOptions = TQLFOptions{};
  ASSERT_TRUE(X.Load(Bytes));
  EXPECT_EQ(X.Q.FLeftMargin, 5);
  // V still has its margin of 17 and only its options change. Y asks for the layout, so its margin
  // of 5 shows that the save left it out.
  V.Q.QLFOptions = TQLFOptions{qlfoLoadLayout};
  TViewer Y;
  Y.Q.QLFOptions = TQLFOptions{qlfoLoadLayout};
  ASSERT_TRUE(Y.Load(V.Save()));
  EXPECT_EQ(Y.Q.FLeftMargin, 5);
}

TEST(ViewerNativeOptionsTest, UnknownPictureFormatsAndLargeImageIndexesFollowTheOptions) {
  // A picture of a class this program does not know.
  TViewer V;
  V.Q.QLFOptions = TQLFOptions{qlfoSavePicturesBody};
  V.Q.AddPictureExTag(u"p", SmallBitmap(), 0, qlvaBaseline, u"");
  std::string Unknown = V.Save();
  const size_t At = Unknown.find("TBitmap");
  ASSERT_NE(At, std::string::npos);
  // The new name has seven letters like the old one, so nothing after it in the bytes moves.
  Unknown.replace(At, 7, "TNoSuch");

  // An image-list item whose index lies beyond the list the application gives.
  TImageList Images(8, 8);
  TBitmap B;
  B.SetSize(8, 8);
  Images.Add(B);
  // The tag stands in the saved item in place of the list itself; on loading, the handler below
  // gets it and gives back the list.
  Images.Tag = 3;
  TViewer I;
  I.Q.Data().AddBulletExTag("b", 0, &Images, 0, u"");
  std::string Large = I.Save();
  const size_t BulletAt = Large.find("-6 ");
  ASSERT_NE(BulletAt, std::string::npos);
  // The item's line ends with the list's tag, 3, and the image index, 0. Searching from the item's
  // start keeps an earlier match out. The patch turns the 0 into 5, while the list holds a single
  // image, so only index 0 is valid.
  const size_t TailAt = Large.find(" 3 0\r\n", BulletAt);
  ASSERT_NE(TailAt, std::string::npos);
  Large.replace(TailAt, 6, " 3 5\r\n");

  struct TCase {
    const std::string* Bytes;
    TQLFOptions Options;
    bool Loads;
    TQLFWarnings Warnings;
  };
  // The warning is expected whether the load is refused or goes through: the option decides the
  // result, not whether the problem is reported.
  const TCase Cases[] = {
      {&Unknown, TQLFOptions{}, false, TQLFWarnings{qlfwUnknownPicFmt}},
      {&Unknown, TQLFOptions{qlfoIgnoreUnknownPicFmt}, true, TQLFWarnings{qlfwUnknownPicFmt}},
      {&Large, TQLFOptions{}, false, TQLFWarnings{qlfwConvLargeImageIdx}},
      {&Large, TQLFOptions{qlfoConvLargeImageIdxToZero}, true,
       TQLFWarnings{qlfwConvLargeImageIdx}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Options.Bits);
    TViewer W;
    W.Q.QLFOptions = C.Options;
    W.Q.QLFWarnings = TQLFWarnings{qlfwInvalidPicture};  // from an earlier load: cleared
    W.Q.OnQLFImageListNeeded = [&](TCustomQuillet&, int32_t Tag) {
      return Tag == 3 ? &Images : nullptr;
    };
    EXPECT_EQ(W.Load(*C.Bytes), C.Loads);
    EXPECT_EQ(W.Q.QLFWarnings, C.Warnings);
    // Only the converted load leaves an item to look at. Its index 5 must have become 0, still
    // with the application's list.
    if (C.Bytes == &Large && C.Loads) {
      auto* Bullet = dynamic_cast<TQLBulletItemInfo*>(W.Q.Data().GetItem(0));
      ASSERT_NE(Bullet, nullptr);
      EXPECT_EQ(Bullet->ImageIndex, 0);
      EXPECT_EQ(Bullet->ImageList, &Images);
    }
  }
}

// Builds a panel that owns one edit box, so a save has to carry nesting as well as properties. The
// panel's text has a letter outside ASCII, which would expose a save that narrows the text.
std::unique_ptr<TQLWindowControl> SampleControl() {
  auto Panel = std::make_unique<TQLWindowControl>(qlckPanel);
  Panel->Name = "Panel1";
  Panel->SetBounds(0, 0, 120, 40);
  Panel->Text = u"Caf\u00e9 panel";
  Panel->Color = TColor(0x00FFEEDD);
  Panel->Font.SetName("Liberation Sans");
  Panel->Font.SetStyle(fsBold | fsItalic);
  auto Edit = std::make_unique<TQLWindowControl>(qlckEdit);
  Edit->Name = "Edit1";
  Edit->SetBounds(4, 8, 60, 20);
  Edit->Text = u"typed";
  Edit->Enabled = false;
  Edit->BorderSingle = false;
  Edit->Alignment = qlcalCenter;
  // Ownership passes to the panel here and Edit is null afterwards, so its properties have to be
  // set before this call.
  Panel->AddChild(std::move(Edit));
  return Panel;
}

// Compares two control trees, children by position. The size check is an ASSERT, which leaves only
// the current call, so the loop never indexes past the shorter list. Callers must make sure both
// controls exist.
void ExpectSameControl(const TQLWindowControl& A, const TQLWindowControl& B) {
  EXPECT_EQ(A.ClassName(), B.ClassName());
  EXPECT_EQ(A.Kind, B.Kind);
  EXPECT_EQ(A.Name, B.Name);
  EXPECT_EQ(A.Left, B.Left);
  EXPECT_EQ(A.Top, B.Top);
  EXPECT_EQ(A.Width, B.Width);
  EXPECT_EQ(A.Height, B.Height);
  EXPECT_EQ(A.Visible, B.Visible);
  EXPECT_EQ(A.Enabled, B.Enabled);
  EXPECT_EQ(A.Color, B.Color);
  EXPECT_EQ(A.Text, B.Text);
  EXPECT_EQ(A.Font.GetName(), B.Font.GetName());
  EXPECT_EQ(A.Font.GetStyle(), B.Font.GetStyle());
  EXPECT_EQ(A.Font.GetHeight(), B.Font.GetHeight());
  EXPECT_EQ(A.BorderSingle, B.BorderSingle);
  EXPECT_EQ(A.Alignment, B.Alignment);
  ASSERT_EQ(A.Children.size(), B.Children.size());
  for (size_t i = 0; i < A.Children.size(); ++i) {
    ExpectSameControl(*A.Children[i], *B.Children[i]);
    // The parent must be the loaded control, not the one that was saved.
    EXPECT_EQ(B.Children[i]->Parent, &B);
  }
}

TQLControlItemInfo* ControlAt(TCustomQLData& D, int32_t ItemNo) {
  return dynamic_cast<TQLControlItemInfo*>(D.GetItem(ItemNo));
}

TEST(ViewerNativeOptionsTest, ControlsSavedWithTheirBodiesComeBack) {
  for (bool Binary : {false, true}) {
    SCOPED_TRACE(Binary);
    TViewer V;
    V.Q.QLFOptions = TQLFOptions{qlfoSaveControlsBody};
    if (Binary) V.Q.QLFOptions.Include(qlfoSaveBinary);
    std::vector<TQLControlAction> Heard;
    // Set before any item is added, so the later comparison also shows that adding items reports
    // no action. The handler leaves the control it is given as it is.
    V.Q.OnControlAction = [&](TCustomQuillet&, TCustomQLData*, TQLControlAction Action, int32_t,
                              TQLWindowControl*&) { Heard.push_back(Action); };
    V.Q.AddNL(u"before", 0, 0);
    V.Q.Data().AddControlExTag("ctl", SampleControl(), 0, qlvaMiddle, u"tag");
    ControlAt(V.Q.Data(), 1)->Resizable = true;
    V.Q.AddNL(u"after", 0, 0);
    const std::string Bytes = V.Save();
    EXPECT_EQ(Heard, (std::vector<TQLControlAction>{qlcaBeforeQLFSave, qlcaAfterQLFSave}));

    TViewer W;
    int Asked = 0;
    // Returns no control, so if the load did rely on it, the item would come back empty as well as
    // being counted.
    W.Q.OnQLFControlNeeded = [&](TCustomQuillet&, const std::u16string&, const std::u16string&) {
      ++Asked;
      return std::unique_ptr<TQLWindowControl>();
    };
    ASSERT_TRUE(W.Load(Bytes));
    EXPECT_EQ(Asked, 0);
    ASSERT_EQ(W.Q.ItemCount(), 3);
    TQLControlItemInfo* C = ControlAt(W.Q.Data(), 1);
    ASSERT_NE(C, nullptr);
    ASSERT_NE(C->Control, nullptr);
    // V is still alive, so its own control serves as the reference.
    ExpectSameControl(*ControlAt(V.Q.Data(), 1)->Control, *C->Control);
    EXPECT_EQ(C->VAlign, qlvaMiddle);
    EXPECT_TRUE(C->Resizable);
    EXPECT_EQ(W.Q.Data().GetItemTag(1), u"tag");
    EXPECT_EQ(W.Q.GetItemTextW(2), u"after");
    EXPECT_TRUE(W.Q.QLFWarnings.Empty());
  }
}

TEST(ViewerNativeOptionsTest, ControlsWithoutBodiesOrOfUnknownClassesFollowTheOptions) {
  // Without qlfoSaveControlsBody only the name is stored, and the application is asked.
  TViewer V;
  V.Q.QLFOptions = TQLFOptions{};
  V.Q.Data().AddControlExTag("ctl", SampleControl(), 0, qlvaBaseline, u"t");
  const std::string ByName = V.Save();
  EXPECT_EQ(ByName.find("TPanel"), std::string::npos);
  TViewer W;
  std::u16string Asked;
  W.Q.OnQLFControlNeeded = [&](TCustomQuillet&, const std::u16string& Name,
                               const std::u16string& Tag) {
    Asked = Name + u"/" + Tag;
    // A button, though a panel was saved: finding a button after the load proves that the control
    // came from this handler.
    return std::make_unique<TQLWindowControl>(qlckButton);
  };
  ASSERT_TRUE(W.Load(ByName));
  EXPECT_EQ(Asked, u"ctl/t");
  ASSERT_NE(ControlAt(W.Q.Data(), 0)->Control, nullptr);
  EXPECT_EQ(ControlAt(W.Q.Data(), 0)->Control->Kind, qlckButton);

  // A class nobody registered: refused with the warning, or kept without a control.
  V.Q.QLFOptions = TQLFOptions{qlfoSaveControlsBody};
  std::string Unknown = V.Save();
  // Renames every occurrence. The new name has the same six letters in length and does not contain
  // the old one, so the loop ends and the bytes keep their size.
  for (size_t At = Unknown.find("TPanel"); At != std::string::npos; At = Unknown.find("TPanel"))
    Unknown.replace(At, 6, "TNoSuc");
  // The stored properties are hexadecimal: the class inside them is renamed too.
  const std::string HexPanel = "5450616E656C", HexNoSuc = "544E6F537563";
  for (size_t At = Unknown.find(HexPanel); At != std::string::npos; At = Unknown.find(HexPanel))
    Unknown.replace(At, HexPanel.size(), HexNoSuc);
  for (bool Ignore : {false, true}) {
    SCOPED_TRACE(Ignore);
    TViewer X;
    X.Q.QLFOptions = Ignore ? TQLFOptions{qlfoIgnoreUnknownCtrls} : TQLFOptions{};
    // The same bytes are refused without the option and load with it, while the warning is raised
    // both times.
    EXPECT_EQ(X.Load(Unknown), Ignore);
    EXPECT_EQ(X.Q.QLFWarnings, TQLFWarnings{qlfwUnknownCtrls});
    if (Ignore) {
      EXPECT_EQ(ControlAt(X.Q.Data(), 0)->Control, nullptr);
    }
  }

  // An application's own control class, once registered, is made again by its name.
  class TSlider : public TQLWindowControl {
   public:
    TSlider() : TQLWindowControl(qlckWindowed) {}
    // Must equal the name registered below, since that is how the load finds the function that
    // makes the class.
    std::string ClassName() const override { return "TSlider"; }
  };
  QLRegisterControlClass("TSlider", [] { return std::make_unique<TSlider>(); });
  TViewer S;
  S.Q.QLFOptions = TQLFOptions{qlfoSaveControlsBody};
  S.Q.Data().AddControlExTag("s", std::make_unique<TSlider>(), 0, qlvaBaseline, u"");
  TViewer T;
  ASSERT_TRUE(T.Load(S.Save()));
  ASSERT_NE(ControlAt(T.Q.Data(), 0)->Control, nullptr);
  // The cast succeeds only for a real TSlider; a plain control of the same kind would fail it.
  EXPECT_NE(dynamic_cast<TSlider*>(ControlAt(T.Q.Data(), 0)->Control), nullptr);
}

TEST(ViewerNativeOptionsTest, StoredControlsAreReadSafely) {
  TMemoryStream S;
  QLWriteControlToStream(S, *SampleControl());
  const std::string Good = S.DataString();
  // Reads from a fresh copy of the bytes each time and gives null when the stream is refused.
  auto Read = [](const std::string& Bytes, bool Ignore = false) {
    TMemoryStream M(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    TQLControlReadOptions O;
    O.IgnoreUnknownProperties = Ignore;
    return QLReadControlFromStream(M, O);
  };
  // The whole stream must read first, otherwise the refusals below would prove nothing about the
  // cuts.
  ASSERT_NE(Read(Good), nullptr);
  // Every cut of the stream is refused, never read past its end.
  for (size_t n = 0; n < Good.size(); ++n) EXPECT_EQ(Read(Good.substr(0, n)), nullptr) << n;
  // A property the class does not know: refused, or skipped when asked.
  std::string Odd = Good;
  const size_t At = Odd.find("Ctl3D") != std::string::npos ? Odd.find("Ctl3D") : Odd.find("Left");
  // Overwrites four characters in either case, so the stored name keeps its length: "Ctl3D"
  // becomes "LefzD" and "Left" becomes "Lefz".
  Odd.replace(At, 4, "Lefz");
  EXPECT_EQ(Read(Odd), nullptr);
  EXPECT_NE(Read(Odd, true), nullptr);
  // Children nested beyond 32 levels are refused.
  auto Deep = std::make_unique<TQLWindowControl>(qlckPanel);
  TQLWindowControl* Tip = Deep.get();
  // AddChild returns the child it took over, so Tip moves one level down each turn. After 40 turns
  // there are 41 panels, one inside the other, all owned through Deep.
  for (int i = 0; i < 40; ++i) Tip = &Tip->AddChild(std::make_unique<TQLWindowControl>(qlckPanel));
  TMemoryStream D;
  QLWriteControlToStream(D, *Deep);
  EXPECT_EQ(Read(D.DataString()), nullptr);
}

}  // namespace
}  // namespace vellumo::rtf
