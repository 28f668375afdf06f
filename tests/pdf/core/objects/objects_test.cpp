/*
 * Builds PDF objects in memory, edits, copies or writes them, and compares the outcome with fixed
 * text. Two helpers turn an object into text: WriteText saves it to a memory stream and returns
 * the exact PDF bytes, and Describe renders its current contents without saving. Tests that need
 * references resolved or encrypted output pass a TestDoc, and tests that check numbering pass a
 * TestXRef, whose Last counter supplies the next output number. Saving therefore changes the
 * table, so a second numbering check starts from a new one. Copy tests turn on what is shared:
 * clones of arrays and streams share their data, while Assign on a container builds separate
 * elements.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/objects/PDCollection.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/core/util/PDBaseExceptions.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

TkvPDObjectPtr Int(int32_t V) { return std::make_unique<TkvPDInteger>(V); }
// The constructor decodes "#" escapes, so the argument is escaped text: Name("A#20B") holds "A B".
TkvPDObjectPtr Name(const std::string& V) { return std::make_unique<TkvPDName>(V); }

}  // namespace

// Each kind writes its own PDF syntax.
TEST(ObjectWriting, EveryKindWritesItsSyntax) {
  auto Big = std::make_unique<TkvPDInteger>(0);
  // 5000000000 does not fit the int32_t that Int() takes, so the value is stored through SetValue.
  Big->SetValue(5000000000LL);
  struct Case {
    TkvPDObjectPtr Obj;
    std::string Want;
  };
  std::vector<Case> Cases;
  Cases.push_back({std::make_unique<TkvPDNull>(), "null"});
  Cases.push_back({std::make_unique<TkvPDBoolean>(true), "true"});
  Cases.push_back({std::make_unique<TkvPDBoolean>(false), "false"});
  Cases.push_back({Int(-42), "-42"});
  Cases.push_back({std::move(Big), "5000000000"});
  // Reals are rounded to six decimals, so 3.14159265 becomes 3.141593; trailing zeros and a bare
  // point are dropped, so 100.0 becomes 100.
  Cases.push_back({std::make_unique<TkvPDReal>(3.14159265L), "3.141593"});
  Cases.push_back({std::make_unique<TkvPDReal>(-0.5L), "-0.5"});
  Cases.push_back({std::make_unique<TkvPDReal>(100.0L), "100"});
  Cases.push_back({std::make_unique<TkvPDReal>(0.1234567L), "0.123457"});
  Cases.push_back({std::make_unique<TkvPDReal>(2.0L), "2"});
  // At six decimals this rounds to zero, and the minus sign must go with it: the result is "0",
  // not "-0".
  Cases.push_back({std::make_unique<TkvPDReal>(-0.0000001L), "0"});
  Cases.push_back({Name("A#20B"), "/A#20B"});
  Cases.push_back({Name("a b"), "/a#20b"});
  Cases.push_back({Name("   "), "/   "});
  // A byte above 0x7F goes out as it is, without a "#" escape.
  Cases.push_back({Name("x\xC8y"), "/x\xC8y"});
  // Delimiters, "%" and "#" come out as "#" and two upper-case hex digits. The final "#23" is
  // first decoded to a plain "#" and then escaped again on writing.
  Cases.push_back({Name("a/b(c)<d>[e]{f}%g#23"), "/a#2Fb#28c#29#3Cd#3E#5Be#5D#7Bf#7D#25g#23"});
  // A "#" that escapes nothing is kept, and written escaped.
  Cases.push_back({Name("Im#1"), "/Im#231"});
  Cases.push_back({Name("Im#"), "/Im#23"});
  Cases.push_back(
      {std::make_unique<TkvPDString>(std::string("a(b)c\r\n", 7), false), "(a\\(b\\)c\\r\\n)"});
  // The explicit lengths are needed because a plain literal would end at the zero byte: 6 bytes go
  // in and 12 are expected. The zero byte is written raw, while the backslash is doubled.
  Cases.push_back({std::make_unique<TkvPDString>(std::string("\b\t\f\\\0z", 6), false),
                   std::string("(\\b\\t\\f\\\\\0z)", 12)});
  Cases.push_back({std::make_unique<TkvPDString>("", false), "()"});
  Cases.push_back({std::make_unique<TkvPDString>("48656C", true), "<48656C>"});
  // With an empty table the number 12 stays as it is, but the generation is written as 0 even
  // though the reference holds 5.
  Cases.push_back({std::make_unique<TkvPDIndirectRef>(12, 5), "12 0 R"});
  Cases.push_back({std::make_unique<TkvPDCommand>("BT"), ""});
  // WriteText gets no table here, so it makes a new one per call and no case can influence the
  // numbering of another.
  for (auto& C : Cases) EXPECT_EQ(WriteText(*C.Obj), C.Want) << C.Obj->GetTypeName();
}

TEST(ObjectWriting, IndirectObjectTakesTheNextNumber) {
  TestXRef XRef;
  // The next number is Last + 1, so the object is written as 12 although it calls itself object 3,
  // generation 2. The output generation is 0.
  XRef.Last = 11;
  TkvPDInteger I(7, 3, 2);
  EXPECT_EQ(WriteText(I, &XRef), "12 0 obj\r\n7\r\nendobj\r\n");
  // The object keeps its own numbers; the table maps them to the new one.
  EXPECT_EQ(I.GetObjNumber(), 3u);
  EXPECT_EQ(I.GetGenNumber(), 2u);
  // The mapping is looked up by the object's old number, 3, while Entries is keyed by the new
  // number, 12.
  EXPECT_TRUE(XRef.IsReached(3));
  EXPECT_EQ(XRef.OutputNumber(3), 12u);
  ASSERT_EQ(XRef.Entries.count(12), 1u);
  // The offset is 0 because the object is the first thing written to an empty stream.
  EXPECT_EQ(XRef.Entries[12].Offset, 0u);
  EXPECT_EQ(XRef.Entries[12].Kind, xeUnCompressed);
  // Unchanged objects write nothing when only changed ones are asked for.
  TkvPDInteger J(8, 4, 0);
  // J was never marked as changed, so with OnlyChanged set it is skipped.
  EXPECT_EQ(WriteText(J, &XRef, true), "");
  EXPECT_EQ(J.GetObjNumber(), 4u);
}

TEST(ObjectWriting, BooleanWithoutStreamRaises) {
  TkvPDBoolean B(true);
  // A null output stream must raise ExInvalidStream instead of being dereferenced.
  EXPECT_THROW(B.SaveToStream(nullptr, false, nullptr), ExInvalidStream);
}

// Reals use "." whatever the process locale says.
TEST(ObjectWriting, RealsIgnoreTheLocale) {
  const char* Old = std::setlocale(LC_NUMERIC, nullptr);
  // The pointer from setlocale may be invalidated by the next call, so the name is copied before
  // the locale is switched.
  std::string Saved = Old ? Old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  char Probe[16];
  std::snprintf(Probe, sizeof Probe, "%.1f", 0.5);
  EXPECT_STREQ(Probe, "0,5");  // the locale is really in force
  TkvPDReal R(1234.5L);
  std::string Got = WriteText(R);
  TkvPDReal S(0.5L);
  std::string Got2 = WriteText(S);
  // The locale belongs to the whole process, so it is restored before the results are compared. An
  // ASSERT placed above this line could return early and leave the comma in force for later tests.
  std::setlocale(LC_NUMERIC, Saved.c_str());
  EXPECT_EQ(Got, "1234.5");
  EXPECT_EQ(Got2, "0.5");
}

// The constructor decodes from left to right, and GetValue returns the decoded text. In "#2341"
// the "#23" yields "#", and the "41" after it is then ordinary text, which gives "#41".
TEST(Names, DecodingRules) {
  struct Case {
    std::string In, Want;
  } Cases[] = {
      {"A#20B", "A B"},
      {"A#2fB", "A/B"},  // hex digits of either case
      {"A#2fB#20C", "A/B C"},
      {"#41#42#43", "ABC"},
      {"x#FFy", "x\xFFy"},
      {"plain", "plain"},
      // An escaped "#" is a "#" and starts no further escape.
      {"A#23B", "A#B"},
      {"A#23#41", "A#A"},
      {"#2341", "#41"},
      // A "#" not followed by two hex digits is a literal "#"; decoding goes on after it.
      {"AB#2", "AB#2"},
      {"AB#", "AB#"},
      {"#", "#"},
      {"##", "##"},
      {"A#G1B", "A#G1B"},
      {"A#G1#42", "A#G1B"},
      {"Im#1", "Im#1"},
      {"Im#22", "Im\""},
  };
  for (const auto& C : Cases) EXPECT_EQ(TkvPDName(C.In).GetValue(), C.Want) << C.In;
  TkvPDName N("A B");
  // IsName accepts the escaped and the plain spelling of the same name, but the comparison is
  // case-sensitive.
  EXPECT_TRUE(N.IsName("A#20B"));
  EXPECT_TRUE(N.IsName("A B"));
  EXPECT_FALSE(N.IsName("a b"));
  // SetName keeps the text as given.
  N.SetName("X#20Y");
  EXPECT_EQ(N.GetValue(), "X#20Y");
}

TEST(Strings, HexText) {
  TkvPDString Hex(u"Hi\u20AC");
  EXPECT_TRUE(Hex.IsHexString());
  // UTF-16 text is held as hex digits: the byte order mark FEFF, then each unit with its high byte
  // first, so "H" is 0048 and the euro sign is 20AC.
  EXPECT_EQ(Hex.GetString(), "FEFF0048006920AC");
  // Converting back drops the mark and gives one byte per character; the euro sign becomes 0x80,
  // its Windows-1252 code.
  EXPECT_EQ(Hex.GetHexToString(), "Hi\x80");
  TkvPDString Bytes("414243", true);
  EXPECT_EQ(Bytes.GetHexToString(), "ABC");
  TkvPDString NotHex("4g", true);
  // "g" is no hex digit, so the text is returned undecoded even though the string is flagged as
  // hex.
  EXPECT_EQ(NotHex.GetHexToString(), "4g");
  TkvPDString Literal("abc", false);
  EXPECT_EQ(Literal.GetHexToString(), "abc");
}

TEST(ObjectTypes, GetTypeAndName) {
  TkvPDStream Stream(nullptr);
  TkvPDArray Arr(nullptr);
  TkvPDDictionary Dict(nullptr);
  struct Case {
    TkvPDBaseObject* Obj;
    TkvPDObjTypes Type;
    std::string Name;
  };
  TkvPDBoolean B(true);
  TkvPDInteger I(1);
  TkvPDReal R(1.0L);
  TkvPDString S("", false);
  TkvPDName N("x");
  TkvPDCommand C("R");
  TkvPDNull Nu;
  TkvPDEOF E;
  TkvPDError Er;
  TkvPDIndirectRef Ref(1, 0);
  Case Cases[] = {{&B, otBoolean, "boolean"},   {&I, otInteger, "integer"},
                  {&R, otReal, "real"},         {&S, otString, "AnsiString"},
                  {&N, otName, "name"},         {&C, otCommand, "command"},
                  {&Nu, otNull, "null"},        {&E, otEOF, "eof"},
                  {&Er, otError, "error"},      {&Arr, otArray, "array"},
                  {&Dict, otDict, "dict"},      {&Ref, otIndirectRef, "indirect ref"},
                  {&Stream, otStream, "stream"}};
  // The table pairs the type code with the type name, so a new kind of object needs both values in
  // one row.
  for (const auto& K : Cases) {
    EXPECT_EQ(K.Obj->GetType(), K.Type) << K.Name;
    EXPECT_EQ(K.Obj->GetTypeName(), K.Name);
  }
  EXPECT_TRUE(I.IsNumber());
  EXPECT_TRUE(R.IsNumber());
  EXPECT_FALSE(N.IsNumber());
  // A command reports object number 0, whereas a boolean built from a value alone reports
  // kvDirectObjNumber.
  EXPECT_EQ(C.GetObjNumber(), 0u);
  EXPECT_EQ(B.GetObjNumber(), kvDirectObjNumber);
}

TEST(ObjectCloning, ClonesAndAssignsKeepValuesAndNumbers) {
  auto Big = std::make_unique<TkvPDInteger>(0, 4, 1);
  Big->SetValue(5000000000LL);
  auto C = Big->Clone();
  EXPECT_EQ(static_cast<TkvPDInteger*>(C.get())->GetValue(), 5000000000LL);
  EXPECT_EQ(C->GetObjNumber(), 4u);

  TkvPDNull NullInd(3, 0);
  // A null object loses its number when cloned: object 3 yields a direct null. The integer clone
  // above keeps number 4.
  EXPECT_EQ(NullInd.Clone()->GetObjNumber(), kvDirectObjNumber);

  TkvPDBoolean Src(true, 9, 0), Dst(false, 1, 1);
  Dst.Assign(&Src);
  EXPECT_TRUE(Dst.GetValue());
  EXPECT_EQ(Dst.GetObjNumber(), 1u);  // a boolean assigns its value only

  TkvPDString S("ab", 5, 0, true);
  S.SetIsChanged(true);
  S.SetIsWritten(true);
  auto SC = S.Clone();
  // The clone of a string carries the changed and written flags along with the hex flag, so a
  // clone of a written object also counts as written.
  EXPECT_TRUE(SC->GetIsChanged());
  EXPECT_TRUE(SC->GetIsWritten());
  EXPECT_TRUE(static_cast<TkvPDString*>(SC.get())->IsHexString());
}

TEST(Collection, GrowsFromATinyCapacity) {
  // A capacity of 1 grown by a quarter stays 1; the collection must still
  // make room for the next object.
  TkvPDCollection Coll(nullptr, 1);
  EXPECT_EQ(Coll.GetCapacity(), 1u);
  // The slot index is the object number, so storing object 1 needs at least two slots. The
  // collection takes over the raw pointer.
  Coll.Add(new TkvPDInteger(5, 1, 0));
  EXPECT_GE(Coll.GetCapacity(), 2u);
  ASSERT_NE(Coll.GetObject(1), nullptr);
  Coll.Add(new TkvPDInteger(6, 2, 0));
  Coll.Add(new TkvPDInteger(7, 3, 0));
  EXPECT_EQ(static_cast<TkvPDInteger*>(Coll.GetObject(3))->GetValue(), 7);
  // A number at or beyond the capacity returns null, as does a slot that was never filled, such as
  // 0.
  EXPECT_EQ(Coll.GetObject(Coll.GetCapacity()), nullptr);
  EXPECT_EQ(Coll.GetObject(0), nullptr);

  TkvPDCollection Empty(nullptr, 0);
  Empty.Add(new TkvPDInteger(1, 10, 0));
  // Object 10 needs slots 0 to 10, hence a capacity of 11, even when starting from none.
  EXPECT_EQ(Empty.GetCapacity(), 11u);
  // A replaced object is freed (the sanitizer build reports a leak otherwise).
  Empty.Add(new TkvPDInteger(2, 10, 0));
  EXPECT_EQ(static_cast<TkvPDInteger*>(Empty.GetObject(10))->GetValue(), 2);
  // A huge number from a damaged file does not allocate gigabytes of slots.
  Empty.Add(new TkvPDInteger(3, 4000000000u, 0));
  // The object must still be found by its number, although the capacity check below shows that the
  // slots did not grow to hold it.
  EXPECT_NE(Empty.GetObject(4000000000u), nullptr);
  EXPECT_LT(Empty.GetCapacity(), 100u);
  EXPECT_THROW(Empty.Add(nullptr), ExInvalidObject);
}

TEST(Element, WrapsWithoutOwning) {
  TkvPDDictionary D(nullptr);
  {
    // The element is destroyed at the end of this block. D lives on the stack, so a wrapper that
    // deleted its object would fail there.
    TkvPDElement E(&D, nullptr);
    EXPECT_EQ(E.GetBaseObject(), &D);
    E.Update();
    E.SetChanged(true);
    EXPECT_TRUE(E.GetChanged());
  }
  EXPECT_TRUE(D.IsDict());  // still alive
}

// ---- arrays and dictionaries ----

TEST(Arrays, CloneSharesTheElementStore) {
  TkvPDArray A(nullptr);
  A.Add(Int(1));
  EXPECT_TRUE(A.GetIsChanged());
  // The list of elements is counted separately from the array object: one holder now, two while
  // the clone exists, and one again after the block.
  EXPECT_EQ(A.GetArray()->GetRefCount(), 1);
  {
    auto C = A.Clone();
    auto* CA = static_cast<TkvPDArray*>(C.get());
    EXPECT_EQ(CA->GetArray(), A.GetArray());
    EXPECT_EQ(A.GetArray()->GetRefCount(), 2);
    CA->Add(Int(2));
    EXPECT_EQ(A.GetLength(), 2);  // the original sees the element added to the clone
  }
  EXPECT_EQ(A.GetArray()->GetRefCount(), 1);
  EXPECT_EQ(Describe(&A), "[i1 i2]");
  // The last holder frees the store: a clone outliving its source keeps it.
  auto Src = std::make_unique<TkvPDArray>(nullptr);
  Src->Add(Int(9));
  auto Keep = Src->Clone();
  // This drops the source's hold on the list and leaves Keep as the last holder, so the element 9
  // must survive.
  Src.reset();
  EXPECT_EQ(Describe(Keep.get()), "[i9]");
}

TEST(Arrays, EditsAndOutOfRange) {
  TkvPDArray A(nullptr);
  for (int I = 0; I < 4; ++I) A.Add(Int(I));
  // The steps give [0 9 1 2 3] after Insert, [9 1 2 3] after Remove(0) and [7 1 2 3] after
  // SetValue. The calls with index 99 and 50 are out of range and change nothing.
  A.Insert(Int(9), 1);
  A.Remove(0);
  A.Remove(99);
  A.SetValue(Int(7), 0);
  A.SetValue(Int(8), 50);
  EXPECT_EQ(Describe(&A), "[i7 i1 i2 i3]");
  EXPECT_EQ(A.Get(10), nullptr);
  // Out of range, Get returns a null pointer but GetClone returns a PDF null object, so the result
  // of GetClone can be used without a pointer check.
  EXPECT_TRUE(A.GetClone(10)->IsNull());
  EXPECT_EQ(WriteText(A), "[ 7 1 2 3 ]");
  TkvPDArray Empty(nullptr);
  EXPECT_EQ(WriteText(Empty), "[ ]");
  // A new array is unchanged until it is edited, whereas a new dictionary starts out as changed.
  EXPECT_FALSE(Empty.GetIsChanged());
}

TEST(Arrays, ResolveThroughTheDocument) {
  TestDoc Doc;
  Doc.Put(std::make_unique<TkvPDInteger>(42, 7, 0));
  TkvPDArray A(&Doc);
  // The reference asks for generation 3 while the stored object has generation 0; it resolves all
  // the same, because the document is searched by number alone.
  A.Add(std::make_unique<TkvPDIndirectRef>(7, 3));
  A.Add(std::make_unique<TkvPDIndirectRef>(8, 0));
  EXPECT_EQ(Describe(A.Get(0)), "i42");
  EXPECT_EQ(Describe(A.GetRefObj(0)), "7_3R");
  EXPECT_EQ(A.Get(1), nullptr);
  EXPECT_TRUE(A.GetClone(1)->IsNull());
  TkvPDArray NoDoc(nullptr);
  NoDoc.Add(std::make_unique<TkvPDIndirectRef>(7, 0));
  // Without a document there is nothing to resolve with, so Get returns the reference itself.
  EXPECT_TRUE(NoDoc.Get(0)->IsIndirectRef());
}

TEST(Dictionaries, LookupRules) {
  TkvPDDictionary D(nullptr);
  EXPECT_TRUE(D.GetIsChanged());
  D.Add("Type", Name("Page"));
  // Add does not replace an earlier entry with the same key; both stay in the store, and a look-up
  // returns the later one.
  D.Add("Type", Name("Pages"));
  D.Add("Length", Int(5));
  EXPECT_EQ(Describe(D.LookUp("Type")), "/Pages");
  // A key that differs just in case is still found.
  EXPECT_EQ(Describe(D.LookUp("length")), "i5");
  EXPECT_EQ(D.LookUp("Missing"), nullptr);
  EXPECT_TRUE(D.LookUpClone("Missing")->IsNull());
  // IsDict compares its argument with the value of Type, here the later entry "Pages".
  EXPECT_TRUE(D.IsDict("Pages"));
  EXPECT_FALSE(D.IsDict("Page"));
  // A key held twice is written once, with the value look-ups give.
  EXPECT_EQ(WriteText(D), "<</Type /Pages /Length 5 >>");
  TkvPDDictionary Empty(nullptr);
  EXPECT_EQ(WriteText(Empty), "<<>>");
  // A key that is not a name is ignored.
  TkvPDInteger NotName(3);
  Empty.Add(&NotName, Int(1));
  EXPECT_EQ(Empty.GetLength(), 0);
  TkvPDName Key("A#20B");
  Empty.Add(&Key, Int(1));
  // The store holds the decoded key, and writing escapes it again.
  EXPECT_EQ(Empty.GetKey(0), "A B");
  EXPECT_EQ(WriteText(Empty), "<</A#20B 1 >>");
}

TEST(Dictionaries, RemoveSortsAndSetKeyValueAppends) {
  TkvPDDictionary D(nullptr);
  D.Add("Z", Int(1));
  D.Add("B", Int(2));
  D.Add("a", Int(3));
  // Remove first sorts the entries without regard to case, giving a, B, Z, and then deletes B.
  // Code that keeps an entry index must not rely on it after a removal.
  D.Remove("B");
  EXPECT_EQ(Describe(&D), "<</a=i3 /Z=i1>>");
  D.Add("C", Int(4));
  D.SetKeyValue("D", Int(5));  // a new key only appends
  EXPECT_EQ(Describe(&D), "<</a=i3 /Z=i1 /C=i4 /D=i5>>");
  D.SetKeyValue("Z", Int(6));  // an existing key sorts the rest and goes last
  EXPECT_EQ(Describe(&D), "<</a=i3 /C=i4 /D=i5 /Z=i6>>");
  D.Remove("nothing");
  EXPECT_EQ(D.GetLength(), 4);
  // Removal is case-insensitive and removes one entry.
  D.Remove("c");
  EXPECT_EQ(Describe(&D), "<</a=i3 /D=i5 /Z=i6>>");
}

TEST(Dictionaries, CloneCopiesTheStoreSorted) {
  TkvPDDictionary D(nullptr);
  D.Add("b", Int(1));
  D.Add("B", Int(2));
  D.Add("A", Int(3));
  auto Nested = std::make_unique<TkvPDArray>(nullptr);
  Nested->Add(Int(1));
  // D takes ownership of the array below; this raw pointer stays valid as long as D keeps the
  // entry.
  TkvPDArray* NestedRaw = Nested.get();
  D.Add("Arr", std::move(Nested));
  auto C = D.Clone();
  auto* CD = static_cast<TkvPDDictionary*>(C.get());
  EXPECT_NE(CD->GetDict(), D.GetDict());
  // The clone is sorted without regard to case, and equal keys keep their insertion order, so b=1
  // stays ahead of B=2.
  EXPECT_EQ(Describe(CD), "<</A=i3 /Arr=[i1] /b=i1 /B=i2>>");
  CD->Add("New", Int(1));
  EXPECT_EQ(D.LookUp("New"), nullptr);  // the source does not see the new key
  // Nested arrays share their lists with the clone.
  static_cast<TkvPDArray*>(CD->LookUp("Arr"))->Add(Int(2));
  EXPECT_EQ(NestedRaw->GetLength(), 2);
  // A cloned store compares keys exactly on removal.
  CD->Remove("a");
  EXPECT_NE(CD->LookupRefObj("A"), nullptr);
  CD->Remove("A");
  EXPECT_EQ(CD->LookupRefObj("A"), nullptr);
}

TEST(Dictionaries, LargeDictionaryLookupsStayRightAfterEdits) {
  TkvPDDictionary D(nullptr);
  for (int I = 0; I < 200; ++I) D.Add("K" + std::to_string(I), Int(I));
  D.Add("K5", Int(1005));  // a later duplicate wins
  EXPECT_EQ(Describe(D.LookUp("K5")), "i1005");
  EXPECT_EQ(Describe(D.LookUp("k199")), "i199");
  EXPECT_EQ(D.LookUp("K200"), nullptr);
  // Removal reorders the entries as well as deleting one, so the look-ups that follow check that
  // keys still lead to their own values.
  D.Remove("K10");
  EXPECT_EQ(D.LookUp("K10"), nullptr);
  EXPECT_EQ(Describe(D.LookUp("K11")), "i11");
  // After the sort, index 0 holds K0, so the renamed key must return 0.
  D.SetKey(0, "Renamed");
  EXPECT_EQ(Describe(D.LookUp("Renamed")), "i0");
  // K11 and k11 now exist side by side. An exact match goes before one that ignores case, so each
  // spelling returns its own value.
  D.Add("k11", Int(-11));
  EXPECT_EQ(Describe(D.LookUp("k11")), "i-11");
  EXPECT_EQ(Describe(D.LookUp("K11")), "i11");
  // SetValue hands the replaced object back to the caller, who then owns it.
  auto Old = D.SetValue(1, Int(77));
  ASSERT_NE(Old, nullptr);
  EXPECT_EQ(Describe(D.GetValue(1)), "i77");
}

TEST(Containers, AssignMakesDeepCopies) {
  TestDoc Doc;
  TkvPDDictionary Src(nullptr);
  auto Inner = std::make_unique<TkvPDArray>(nullptr);
  Inner->Add(Int(1));
  Inner->Add(std::make_unique<TkvPDNull>());
  Src.Add("A", std::move(Inner));
  Src.Add("R", std::make_unique<TkvPDIndirectRef>(4, 0));
  Src.Add("S", std::make_unique<TkvPDString>("x", false));
  TkvPDDictionary Dst(&Doc);
  Dst.Assign(&Src);
  EXPECT_EQ(Describe(&Dst), "<</A=[i1 null] /R=4_0R /S=(x)>>");
  auto* DstArr = static_cast<TkvPDArray*>(Dst.LookupRefObj("A"));
  // Unlike Clone, Assign gives the nested array a list of its own, so later edits to one side do
  // not reach the other.
  EXPECT_NE(DstArr->GetArray(), static_cast<TkvPDArray*>(Src.LookupRefObj("A"))->GetArray());
  // Nested containers take the destination's document, not the null one of the source.
  EXPECT_EQ(DstArr->GetParentDoc(), &Doc);
  // Assigning an array from itself (a shared list) doubles it without looping.
  TkvPDArray Self(nullptr);
  Self.Add(Int(1));
  // Assign appends to what is already there. The number of elements has to be fixed before
  // copying, since the list being read is the one that grows.
  Self.Assign(&Self);
  EXPECT_EQ(Describe(&Self), "[i1 i1]");
}

// Writing from a container: referenced objects first. A container takes its
// new number before the objects it refers to take theirs.
TEST(ContainerWriting, ReferencedObjectsFirst) {
  TestDoc Doc;
  Doc.Put(std::make_unique<TkvPDInteger>(612, 20, 0));
  auto Page = std::make_unique<TkvPDDictionary>(21, 0, &Doc);
  Page->Add("Type", Name("Page"));
  Page->Add("W", std::make_unique<TkvPDIndirectRef>(20, 0));
  Doc.Put(std::move(Page));
  TkvPDArray Kids(&Doc, 30, 0);
  Kids.Add(std::make_unique<TkvPDIndirectRef>(21, 0));
  TestXRef XRef;
  XRef.Doc = &Doc;
  // Kids takes number 1, the page 2 and the integer 3, in the order they are reached. The bodies
  // come out in reverse, because a container is written after the objects it refers to.
  std::string Out = WriteText(Kids, &XRef);
  EXPECT_EQ(Out,
            "3 0 obj\r\n612\r\nendobj\r\n"
            "2 0 obj\r\n<</Type /Page /W 3 0 R >>\r\nendobj\r\n"
            "1 0 obj\r\n[ 2 0 R ]\r\nendobj\r\n");
  EXPECT_EQ(XRef.Last, 3u);
  // The output starts at offset 0, so a position in the text equals the offset stored in the
  // table.
  EXPECT_EQ(XRef.Entries[3].Offset, Out.find("3 0 obj"));
  EXPECT_EQ(XRef.Entries[1].Offset, Out.find("1 0 obj"));
}

TEST(ContainerWriting, UnchangedIndirectArrayKeepsItsNumber) {
  TkvPDArray A(nullptr, 8, 0);
  A.GetArray()->Add(Int(1));
  // With the flag cleared, a save of changed objects skips the array: nothing is written, and no
  // new number is used up.
  A.SetIsChanged(false);
  TestXRef XRef;
  XRef.Last = 5;
  EXPECT_EQ(WriteText(A, &XRef, true), "");
  EXPECT_EQ(A.GetObjNumber(), 8u);
  EXPECT_EQ(XRef.Last, 5u);
}

TEST(ContainerWriting, EncryptedOutput) {
  TestDoc Doc;
  Doc.EncryptsOutput = true;
  // The object is number 9 but is written as 1, and the cipher uses the new number: "A" is 0x41,
  // and XOR 2 gives 0x43, hence <43>. The old number would have given 0x4B.
  TkvPDDictionary D(9, 0, &Doc);
  D.Add("Title", std::make_unique<TkvPDString>("A", false));
  // The values of O and ID are expected in plain form, while Title is encrypted and written as
  // hex.
  D.Add("O", std::make_unique<TkvPDString>("o", false));
  D.Add("Empty", std::make_unique<TkvPDString>("", false));
  auto Id = std::make_unique<TkvPDArray>(&Doc);
  Id->Add(std::make_unique<TkvPDString>("AB", true));
  D.Add("ID", std::move(Id));
  TestXRef XRef;
  XRef.Last = 0;
  // Object 1, generation 0: the test cipher XORs with 2; an empty string
  // stays empty.
  EXPECT_EQ(WriteText(D, &XRef),
            "1 0 obj\r\n<</Title <43> /O (o) /Empty <> /ID [ <AB> ] >>\r\nendobj\r\n");
}

// ---- stream objects ----

namespace {

// A memory kit stream that records its destruction.
class TrackedStream : public TkvMemoryStream {
 public:
  TrackedStream(const std::string& Bytes, bool* Freed)
      : TkvMemoryStream(new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end())), 0, 0,
                        false, true),
        FFreed(Freed) {}
  // The flag belongs to the test and must outlive the stream, because the destructor writes
  // through the pointer.
  ~TrackedStream() override { *FFreed = true; }

 private:
  bool* FFreed;
};

}  // namespace

TEST(StreamObjects, TheLastHolderFreesTheStream) {
  bool Freed = false;
  auto* Data = new TrackedStream("abc", &Freed);
  auto S = std::make_unique<TkvPDStream>(Data, std::make_unique<TkvPDDictionary>(nullptr), 4, 0);
  auto C = S->Clone();
  // The clone shares the stream and adds a reference to it. Data itself is a bare pointer and must
  // not be used after both holders are gone.
  EXPECT_EQ(Data->RefCount(), 2);
  EXPECT_EQ(static_cast<TkvPDStream*>(C.get())->GetStream(), Data);
  EXPECT_EQ(C->GetObjNumber(), 4u);
  S.reset();
  EXPECT_FALSE(Freed);
  EXPECT_EQ(Describe(C.get()), "S<<>>{abc}");
  C.reset();
  EXPECT_TRUE(Freed);
}

TEST(StreamObjects, WritesDictionaryAndRawData) {
  auto Dict = std::make_unique<TkvPDDictionary>(nullptr);
  // The Length of 99 is deliberately wrong: saving must write the real size of the stored data, 3,
  // and leave the entry in its place.
  Dict->Add("Length", Int(99));
  Dict->Add("Filter", Name("FlateDecode"));
  TkvPDStream S(NewMemStream("xyz"), std::move(Dict), 7, 0);
  TestXRef XRef;
  EXPECT_EQ(WriteText(S, &XRef),
            "1 0 obj\r\n<</Length 3 /Filter /FlateDecode >>\r\nstream\r\nxyz\r\n"
            "endstream\r\nendobj\r\n");
  // Assign takes the stored data and a copy of the dictionary that describes
  // it: the copy is written with the same bytes under the same filter.
  TkvPDStream Copy(nullptr);
  Copy.Assign(&S);
  EXPECT_EQ(Describe(Copy.GetDict()), "<</Length=i3 /Filter=/FlateDecode>>");
  // "xyz" is not Flate data, so the test depends on the stored bytes being copied and written
  // without running the filter.
  EXPECT_EQ(Copy.ReadStored(), "xyz");
  EXPECT_NE(Copy.GetDict(), S.GetDict());
  // A new table starts numbering at 1 again, so the copy can be compared with the same text as the
  // source.
  TestXRef CopyXRef;
  EXPECT_EQ(WriteText(Copy, &CopyXRef),
            "1 0 obj\r\n<</Length 3 /Filter /FlateDecode >>\r\nstream\r\nxyz\r\n"
            "endstream\r\nendobj\r\n");
}
