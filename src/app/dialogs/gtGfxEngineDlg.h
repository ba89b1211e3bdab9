#pragma once
// The page-picture writers' dialogs: "BMP Setup" and "JPEG Setup" add a "Quality & Scaling" page,
// "PNG Setup" an "Advanced" page (colour type, pixel dimensions, transparency) in its place.
#include "app/dialogs/gtDocumentDlg.h"
#include "image/gtCstGfxEng.h"

namespace qapp {

class TgtGfxEngineDlg : public TgtDocumentDlg {
  Q_OBJECT
public:
  explicit TgtGfxEngineDlg(QWidget* parent = nullptr);

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;
  qb::TgtCustomGraphicsEngine& Gfx() const;
};

// BMP and JPEG.
class TgtScalingEngineDlg : public TgtGfxEngineDlg {
  Q_OBJECT
public:
  explicit TgtScalingEngineDlg(bool jpeg, QWidget* parent = nullptr);

  QWidget* tsQualityScaling;
  QComboBox* cbGfxPixelFormat;
  QLineEdit* edScaleX;
  QLineEdit* edScaleY;
  QCheckBox* cbMonochrome;
  QLineEdit* edQuality;     // JPEG only
  QCheckBox* cbProgressive; // JPEG only

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;

private:
  bool jpeg_;
  double scaleX_ = 1, scaleY_ = 1;
  int quality_ = 100;
};

class TgtPNGEngineDlg : public TgtGfxEngineDlg {
  Q_OBJECT
public:
  explicit TgtPNGEngineDlg(QWidget* parent = nullptr);

  QWidget* tsAdvanced;
  QComboBox* cbColorType;
  QGroupBox* gbPixelDimensions; // checked: the pixel dimensions are written
  QLineEdit* edXPixelsPerUnit;
  QLineEdit* edYPixelsPerUnit;
  QComboBox* cbUnitSpecifier;
  QLineEdit* edImageAlpha;
  TColorSwatch* shpTransparencyColor;

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;

private:
  std::uint32_t xPixels_ = 1, yPixels_ = 1;
  int alpha_ = 0;
};

} // namespace qapp
