#pragma once
// "PDF Setup": the plain-sheet dialog with font embedding on the Preferences page, the Background
// page, and the "Advanced" (compression, font encoding, encryption) and "Viewer Preferences" pages.
#include "app/dialogs/gtDocumentDlg.h"
#include "pdf/gtExPDFEng.h"

class QSpinBox;

namespace qapp {

class TgtPDFEngineDlg : public TgtPlainSheetDlg {
  Q_OBJECT
public:
  explicit TgtPDFEngineDlg(QWidget* parent = nullptr);

  // Preferences page.
  QGroupBox* rgEmbedFonts;
  QButtonGroup* embedFonts; // id = TgtTTFontEmbedding

  // Advanced page.
  QWidget* tsAdvanced;
  QCheckBox* cbCompress;
  QLabel* lblCompressionLevel;
  QComboBox* cbCompressionLevel;
  QComboBox* cbFontEncoding;
  QCheckBox* cbEncrypt;
  QGroupBox* gbEncryption;
  QLineEdit* edOwnerPassword;
  QLineEdit* edConfirmOwnerPassword;
  QLineEdit* edUserPassword;
  QLineEdit* edConfirmUserPassword;
  QComboBox* cbEncryptionLevel;
  QGroupBox* gbUserPermissions;
  QCheckBox* cbPrint;
  QCheckBox* cbModify;
  QCheckBox* cbCopy;
  QCheckBox* cbAnnotation;
  QCheckBox* cbFormFill;
  QCheckBox* cbAccessibility;
  QCheckBox* cbDocumentAssembly;
  QCheckBox* cbHighResolutionPrint;

  // Viewer Preferences page.
  QWidget* tsViewerPreferences;
  QComboBox* cbPageLayout;
  QComboBox* cbPageMode;
  QCheckBox* cbHideMenuBar;
  QCheckBox* cbHideToolBar;
  QCheckBox* cbHideWindowUI;
  QComboBox* cbTransitionEffect;
  QLabel* lblDuration;
  QLineEdit* edDuration;
  QLabel* lblSecs;

  void ApplyEncryptionRules();

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;

private:
  qb::TgtCustomPDFEngine& Pdf() const;
  void BuildAdvanced();
  void BuildViewerPreferences();
  // The confirmation must repeat the password; a mismatch is reported and the password focused.
  bool CheckConfirmation(QLineEdit* password, QLineEdit* confirm, const char* which);
  bool eventFilter(QObject* watched, QEvent* event) override;
  int duration_ = 1;
  bool reporting_ = false; // a mismatch box is open: the same mismatch is not reported twice
};

} // namespace qapp
