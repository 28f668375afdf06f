/*
 * Gives output devices their shared base: conversion between user and device space, a full report
 * of the graphics state, and the optional content of the current document. SetDefaultCTM has to
 * run before the conversions give page positions, as it fills both the matrix and its inverse.
 */
#include "pdf/page/device/PDExportDevice.h"

namespace vellumo {

void TkvPDExportDevice::SetDefaultCTM(const TkvPDMatrix& C) {
  if (!FDefaultCTM) FDefaultCTM = std::make_unique<TkvPDMatrix>();
  if (!FDefaultInverseCTM) FDefaultInverseCTM = std::make_unique<TkvPDMatrix>();
  *FDefaultCTM = C;
  const double Det = C.GetM11() * C.GetM22() - C.GetM12() * C.GetM21();
  if (Det == 0) {
    // No inverse: keep the identity, so device-to-user conversions stay finite.
    FDefaultInverseCTM->SetValues(1, 0, 0, 1, 0, 0);
    return;
  }
  // For the matrix 2 0 0 -2 0 1584 the determinant is -4 and the inverse is 0.5 0 0 -0.5 0 792, so
  // device y 0 maps back to user y 792.
  const double K = 1 / Det;
  FDefaultInverseCTM->SetValues(C.GetM22() * K, -C.GetM12() * K, -C.GetM21() * K, C.GetM11() * K,
                                K * (C.GetM21() * C.GetDy() - C.GetM22() * C.GetDx()),
                                K * (C.GetM12() * C.GetDx() - C.GetM11() * C.GetDy()));
}

bool TkvPDExportDevice::CheckPageSlice(TkvObject*, double, double, int32_t, bool, bool, double,
                                       double, double, double) {
  // Accepts each page by default; an override that returns false makes kvDisplayPage stop before
  // drawing.
  return true;
}

void TkvPDExportDevice::ConvertDevToUser(double Dx, double Dy, double& Ux, double& Uy) {
  if (!FDefaultInverseCTM) {
    Ux = Dx;
    Uy = Dy;
    return;
  }
  const TkvPDMatrix& I = *FDefaultInverseCTM;
  Ux = I.GetM11() * Dx + I.GetM21() * Dy + I.GetDx();
  Uy = I.GetM12() * Dx + I.GetM22() * Dy + I.GetDy();
}

void TkvPDExportDevice::ConvertUserToDev(double Ux, double Uy, double& Dx, double& Dy) {
  const TkvPDMatrix C = FDefaultCTM ? *FDefaultCTM : TkvPDMatrix();
  // The added 0.5 makes truncation of a non-negative result round to the nearest pixel.
  // ConvertDevToUser does not take it off again, so a round trip is shifted by half a device unit.
  Dx = C.GetM11() * Ux + C.GetM21() * Uy + C.GetDx() + 0.5;
  Dy = C.GetM12() * Ux + C.GetM22() * Uy + C.GetDy() + 0.5;
}

void TkvPDExportDevice::UpdateAll(TkvPDState* State) {
  UpdateLineDash(State);
  UpdateFlatness(State);
  UpdateLineJoin(State);
  UpdateLineCap(State);
  UpdateMiterLimit(State);
  UpdateLineWidth(State);
  UpdateStrokeAdjust(State);
  // Each colour space is reported before its colour, so the device knows how to read the
  // components.
  UpdateFillColorSpace(State);
  UpdateFillColor(State);
  UpdateStrokeColorSpace(State);
  UpdateStrokeColor(State);
  UpdateBlendMode(State);
  UpdateFillOpacity(State);
  UpdateStrokeOpacity(State);
  UpdateFillOverPrint(State);
  UpdateStrokeOverPrint(State);
  UpdateTransfer(State);
}

const TkvPDOptionalContent* TkvPDExportDevice::GetOptionalContent(TkvPDDocIntf* Doc) {
  if (!FHonoursOptionalContent || !Doc) return nullptr;
  // Only one document's data is kept; asking for another replaces it and ends the pointer returned
  // before.
  if (!FOptionalContent || FOptionalContentDoc != Doc) {
    FOptionalContent = std::make_unique<TkvPDOptionalContent>(Doc);
    FOptionalContentDoc = Doc;
  }
  return FOptionalContent.get();
}

}  // namespace vellumo
