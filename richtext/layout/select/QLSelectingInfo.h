// What the mouse is doing while it extends a selection by words or paragraphs: where the
// drag began, the word under that point, and the latest point and its word.
#pragma once

#include <cstdint>

namespace vellumo::rtf {

enum TQLSelectingState : uint8_t {
  qlsesInWord,       // the end snaps to whole words
  qlsesOutsideWord,  // the drag has left the word it began in
  qlsesFreeMode,     // character selection for the rest of the drag
  qlsesParaMode      // whole paragraphs
};

class TQLSelectingInfo {
 public:
  int32_t DrawItemSOffs = 0, DrawItemEOffs = 0;
  int32_t DrawItemSWordOffs1 = 0, DrawItemSWordOffs2 = 0;
  int32_t DrawItemEWordOffs1 = -1, DrawItemEWordOffs2 = -1;
  int32_t DrawItemSNo = -1, DrawItemENo = -1;
  TQLSelectingState SWordState = qlsesInWord, EWordState = qlsesInWord;

  // The end becomes a copy of the start; paragraph mode puts both states in it.
  void InitE(TQLSelectingState ASWordState) {
    DrawItemENo = DrawItemSNo;
    DrawItemEOffs = DrawItemSOffs;
    DrawItemEWordOffs1 = DrawItemSWordOffs1;
    DrawItemEWordOffs2 = DrawItemSWordOffs2;
    if (ASWordState == qlsesParaMode) {
      SWordState = EWordState = qlsesParaMode;
    } else {
      SWordState = ASWordState;
      EWordState = qlsesInWord;
    }
  }
  bool IsInSWord(int32_t No, int32_t Offs) const {
    return No == DrawItemSNo && Offs >= DrawItemSWordOffs1 && Offs <= DrawItemSWordOffs2;
  }
  bool IsAboveSWord(int32_t No, int32_t Offs) const {
    return No < DrawItemSNo || (No == DrawItemSNo && Offs < DrawItemSWordOffs1);
  }
  bool IsBelowSWord(int32_t No, int32_t Offs) const {
    return No > DrawItemSNo || (No == DrawItemSNo && Offs > DrawItemSWordOffs2);
  }
  bool AreWordsEqual() const {
    return DrawItemENo == DrawItemSNo && DrawItemEWordOffs1 == DrawItemSWordOffs1 &&
           DrawItemEWordOffs2 == DrawItemSWordOffs2;
  }
  bool IsEWord(int32_t No, int32_t WordOffs1, int32_t WordOffs2) const {
    return No == DrawItemENo && WordOffs1 == DrawItemEWordOffs1 && WordOffs2 == DrawItemEWordOffs2;
  }
  // The mouse moves back toward the start word.
  bool IsEFreeStateNeeded(int32_t No, int32_t Offs) const {
    return (IsAboveSWord(No, Offs) &&
            (No > DrawItemENo || (No == DrawItemENo && Offs > DrawItemEOffs))) ||
           (IsBelowSWord(No, Offs) &&
            (No < DrawItemENo || (No == DrawItemENo && Offs < DrawItemEOffs)));
  }
};

}  // namespace vellumo::rtf
