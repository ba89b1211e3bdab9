/*
 * Adds the raster formats' own pages to the common setup dialog: one dialog shared by BMP and JPEG
 * for pixel format, scale and quality, and one for PNG with colour type, pixel dimensions and
 * transparency. TgtGfxEngineDlg sits between them and the common base and handles the Content and
 * Background settings for both. Each dialog treats its own page first and then calls its base, so
 * an error there is reported before one on the Content page. Checked numbers wait in members until
 * the store step, which therefore needs a check that passed.
 */
#include "app/dialogs/gtGfxEngineDlg.h"

#include "app/dialogs/gtDlgStrings.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qapp {

namespace {
// The page picture is allocated at the page size times the scale; the command line has the same bound.
constexpr double kMaxScale = 20;

// A parse error from ReadFloat is kept; only a number that parsed is tested against the bounds. 20
// passes, while 0 and 20.5 get the range message, and the negated test refuses NaN as well. The
// message spells out 20, so it must change along with kMaxScale.
TParsed ReadScale(const QLineEdit* edit) {
  TParsed r = ReadFloat(edit);
  if (r.ok() && !(r.value > 0 && r.value <= kMaxScale))
    r.error = QString("%1 is out of range (a number above 0 and at most 20)").arg(edit->text().trimmed());
  return r;
}
} // namespace

TgtGfxEngineDlg::TgtGfxEngineDlg(QWidget* parent) : TgtDocumentDlg(parent) {}

// The reference cast throws std::bad_cast for an engine of another kind, and Engine must not be
// null here. LoadFromEngine and accept test for null before they call the methods that use this.
qb::TgtCustomGraphicsEngine& TgtGfxEngineDlg::Gfx() const {
  return dynamic_cast<qb::TgtCustomGraphicsEngine&>(*Engine);
}

void TgtGfxEngineDlg::LoadSettings() {
  LoadContent(true);
  LoadBackground();
  TgtDocumentDlg::LoadSettings();
}

bool TgtGfxEngineDlg::CheckSettings() {
  // The Background page has no typed values, so Content is the one to check before the base.
  return CheckContent() && TgtDocumentDlg::CheckSettings();
}

void TgtGfxEngineDlg::StoreSettings() {
  StoreContent(true);
  StoreBackground(true, true);
  TgtDocumentDlg::StoreSettings();
}

// --- BMP and JPEG -----------------------------------------------------------------------------

TgtScalingEngineDlg::TgtScalingEngineDlg(bool jpeg, QWidget* parent)
    : TgtGfxEngineDlg(parent), edQuality(nullptr), cbProgressive(nullptr), jpeg_(jpeg) {
  // edQuality and cbProgressive stay null in the BMP form of the dialog, so any use of them has to
  // depend on jpeg_.
  setObjectName(jpeg ? "TgtJPEGEngineDlg" : "TgtBMPEngineDlg");
  setWindowTitle(Caption(jpeg ? dlgstr::JPEGSetup : dlgstr::BMPSetup));
  QVBoxLayout* layout;
  tsQualityScaling = NewPage(layout);
  tsQualityScaling->setObjectName("tsQualityScaling");
  auto* form = new QFormLayout;
  cbGfxPixelFormat = new QComboBox(tsQualityScaling);
  cbGfxPixelFormat->setObjectName("cbGfxPixelFormat");
  FillCombo(cbGfxPixelFormat, dlgstr::PixelFormats);
  RemoveValue(cbGfxPixelFormat, qb::pfCustom);
  edScaleX = NewEdit(tsQualityScaling, "edGfxScaleX");
  edScaleY = NewEdit(tsQualityScaling, "edGfxScaleY");
  FilterNumber(edScaleX);
  FilterNumber(edScaleY);
  cbMonochrome = new QCheckBox(Caption(dlgstr::Monochrome), tsQualityScaling);
  cbMonochrome->setObjectName("cbMonochrome");
  form->addRow(Caption(dlgstr::PixelFormat), cbGfxPixelFormat);
  form->addRow(Caption(dlgstr::ScaleX), edScaleX);
  form->addRow(Caption(dlgstr::ScaleY), edScaleY);
  form->addRow(cbMonochrome);
  if (jpeg) {
    edQuality = NewEdit(tsQualityScaling, "edQuality");
    FilterDigits(edQuality);
    edQuality->setMaxLength(3);
    cbProgressive = new QCheckBox(Caption(dlgstr::ProgressiveEncoding), tsQualityScaling);
    cbProgressive->setObjectName("cbProgressive");
    form->addRow(Caption(dlgstr::Quality), edQuality);
    form->addRow(cbProgressive);
  }
  layout->addLayout(form);
  layout->addStretch(1);
  // The base constructor has already added three pages, so this one comes fourth in the list.
  AddPage(Caption(dlgstr::QualityScaling), tsQualityScaling);
}

void TgtScalingEngineDlg::LoadSettings() {
  qb::TgtCustomGraphicsEngine& e = Gfx();
  SelectValue(cbGfxPixelFormat, e.PixelFormat());
  edScaleX->setText(FloatText(e.ScaleX()));
  edScaleY->setText(FloatText(e.ScaleY()));
  cbMonochrome->setChecked(e.Monochrome());
  // Both tests are needed: jpeg_ tells that the two controls exist, the cast that the engine has
  // these settings. A JPEG engine behind the BMP form would pass the cast but has no edQuality to
  // fill.
  if (auto* j = dynamic_cast<qb::TgtJPEGEngine*>(&e); j && jpeg_) {
    edQuality->setText(IntText(j->Quality()));
    cbProgressive->setChecked(j->ProgressiveEncoding());
  }
  TgtGfxEngineDlg::LoadSettings();
}

bool TgtScalingEngineDlg::CheckSettings() {
  const TParsed x = ReadScale(edScaleX);
  if (!Check(edScaleX, x))
    return false;
  const TParsed y = ReadScale(edScaleY);
  if (!Check(edScaleY, y))
    return false;
  // Kept only once both scales are valid; StoreSettings takes them from here instead of parsing
  // the text again.
  scaleX_ = x.value;
  scaleY_ = y.value;
  if (jpeg_) {
    // A bad value is refused with a message, unlike the JPEG quality on the Content page, where it
    // just leaves the old one in place.
    const TParsed q = ReadInteger(edQuality, 0, 100);
    if (!Check(edQuality, q))
      return false;
    quality_ = int(q.value);
  }
  return TgtGfxEngineDlg::CheckSettings();
}

void TgtScalingEngineDlg::StoreSettings() {
  qb::TgtCustomGraphicsEngine& e = Gfx();
  e.SetPixelFormat(static_cast<qb::TgtPixelFormat>(ComboValue(cbGfxPixelFormat)));
  e.SetScaleX(scaleX_);
  e.SetScaleY(scaleY_);
  e.SetMonochrome(cbMonochrome->isChecked());
  if (auto* j = dynamic_cast<qb::TgtJPEGEngine*>(&e); j && jpeg_) {
    j->SetQuality(quality_);
    j->SetProgressiveEncoding(cbProgressive->isChecked());
  }
  TgtGfxEngineDlg::StoreSettings();
}

// --- PNG --------------------------------------------------------------------------------------

TgtPNGEngineDlg::TgtPNGEngineDlg(QWidget* parent) : TgtGfxEngineDlg(parent) {
  setObjectName("TgtPNGEngineDlg");
  setWindowTitle(Caption(dlgstr::PNGSetup));
  QVBoxLayout* layout;
  tsAdvanced = NewPage(layout);
  tsAdvanced->setObjectName("tsPNGAdvanced");
  cbColorType = new QComboBox(tsAdvanced);
  cbColorType->setObjectName("cbColorType");
  FillCombo(cbColorType, dlgstr::ColorTypes);
  auto* top = new QFormLayout;
  top->addRow(Caption(dlgstr::ColorType), cbColorType);
  layout->addLayout(top);

  gbPixelDimensions = new QGroupBox(Caption(dlgstr::PixelDimensions));
  gbPixelDimensions->setObjectName("gbPixelDimensions");
  // Unticking the box disables the fields inside but keeps their text, so the numbers are still
  // checked and are stored along with Enabled set to false.
  gbPixelDimensions->setCheckable(true);
  edXPixelsPerUnit = NewEdit(gbPixelDimensions, "edXPixelsPerUnit");
  edYPixelsPerUnit = NewEdit(gbPixelDimensions, "edYPixelsPerUnit");
  FilterDigits(edXPixelsPerUnit);
  FilterDigits(edYPixelsPerUnit);
  cbUnitSpecifier = new QComboBox(gbPixelDimensions);
  cbUnitSpecifier->setObjectName("cbUnitSpecifier");
  FillCombo(cbUnitSpecifier, dlgstr::UnitSpecifiers);
  auto* dims = new QFormLayout(gbPixelDimensions);
  dims->addRow(Caption(dlgstr::XPixelsPerUnit), edXPixelsPerUnit);
  dims->addRow(Caption(dlgstr::YPixelsPerUnit), edYPixelsPerUnit);
  dims->addRow(Caption(dlgstr::UnitSpecifier), cbUnitSpecifier);
  layout->addWidget(gbPixelDimensions);

  auto* transparency = new QGroupBox(Caption(dlgstr::Transparency));
  edImageAlpha = NewEdit(transparency, "edImageAlpha");
  FilterDigits(edImageAlpha);
  edImageAlpha->setMaxLength(3);
  shpTransparencyColor = new TColorSwatch(transparency);
  shpTransparencyColor->setObjectName("shpTransparencyColor");
  auto* t = new QFormLayout(transparency);
  t->addRow(Caption(dlgstr::ImageAlpha), edImageAlpha);
  t->addRow(Caption(dlgstr::TransparencyColor), shpTransparencyColor);
  layout->addWidget(transparency);
  layout->addStretch(1);
  AddPage(Caption(dlgstr::Advanced), tsAdvanced);
}

void TgtPNGEngineDlg::LoadSettings() {
  auto& e = dynamic_cast<qb::TgtPNGEngine&>(*Engine);
  SelectValue(cbColorType, e.ColorType());
  const qb::TgtPNGPixelDimensions& d = e.PixelDimensions();
  gbPixelDimensions->setChecked(d.Enabled);
  edXPixelsPerUnit->setText(IntText(d.XPixelsPerUnit));
  edYPixelsPerUnit->setText(IntText(d.YPixelsPerUnit));
  SelectValue(cbUnitSpecifier, d.UnitSpecifier);
  edImageAlpha->setText(IntText(e.Transparency().ImageAlpha()));
  shpTransparencyColor->SetColor(e.Transparency().TransColor);
  TgtGfxEngineDlg::LoadSettings();
}

bool TgtPNGEngineDlg::CheckSettings() {
  // The limit matches the 32-bit unsigned member the value ends up in: 4294967296 is refused here,
  // before the cast below could change it.
  const TParsed x = ReadInteger(edXPixelsPerUnit, 0, UINT32_MAX);
  if (!Check(edXPixelsPerUnit, x))
    return false;
  const TParsed y = ReadInteger(edYPixelsPerUnit, 0, UINT32_MAX);
  if (!Check(edYPixelsPerUnit, y))
    return false;
  const TParsed a = ReadInteger(edImageAlpha, 0, 100);
  if (!Check(edImageAlpha, a))
    return false;
  // Set only after all three fields have passed. A later refusal on the Content page still leaves
  // the engine alone, as StoreSettings then does not run.
  xPixels_ = std::uint32_t(x.value);
  yPixels_ = std::uint32_t(y.value);
  alpha_ = int(a.value);
  return TgtGfxEngineDlg::CheckSettings();
}

void TgtPNGEngineDlg::StoreSettings() {
  auto& e = dynamic_cast<qb::TgtPNGEngine&>(*Engine);
  e.SetColorType(static_cast<qb::TgtPNGColorType>(ComboValue(cbColorType)));
  // Has to stay a reference: the assignments below write into the engine's own object, and a copy
  // would lose them.
  qb::TgtPNGPixelDimensions& d = e.PixelDimensions();
  d.Enabled = gbPixelDimensions->isChecked();
  d.XPixelsPerUnit = xPixels_;
  d.YPixelsPerUnit = yPixels_;
  d.UnitSpecifier = static_cast<qb::TgtPNGUnitSpecifier>(ComboValue(cbUnitSpecifier));
  e.Transparency().SetImageAlpha(alpha_);
  e.Transparency().TransColor = shpTransparencyColor->Color();
  TgtGfxEngineDlg::StoreSettings();
}

} // namespace qapp
